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

// The repair rule of every reader of bytes that should be UTF-8, as a
// browser's UTF-8 decoder has it: each maximal ill-formed subsequence (the
// longest start of a well-formed sequence that breaks off, or a single byte
// that starts none) stands for one U+FFFD. So E2 82 is one U+FFFD, C0 AF two.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// What a lead byte promises: how many continuation bytes follow (0 for a byte
// that cannot lead) and the range the first of them may take, which leaves
// out overlong forms, surrogates and code points past U+10FFFF. Readers that
// see a sequence a byte at a time keep to the rule above with it.
struct Utf8Lead {
  int continuation_bytes;
  unsigned char second_low;
  unsigned char second_high;
};
constexpr Utf8Lead utf8_lead(unsigned char lead) {
  Utf8Lead promise{0, 0x80, 0xBF};
  if (lead >= 0xC2 && lead <= 0xDF) {
    promise.continuation_bytes = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    promise.continuation_bytes = 2;
    if (lead == 0xE0) promise.second_low = 0xA0;
    if (lead == 0xED) promise.second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    promise.continuation_bytes = 3;
    if (lead == 0xF0) promise.second_low = 0x90;
    if (lead == 0xF4) promise.second_high = 0x8F;
  }
  return promise;
}

// Decodes one code point at text[pos]; on success advances pos. Returns nothing
// (and leaves pos) when the bytes there are not well-formed UTF-8.
inline std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  if (s[0] < 0x80) {
    ++pos;
    return s[0];
  }
  const Utf8Lead lead = utf8_lead(s[0]);
  const auto tail = static_cast<std::size_t>(lead.continuation_bytes);
  if (tail == 0 || text.size() - pos <= tail || s[1] < lead.second_low || s[1] > lead.second_high)
    return std::nullopt;
  char32_t cp = s[0] & (0x7Fu >> (tail + 1));
  for (std::size_t i = 1; i <= tail; ++i) {
    if ((s[i] & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (s[i] & 0x3Fu);
  }
  pos += tail + 1;
  return cp;
}

// How many bytes at text[pos] make up the maximal ill-formed subsequence
// there: at least one, the byte itself. pos < text.size().
std::size_t ill_formed_utf8_length(std::string_view text, std::size_t pos);

// Decodes the code point at text[pos] and advances past it, or past the
// maximal ill-formed subsequence there and returns U+FFFD. pos < text.size().
inline char32_t decode_utf8_lossy(std::string_view text, std::size_t& pos) {
  if (auto cp = decode_utf8(text, pos)) return *cp;
  pos += ill_formed_utf8_length(text, pos);
  return kReplacementCharacter;
}

// `bytes` as valid UTF-8, by the rule above.
std::string to_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value (U+D800 to U+DFFF and
// values past U+10FFFF are the caller's to keep out).
void append_utf8(std::string& out, char32_t code_point);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

}  // namespace norvale
