// The strict JSON layer under the record reader: RFC 8259 and nothing more
// (no byte-order mark, no comments, no trailing commas, UTF-8 only).
#pragma once

#include <string_view>

#include "norvale/common/result.h"

namespace norvale::tray {

// Checks that `text` is exactly one JSON value, optionally surrounded by JSON
// white space (space, tab, CR, LF). The error text describes the first fault.
// Iterative: any nesting depth is checked without exhausting the stack.
Status check_json_text(std::string_view text);

}  // namespace norvale::tray
