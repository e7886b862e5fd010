// Texts written as JSON string literals, the way every program writes them.
#pragma once

#include <string>
#include <string_view>

namespace norvale {

// Appends `text` in double quotes with the quotation mark, the reverse solidus
// and U+0000 to U+001F escaped (the five short escapes, other controls as
// \u00xx in lower-case hex); everything else ("/", U+007F, all of non-ASCII)
// is written as its own bytes. The caller guarantees valid UTF-8.
void append_json_string_literal(std::string& out, std::string_view text);

inline std::string json_string_literal(std::string_view text) {
  std::string out;
  append_json_string_literal(out, text);
  return out;
}

}  // namespace norvale
