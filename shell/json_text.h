// Writing texts into JSON and into scripts.
#pragma once

#include <string>
#include <string_view>

#include "norvale/common/json_text.h"
#include "norvale/common/unicode.h"

namespace norvale::shell {

// Texts go into JSON answers and into scripts that run in a page as JSON
// string literals.
using norvale::append_json_string_literal;
using norvale::json_string_literal;

// A path becomes text for a page the way a browser decodes UTF-8.
using norvale::to_utf8_lossy;

}  // namespace norvale::shell
