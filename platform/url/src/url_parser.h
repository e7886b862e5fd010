// https://url.spec.whatwg.org/#url-parsing (pieces the URL Pattern layer reuses)
#pragma once

#include <string>
#include <string_view>

namespace norvale::url {

// The path of a URL with a null host and no scheme, as the basic URL parser makes
// it with "path start state" as state override; appended to `out`.
void parse_path_with_override(std::string_view input, bool special, std::string& out);

// https://url.spec.whatwg.org/#default-port ("" when the scheme has none)
int default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace norvale::url
