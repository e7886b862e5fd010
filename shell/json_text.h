// Writing texts into JSON and into scripts.
#pragma once

#include <string>
#include <string_view>

#include "norvale/common/json_text.h"

namespace norvale::shell {

// Texts go into JSON answers and into scripts that run in a page as JSON
// string literals.
using norvale::append_json_string_literal;
using norvale::json_string_literal;

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD, the way a
// path is turned into text for a page.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace norvale::shell
