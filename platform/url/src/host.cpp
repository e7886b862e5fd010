// https://url.spec.whatwg.org/#host-parsing and #host-serializing
#include "host.h"

#include <array>
#include <cstdint>

#include "norvale/url/url_error.h"
#include "percent_encoding.h"

namespace norvale::url {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(char c) { return hex_value(c) >= 0; }

// https://url.spec.whatwg.org/#ipv4-number-parser
// Returns false on failure. Values that do not fit 32 bits saturate above them.
bool parse_ipv4_number(std::string_view input, std::uint64_t& value) {
  if (input.empty()) return false;
  int radix = 10;
  // A "0x" or "0X" prefix selects hex; a bare "0x" leaves nothing to read and parses as 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  value = 0;
  for (char c : input) {
    int digit = hex_value(c);
    // Each digit must be valid for the radix: "08" fails in octal and "1a" in decimal.
    if (digit < 0 || digit >= radix || (radix <= 10 && !is_ascii_digit(c))) return false;
    value = value * radix + digit;
    // Clamping at 2^40 keeps the multiply from overflowing on long digit runs; the clamped value
    // is still at least 2^32, above any limit parse_ipv4 allows, so the part is refused as the
    // exact value would be.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return true;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  // One trailing dot is ignored, as in "a.123."; a host that is only "." has no part left.
  if (!input.empty() && input.back() == '.') {
    input.remove_suffix(1);
    if (input.empty()) return false;  // the single part was the empty one
  }
  std::size_t dot = input.rfind('.');
  std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // An empty last part, as in "a..", is not a number.
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  // Plain decimal needs no parse; otherwise a hex or octal form such as "0x1f" also counts,
  // whatever its value, since range checks belong to parse_ipv4.
  if (all_digits) return true;
  std::uint64_t ignored;
  return parse_ipv4_number(last, ignored);
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
Result<std::uint32_t> parse_ipv4(std::string_view input) {
  // Drops one trailing dot so "1.2.3.4." reads as four parts.
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = input.find('.', start);
    std::string_view part = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // A fifth part fails before it is parsed, so numbers is never indexed past its end.
    if (count == 4) return Error{error::kInvalidIpv4Address};
    if (!parse_ipv4_number(part, numbers[count])) return Error{error::kInvalidIpv4Address};
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return Error{error::kInvalidIpv4Address};
  }
  // The last part fills the bytes the others left: with one part it may use 32 bits, with two it
  // must be below 2^24, with four below 256.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) {
    return Error{error::kInvalidIpv4Address};
  }
  std::uint64_t ipv4 = numbers[count - 1];
  // Part i lands in byte 3 - i from the top, so "1.2.3" gives 1<<24 + 2<<16 + 3, serialised as
  // 1.2.0.3.
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 255);
    if (i != 0) out += '.';
  }
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  // compress is the piece index where the "::" run begins, -1 when there is none.
  int compress = -1;
  std::size_t p = 0;
  auto c = [&]() -> int { return p < input.size() ? static_cast<unsigned char>(input[p]) : -1; };
  const Error failure{error::kInvalidIpv6Address};
  // A leading colon must be the start of "::"; it opens the compressed run at piece 1.
  if (c() == ':') {
    if (p + 1 >= input.size() || input[p + 1] != ':') return failure;
    p += 2;
    compress = ++piece_index;
  }
  while (c() != -1) {
    if (piece_index == 8) return failure;
    // A colon at the start of a piece is the second colon of "::"; only one such run is allowed.
    if (c() == ':') {
      if (compress != -1) return failure;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && c() != -1 && is_ascii_hex_digit(static_cast<char>(c()))) {
      value = value * 16 + hex_value(static_cast<char>(c()));
      ++p;
      ++length;
    }
    // A dot means the digits just read begin an embedded IPv4 address; the pointer steps back so
    // they are reread as decimal.
    if (c() == '.') {
      if (length == 0) return failure;
      p -= length;
      // The IPv4 tail needs two pieces, so it must start at index 6 or lower.
      if (piece_index > 6) return failure;
      int numbers_seen = 0;
      while (c() != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return failure;
          }
        }
        if (c() == -1 || !is_ascii_digit(static_cast<char>(c()))) return failure;
        while (c() != -1 && is_ascii_digit(static_cast<char>(c()))) {
          int number = c() - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return failure;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return failure;
          ++p;
        }
        // Each pair of numbers fills one piece, high byte first: "1.2" becomes 0x0102.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return failure;
      break;
    } else if (c() == ':') {
      // A colon that ends the input, as in "1:", fails.
      ++p;
      if (c() == -1) return failure;
    } else if (c() != -1) {
      return failure;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // Pieces written after the run move to the end. For "1::2", piece_index is 2 and compress 1:
    // one swap moves 2 from index 1 to 7, leaving zeros between.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return failure;
  }
  return address;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out) {
  // best starts at 1 so only runs of two or more zero pieces are compressed; the strict comparison
  // keeps the first of equal runs.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '[';
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // The preceding piece already wrote its colon, so a run after index 0 adds one more; a run
      // at 0 needs both.
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    std::uint16_t piece = address[i];
    bool started = false;
    // Leading zero digits are dropped, but shift 0 always writes a digit, so a lone zero piece
    // prints "0".
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = (piece >> shift) & 15;
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
Status parse_opaque_host(std::string_view input, std::string& out) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return Error{error::kInvalidDomainCharacter};
    }
  }
  // Other bytes are kept, with controls and non-ASCII bytes percent-encoded, e.g. the UTF-8 bytes
  // of é as %C3%A9.
  percent_encode_append(out, input, kC0ControlSet);
  return {};
}

}  // namespace

