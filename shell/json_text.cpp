#include "json_text.h"

#include "norvale/common/unicode.h"

namespace norvale::shell {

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
