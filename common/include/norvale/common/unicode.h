// Small Unicode helpers over UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing
// above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// True for the code points with the Unicode White_Space property.
constexpr bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Removes White_Space characters from both ends. Input must be valid UTF-8;
// bytes that do not decode are treated as non-space and kept.
std::string_view trim_unicode_white_space(std::string_view text);

// Decodes one code point at text[pos]; on success advances pos. Returns nothing
// (and leaves pos) when the bytes there are not well-formed UTF-8.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

// `bytes` as valid UTF-8: every maximal ill-formed subsequence becomes one
// U+FFFD, as a browser's UTF-8 decoder does.
std::string to_utf8_lossy(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

}  // namespace norvale
