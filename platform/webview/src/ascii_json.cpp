#include "ascii_json.h"

#include <cstdint>
#include <cstring>

#include "norvale/common/unicode.h"

namespace norvale::webview {
namespace {

std::size_t first_non_ascii(std::string_view text) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  // Checks eight bytes at a time: any byte of 0x80 or above has its top bit set, so the mask
  // catches it, and the byte loop below then finds which one it is.
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  for (; i < size; ++i)
    if (static_cast<unsigned char>(data[i]) >= 0x80) return i;
  return size;
}

void append_escape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[6] = {'\\',
                          'u',
                          kHex[(unit >> 12) & 0xF],
                          kHex[(unit >> 8) & 0xF],
                          kHex[(unit >> 4) & 0xF],
                          kHex[unit & 0xF]};
  out.append(escape, 6);
}

}  // namespace

std::size_t ascii_json_size(std::string_view json_text) {
  const std::size_t size = json_text.size();
  std::size_t escaped_size = 0;
  for (std::size_t j = 0; j < size;) {
    const std::size_t ascii = first_non_ascii(json_text.substr(j));
    escaped_size += ascii;
    j += ascii;
    if (j == size) break;
    // Six bytes per escape, or twelve for a surrogate pair.
    escaped_size += decode_utf8_lossy(json_text, j) >= 0x10000 ? 12 : 6;
  }
  return escaped_size;
}

void append_ascii_json(std::string& out, std::string_view json_text) {
  const std::size_t size = json_text.size();
  // Sized in one pass first, so the output grows once.
  out.reserve(out.size() + ascii_json_size(json_text));
  const auto* in = reinterpret_cast<const unsigned char*>(json_text.data());
  for (std::size_t i = 0; i < size;) {
    std::size_t run = i;
    while (run < size && in[run] < 0x80) ++run;
    out.append(json_text.data() + i, run - i);
    if (run == size) break;
    i = run;
    const char32_t cp = decode_utf8_lossy(json_text, i);
    if (cp >= 0x10000) {
      append_escape(out, 0xD800 + ((cp - 0x10000) >> 10));
      append_escape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      append_escape(out, cp);
    }
  }
}

void escape_non_ascii_json(std::string& json_text) {
  const std::size_t ascii_prefix = first_non_ascii(json_text);
  // When the text is all ASCII it stays as it is, with no copy.
  if (ascii_prefix == json_text.size()) return;
  std::string out(json_text, 0, ascii_prefix);
  append_ascii_json(out, std::string_view(json_text).substr(ascii_prefix));
  json_text = std::move(out);
}

}  // namespace norvale::webview