namespace {
constexpr std::array<bool, 256> make_forbidden(bool domain) {
  std::array<bool, 256> table{};
  // The explicit length 17 is needed because the list starts with a NUL, where a plain literal
  // would end the view.
  for (unsigned char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) table[c] = true;
  // Domains also forbid every C0 control, '%' and DEL.
  if (domain) {
    for (int c = 0; c <= 0x1F; ++c) table[c] = true;
    table['%'] = true;
    table[0x7F] = true;
  }
  return table;
}
constexpr std::array<bool, 256> kForbiddenHost = make_forbidden(false);
constexpr std::array<bool, 256> kForbiddenDomain = make_forbidden(true);
}  // namespace

bool is_forbidden_host_code_point(unsigned char c) { return kForbiddenHost[c]; }

bool is_forbidden_domain_code_point(unsigned char c) { return kForbiddenDomain[c]; }

Status parse_host(std::string_view input, bool is_opaque, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return Error{error::kInvalidIpv6Address};
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return address.take_error();
    serialize_ipv6(*address, out);
    return {};
  }
  if (is_opaque) return parse_opaque_host(input, out);

  // start marks where this host begins in out, so each failure below can cut out back to its state
  // on entry.
  const std::size_t start = out.size();
  Status ascii;
  if (input.find('%') == std::string_view::npos) {
    ascii = domain_to_ascii(input, out);
  } else {
    // Invalid UTF-8 after decoding becomes U+FFFD, which domain to ASCII refuses.
    ascii = domain_to_ascii(percent_decode(input), out);
  }
  if (!ascii) return ascii;
  // The check runs on the ASCII result, so it sees bytes produced by percent-decoding: "a%20b"
  // fails on its space.
  std::string_view ascii_domain(out.data() + start, out.size() - start);
  for (char c : ascii_domain) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      out.resize(start);
      return Error{error::kInvalidDomainCharacter};
    }
  }
  if (ends_in_a_number(ascii_domain)) {
    auto ipv4 = parse_ipv4(ascii_domain);
    out.resize(start);
    if (!ipv4) return ipv4.take_error();
    serialize_ipv4(*ipv4, out);
  }
  return {};
}

}  // namespace norvale::url
