/*
 * Implements the UTF-8 helpers on top of decode_utf8 and utf8_lead: validation with an eight-byte
 * ASCII fast path, trimming of White_Space at both ends, measuring a maximal ill-formed
 * subsequence, lossy repair, encoding one code point and counting code points. to_utf8_lossy steps
 * over bad bytes with ill_formed_utf8_length, so it puts out one U+FFFD for each maximal
 * ill-formed subsequence.
 */
#include "norvale/common/unicode.h"

namespace norvale {

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  while (pos < text.size()) {
    // ASCII runs dominate real input; skip them eight bytes at a time.
    while (pos + 8 <= text.size()) {
      unsigned long long chunk;
      // memcpy reads the eight bytes with no alignment demands; a set high bit in any byte stops
      // the fast path, and the byte-wise steps below take over from the chunk's start.
      __builtin_memcpy(&chunk, s + pos, 8);
      if (chunk & 0x8080808080808080ull) break;
      pos += 8;
    }
    if (pos >= text.size()) break;
    if (s[pos] < 0x80) {
      ++pos;
      continue;
    }
    if (!decode_utf8(text, pos)) return false;
  }
  return true;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    auto cp = decode_utf8(text, next);
    if (!cp || !is_unicode_white_space(*cp)) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    // Backs up over at most three continuation bytes and never past begin; if decoding from there
    // does not end exactly at end, the tail is not one whole code point and trimming stops.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
      --start;
    std::size_t next = start;
    auto cp = decode_utf8(text, next);
    if (!cp || next != end || !is_unicode_white_space(*cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t ill_formed_utf8_length(std::string_view text, std::size_t pos) {
  const Utf8Lead lead = utf8_lead(static_cast<unsigned char>(text[pos]));
  std::size_t n = 1;
  while (n <= static_cast<std::size_t>(lead.continuation_bytes) && pos + n < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos + n]);
    // Only the second byte has a range narrowed by the lead; later ones need only be continuation
    // bytes. For C0 AF, C0 promises none, so n is 1, and AF alone is another subsequence, giving
    // two U+FFFD.
    if (n == 1 ? (b < lead.second_low || b > lead.second_high) : (b & 0xC0) != 0x80) break;
    ++n;
  }
  return n;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    if (decode_utf8(bytes, pos)) {
      // Well-formed sequences are copied as their original bytes, not re-encoded.
      out.append(bytes, start, pos - start);
      continue;
    }
    out += "\xEF\xBF\xBD";  // U+FFFD
    pos += ill_formed_utf8_length(bytes, pos);
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  char bytes[4];
  std::size_t n;
  if (cp < 0x80) {
    bytes[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(bytes, n);
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  // Counts each byte that is not a continuation byte, which matches the number of code points only
  // for valid UTF-8.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace norvale
