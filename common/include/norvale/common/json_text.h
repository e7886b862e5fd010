// The one JSON writer: every answer, event, result and script literal the
// programs write is made here. Text is compact (no white space), objects
// carry their keys in sorted order, and strings escape the quotation mark,
// the reverse solidus and U+0000 to U+001F only (the five short escapes,
// other controls as \u00xx in lower-case hex); "/", U+007F and all of
// non-ASCII are written as their own bytes. Bytes that are not UTF-8 are
// repaired by the rule of unicode.h, so writing never fails.
// (Answers that must reach a page as ASCII go on through the framework's
// ascii_json, which is the one escape-to-ASCII path.)
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace norvale {

// Appends `text` as a JSON string literal.
void append_json_string_literal(std::string& out, std::string_view text);

inline std::string json_string_literal(std::string_view text) {
  std::string out;
  append_json_string_literal(out, text);
  return out;
}

// The compact JSON text of a value.
std::string json_text(const nlohmann::json& value);

}  // namespace norvale
