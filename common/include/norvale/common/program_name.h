// The name a program gives itself in its usage lines.
#pragma once

#include <string>
#include <string_view>

namespace norvale {

// The last component of the path the program was started under (trailing "/"
// and "/." ignored), or `fallback` when there is none or it is not UTF-8.
std::string program_name(std::string_view argv0, std::string_view fallback);

}  // namespace norvale
