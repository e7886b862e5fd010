#include "json_text.h"

#include "norvale/common/unicode.h"

namespace norvale::shell {

void append_json_string_literal(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string json_string_literal(std::string_view text) {
  std::string out;
  append_json_string_literal(out, text);
  return out;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    if (decode_utf8(bytes, pos)) {
      out.append(bytes.substr(start, pos - start));
      continue;
    }
    // One U+FFFD per maximal invalid subpart: skip the lead byte and any
    // continuation bytes that could have belonged to it.
    out += "\xEF\xBF\xBD";
    ++pos;
    while (pos < bytes.size() && pos - start < 4 &&
           (static_cast<unsigned char>(bytes[pos]) & 0xC0) == 0x80 &&
           static_cast<unsigned char>(bytes[start]) >= 0xC2)
      ++pos;
  }
  return out;
}

}  // namespace norvale::shell
