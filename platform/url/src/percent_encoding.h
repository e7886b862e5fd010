// https://url.spec.whatwg.org/#percent-encoded-bytes
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvale::url {

// One bit per byte: true when the byte is percent-encoded. Bytes above 0x7E are
// always in the set, so UTF-8 text is encoded byte by byte.
using PercentEncodeSet = std::array<bool, 256>;

namespace detail {
// Marks bytes below 0x20 and from 0x7F up, so DEL and every non-ASCII byte are encoded.
constexpr PercentEncodeSet make_c0_control_set() {
  PercentEncodeSet set{};
  for (int c = 0; c < 256; ++c) set[c] = c < 0x20 || c > 0x7E;
  return set;
}
// Takes the base set by value and adds to the copy, so each set below contains every set it is
// built from: kComponentSet holds the userinfo, path, query and C0 bytes too.
constexpr PercentEncodeSet make_set(std::string_view extra, PercentEncodeSet set) {
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}
}  // namespace detail

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
inline constexpr PercentEncodeSet kC0ControlSet = detail::make_c0_control_set();
// https://url.spec.whatwg.org/#fragment-percent-encode-set
inline constexpr PercentEncodeSet kFragmentSet = detail::make_set(" \"<>`", kC0ControlSet);
// https://url.spec.whatwg.org/#query-percent-encode-set
inline constexpr PercentEncodeSet kQuerySet = detail::make_set(" \"#<>", kC0ControlSet);
// https://url.spec.whatwg.org/#special-query-percent-encode-set
inline constexpr PercentEncodeSet kSpecialQuerySet = detail::make_set("'", kQuerySet);
// https://url.spec.whatwg.org/#path-percent-encode-set
inline constexpr PercentEncodeSet kPathSet = detail::make_set("?^`{}", kQuerySet);
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
inline constexpr PercentEncodeSet kUserinfoSet = detail::make_set("/:;=@[\\]^|", kPathSet);
// https://url.spec.whatwg.org/#component-percent-encode-set
inline constexpr PercentEncodeSet kComponentSet = detail::make_set("$%&+,", kUserinfoSet);

inline constexpr char kUpperHex[] = "0123456789ABCDEF";

// Always two uppercase digits: a space becomes "%20", byte 0xE9 becomes "%E9".
inline void percent_encode_byte(std::string& out, unsigned char c) {
  char buf[3] = {'%', kUpperHex[c >> 4], kUpperHex[c & 15]};
  out.append(buf, 3);
}

// https://url.spec.whatwg.org/#string-utf-8-percent-encode (input is UTF-8)
inline void percent_encode_append(std::string& out, std::string_view input, const PercentEncodeSet& set) {
  // run is the start of the current unencoded stretch, appended in one call when an encoded byte
  // or the end is reached; for "a b" with the query set that is "a", "%20", then "b".
  std::size_t run = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(input[i]);
    if (!set[c]) continue;
    out.append(input.data() + run, i - run);
    percent_encode_byte(out, c);
    run = i + 1;
  }
  out.append(input.data() + run, input.size() - run);
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// https://url.spec.whatwg.org/#percent-decode
inline std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // A '%' needs two more bytes after it; "%4" at the end is kept as is.
    if (input[i] == '%' && i + 2 < input.size()) {
      int hi = hex_value(input[i + 1]), lo = hex_value(input[i + 2]);
      // Invalid pairs such as "%zz" are copied literally, and decoded bytes are not checked as
      // UTF-8.
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(input[i]);
  }
  return out;
}

}  // namespace norvale::url
