/*
 * Makes JSON text in two ways: string literals through a hand-written escaping loop, and whole
 * values through nlohmann's dump. Text that is not valid UTF-8 is first repaired by to_utf8_lossy,
 * so the escaping loop only ever sees well-formed UTF-8.
 */
#include "norvale/common/json_text.h"

#include <nlohmann/json.hpp>

#include "norvale/common/unicode.h"

namespace norvale {

namespace {

void append_valid_string_literal(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Reserves room for the usual case of no escapes, the text plus two quotes; each escape grows
  // the string past this.
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          // Bytes from 0x20 up, including every byte of a multi-byte character and 0x7F, pass
          // through unchanged.
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

void append_json_string_literal(std::string& out, std::string_view text) {
  // Checking first means valid text, the usual case, is escaped without building a repaired copy.
  if (is_valid_utf8(text)) append_valid_string_literal(out, text);
  else append_valid_string_literal(out, to_utf8_lossy(text));
}

// Indent -1 gives compact text, and ensure_ascii false keeps non-ASCII characters as their own
// bytes.
std::string json_text(const nlohmann::json& value) {
  // nlohmann's replacing handler keeps to the same rule: one U+FFFD for each
  // maximal ill-formed subsequence (the writer's test holds it to that).
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace norvale
