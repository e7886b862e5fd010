// Writing texts into JSON and into scripts.
#pragma once

#include <string>
#include <string_view>

namespace norvale::shell {

// The JSON writer's form of a text: in double quotes, with the quote, the
// backslash and U+0000 to U+001F escaped, everything else (including "/" and
// non-ASCII characters) unchanged. Also the form in which texts are written
// into scripts that run in a page.
std::string json_string_literal(std::string_view text);
void append_json_string_literal(std::string& out, std::string_view text);

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD, the way a
// path is turned into text for a page.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace norvale::shell
