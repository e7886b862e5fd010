/*
 * Decodes base64 text strictly, naming the first fault with its offset. A 256-entry table built at
 * compile time maps each byte to its 6-bit value or to a marker; the decoder checks symbols,
 * length and padding before converting whole 4-character groups to 3 bytes each, then decodes a
 * padded last group with its unused bits checked.
 */
#include <array>
#include <string>

#include "icon_loading.h"

namespace norvale::tray {

namespace {

constexpr std::uint8_t kNotBase64 = 0xFF;

// Every byte outside the 64 symbols, '=' included, maps to kNotBase64, so one lookup both
// validates and decodes.
constexpr std::array<std::uint8_t, 256> make_alphabet() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kNotBase64;
  constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kChars[i])] = i;
  return table;
}
constexpr std::array<std::uint8_t, 256> kAlphabet = make_alphabet();

std::string describe_byte(unsigned char c) {
  // Printable ASCII is quoted and other bytes shown as two hex digits, e.g. a tab gives "byte
  // 0x09".
  if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[c >> 4] + kHex[c & 0xF];
}

Error invalid_symbol(unsigned char c, std::size_t offset) {
  return Error{"invalid symbol " + describe_byte(c) + " at offset " + std::to_string(offset)};
}

}  // namespace

// RFC 4648 section 4 alphabet with required, canonical padding (section 3.5):
// whole quanta only, "=" only at the very end, zero pad bits.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::vector<std::uint8_t> out;
  // Empty input decodes to no bytes without error.
  if (n == 0) return out;
  // Look for a stray character first so that it is named over a bad length.
  for (std::size_t i = 0; i < n; ++i) {
    if (kAlphabet[s[i]] == kNotBase64 && s[i] != '=') return invalid_symbol(s[i], i);
  }
  if (n % 4 != 0)
    return Error{"invalid length " + std::to_string(n) + ": not a whole number of 4-character groups"};
  std::size_t pad = 0;
  // n is a non-zero multiple of 4 here, so s[n - 2] exists.
  if (s[n - 1] == '=') pad = (s[n - 2] == '=') ? 2 : 1;
  // Any '=' before the padding fails, e.g. "A===" fails at offset 1.
  for (std::size_t i = 0; i < n - pad; ++i) {
    if (s[i] == '=') return Error{"invalid padding at offset " + std::to_string(i)};
  }
  out.reserve(n / 4 * 3);
  // A padded last group is left for the step below, e.g. 8 characters with padding convert only
  // the first 4 here.
  const std::size_t full = (n - (pad ? 4 : 0));
  for (std::size_t i = 0; i < full; i += 4) {
    const std::uint32_t v = (std::uint32_t{kAlphabet[s[i]]} << 18) |
                            (std::uint32_t{kAlphabet[s[i + 1]]} << 12) |
                            (std::uint32_t{kAlphabet[s[i + 2]]} << 6) | kAlphabet[s[i + 3]];
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  if (pad) {
    const std::size_t i = n - 4;
    const std::uint32_t a = kAlphabet[s[i]];
    const std::uint32_t b = kAlphabet[s[i + 1]];
    if (pad == 2) {
      // Two '=' leave 12 bits for one byte, so the second symbol's low 4 bits must be zero: "QQ=="
      // gives 0x41, "QR==" fails.
      if (b & 0x0F)
        return Error{"invalid last symbol " + describe_byte(s[i + 1]) + " at offset " +
                     std::to_string(i + 1) + ": pad bits are not zero"};
      out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
    } else {
      const std::uint32_t c = kAlphabet[s[i + 2]];
      // One '=' leaves 18 bits for two bytes, so the third symbol's low 2 bits must be zero.
      if (c & 0x03)
        return Error{"invalid last symbol " + describe_byte(s[i + 2]) + " at offset " +
                     std::to_string(i + 2) + ": pad bits are not zero"};
      const std::uint32_t v = (a << 18) | (b << 12) | (c << 6);
      out.push_back(static_cast<std::uint8_t>(v >> 16));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  }
  return out;
}

}  // namespace norvale::tray
