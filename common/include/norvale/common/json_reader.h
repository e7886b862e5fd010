// The one JSON reader: strict JSON text (RFC 8259) read as a stream of
// events, without recursion, fed in pieces cut anywhere (even inside a
// character), in one pass. Every reader of JSON text in the programs stands
// on it; what it reads into (a record, a value tree, a compacted copy) is the
// handler's business.
//
// Why not a library: of those Debian packages, none keeps an escaped UTF-16
// surrogate without its partner, which JSON.stringify writes for text cut
// inside an emoji and which pages and recordings therefore carry (Boost.JSON
// 1.81, RapidJSON 1.1 and simdjson 3.0 all refuse it); nlohmann-json refuses
// numbers beyond a double and takes a NUL byte for the end of the text;
// RapidJSON and simdjson refuse numbers beyond a double too, and neither
// RapidJSON nor simdjson takes input in pieces.
//
// The handler receives, in text order:
//   bool begin_object();  bool end_object();
//   bool begin_array();   bool end_array();
//   bool key(std::string& decoded);     // an object member's name
//   bool string(std::string& decoded);  // a string value
//   bool number(std::string_view text); // as written, checked against the grammar
//   bool boolean(bool value);  bool null();
// and stops the read by returning false (its own reason is its to keep).
// A handler that has raw_key(std::string_view) and raw_string(std::string_view)
// in place of key and string gets every string as written between its
// quotes, escapes and all (checked, not decoded; an escaped surrogate is kept
// whatever follows it): a view into the piece when the string lies in one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "norvale/common/unicode.h"

namespace norvale::json {

// Why a read failed.
enum class Fault : std::uint8_t {
  none,
  grammar,     // the text is not JSON
  too_deep,    // past ReaderOptions::max_depth (it may have been JSON all the same)
  not_utf8,    // bytes in a string that are not UTF-8, a character cut short included
  by_handler,  // the handler stopped the read
};

struct ReaderOptions {
  // An escaped surrogate without its partner ("\ud800"): refused, or read as
  // U+FFFD, as a web page's text becomes UTF-8.
  bool replace_lone_surrogates = false;
  // Bytes inside a string that are not UTF-8: refused, or each maximal
  // ill-formed subsequence read as U+FFFD (unicode.h). Outside strings such
  // bytes are never JSON.
  bool repair_utf8 = false;
  // Arrays and objects open at once; one more is refused.
  std::size_t max_depth = std::numeric_limits<std::size_t>::max();
  // A string that grows past 1 MiB reserves this much more at once: the size
  // of the whole text when known, since a big string is most of its text.
  std::size_t size_hint = 0;
};

namespace detail {

inline bool is_space(unsigned char c) {
  return c <= ' ' && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_number_byte(unsigned char c) {
  return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}
inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
// Of eight bytes as they lie in memory: how many come before the first that
// a string run stops at (a quote, a backslash, a control character or a byte
// that is not ASCII), 8 when none does. Above a marked byte the borrows can
// mark others falsely, never below it, so the first mark is exact.
inline int plain_string_bytes(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const auto zero_bytes = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t marks = (word & highs) | zero_bytes(word ^ (ones * '"')) |
                              zero_bytes(word ^ (ones * '\\')) | ((word - ones * 0x20) & ~word & highs);
  if (marks == 0) return 8;
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(marks) / 8;
  else return std::countl_zero(marks) / 8;
}
// The length of the well-formed UTF-8 character at `p`, or 0 when it is
// malformed or does not end before `end`.
inline std::size_t whole_utf8_character(const char* p, const char* end) {
  const Utf8Lead lead = utf8_lead(static_cast<unsigned char>(*p));
  const int tail = lead.continuation_bytes;
  if (tail == 0 || end - p <= tail) return 0;
  const auto second = static_cast<unsigned char>(p[1]);
  if (second < lead.second_low || second > lead.second_high) return 0;
  for (int k = 2; k <= tail; ++k)
    if ((static_cast<unsigned char>(p[k]) & 0xC0) != 0x80) return 0;
  return static_cast<std::size_t>(tail) + 1;
}
// RFC 8259's number grammar.
inline bool valid_number(std::string_view t) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < n && is_digit(t[i])) ++i;
    return i > from;
  };
  if (i < n && t[i] == '-') ++i;
  if (i >= n) return false;
  if (t[i] == '0') ++i;
  else if (!digits()) return false;
  if (i < n && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}
// Where the number that begins at `p` ends, when it follows the grammar and
// a byte that cannot continue it comes before `end`; nothing otherwise (the
// caller then reads it the slow way, which also names the fault).
[[gnu::always_inline]] inline const char* end_of_number(const char* p, const char* end) {
  const auto digits = [&] {
    const char* from = p;
    while (p < end && is_digit(static_cast<unsigned char>(*p))) ++p;
    return p > from;
  };
  if (*p == '-') ++p;
  if (p == end) return nullptr;
  if (*p == '0') ++p;
  else if (!digits()) return nullptr;
  if (p < end && *p == '.') {
    ++p;
    if (!digits()) return nullptr;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (!digits()) return nullptr;
  }
  if (p == end || is_number_byte(static_cast<unsigned char>(*p))) return nullptr;
  return p;
}
// How a byte is named in a description: 'x', or its value in hex.
inline std::string byte_text(unsigned char c) {
  if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[c >> 4] + kHex[c & 0xF];
}

}  // namespace detail

template <class Handler>
class Reader {
  static constexpr bool kRaw = requires(Handler & h, std::string_view v) {
    h.raw_string(v);
    h.raw_key(v);
  };

 public:
  explicit Reader(Handler& handler, ReaderOptions options = {}) : handler_(handler), options_(options) {}

  // Reads the next piece of the text. False once the text cannot be one JSON
  // value any more, or the handler stopped the read; later pieces are ignored.
  bool feed(std::string_view piece);

  // After the last piece: true when the text was exactly one JSON value with
  // only JSON white space (space, tab, CR, LF) around it.
  bool finish();

  // How many bytes were read: after a failure, the offset of the byte the
  // fault was found at (the end of the text for a text cut short). Inside a
  // handler's call: the offset of the byte that ends what it receives (the
  // closing quote or bracket, the byte after a number or literal).
  std::size_t offset() const {
    return cursor_ != nullptr ? piece_base_ + static_cast<std::size_t>(*cursor_ - piece_begin_) : consumed_;
  }

  // What was wrong with the text ("unexpected '}'; expected a value"), or
  // empty when the handler stopped the read.
  const std::string& error() const { return error_; }
  bool failed() const { return state_ == State::failed; }
  Fault fault() const { return fault_; }

 private:
  bool in_string() const {
    return state_ == State::string || state_ == State::escape || state_ == State::unicode ||
           state_ == State::utf8;
  }
  enum class State : std::uint8_t {
    value,        // before a value
    first_key,    // after "{": a key or "}"
    key,          // after "," in an object
    colon,        // after a key
    after_value,  // after a value: ",", "]", "}" or the end
    string,       // inside a string (a key or a value)
    escape,       // after "\" in a string
    unicode,      // inside the four digits of "\u"
    utf8,         // inside a multi-byte UTF-8 character
    number,
    literal,  // true, false, null
    done,
    failed,
  };

  bool fail(std::string what, Fault fault = Fault::grammar) {
    error_ = std::move(what);
    fault_ = fault;
    state_ = State::failed;
    return false;
  }
  bool stopped() {
    fault_ = Fault::by_handler;
    state_ = State::failed;
    return false;
  }
  bool unexpected(unsigned char c, std::string_view expected) {
    return fail("unexpected " + detail::byte_text(c) + "; expected " + std::string(expected));
  }
  void skip_space(const char*& p, const char* end) {
    while (p < end && detail::is_space(static_cast<unsigned char>(*p))) ++p;
  }
  void read_string_run(const char*& p, const char* end);
  bool string_byte(unsigned char c);
  bool utf8_byte(unsigned char c);
  bool escape_byte(unsigned char c);
  bool unicode_byte(unsigned char c);
  bool lone_surrogate() {
    if constexpr (kRaw) return true;
    if (!options_.replace_lone_surrogates) return fail("escaped surrogate without its partner");
    put_code_point(kReplacementCharacter);
    return true;
  }
  // What a string holds, decoded (nothing of it in raw mode, where the bytes
  // as written are the string).
  void put_char(char c) {
    if constexpr (!kRaw) text_.push_back(c);
  }
  void put_code_point(char32_t cp) {
    if constexpr (!kRaw) append_utf8(text_, cp);
  }
  bool flush_high_surrogate() {
    if (!high_surrogate_) return true;
    high_surrogate_ = 0;
    return lone_surrogate();
  }
  bool end_string();
  bool start_value(unsigned char c);
  bool end_number(std::string_view text, bool checked = false);
  bool after_scalar() {
    state_ = open_.empty() ? State::done : State::after_value;
    return true;
  }
  bool open(bool array);
  bool close(unsigned char c);

  Handler& handler_;
  ReaderOptions options_;
  State state_ = State::value;
  bool string_is_key_ = false;
  std::string text_;   // the string being read, decoded
  std::string token_;  // the part of a number that earlier pieces held
  // Where the number being read begins in the current piece: a number that
  // lies in one piece is handed as a view of it, without a copy.
  const char* number_start_ = nullptr;
  std::string_view literal_;  // true, false or null being read
  std::size_t literal_matched_ = 0;
  char32_t unit_ = 0;  // a "\uXXXX" being read
  int unit_digits_ = 0;
  char32_t high_surrogate_ = 0;  // waiting for its partner
  char32_t utf8_code_point_ = 0;
  int utf8_needed_ = 0;
  unsigned char utf8_lower_ = 0x80, utf8_upper_ = 0xBF;
  // The open containers, innermost last: 1 for an array (bytes rather than
  // bits, as every token looks at the innermost one).
  std::vector<std::uint8_t> open_;
  bool just_opened_ = false;  // an array was opened and holds nothing yet
  std::size_t consumed_ = 0;
  // While a piece is read: where it starts, and the reader's place in it.
  std::size_t piece_base_ = 0;
  const char* piece_begin_ = nullptr;
  const char* const* cursor_ = nullptr;
  std::string error_;
  Fault fault_ = Fault::none;
  // Raw mode: where the string being read begins in the current piece.
  const char* raw_start_ = nullptr;
};

template <class Handler>
bool Reader<Handler>::feed(std::string_view piece) {
  if (state_ == State::failed) return false;
  const char* p = piece.data();
  const char* const end = p + piece.size();
  // On every return the offset is where reading stopped.
  piece_base_ = consumed_;
  piece_begin_ = piece.data();
  cursor_ = &p;
  if constexpr (kRaw)
    if (in_string()) raw_start_ = p;
  struct Tally {
    Reader& reader;
    ~Tally() {
      // A number the piece ends in keeps what it held of it.
      if (reader.number_start_ != nullptr) {
        reader.token_.append(reader.number_start_, *reader.cursor_);
        reader.number_start_ = nullptr;
      }
      // A string the piece ends in keeps what it held of it.
      if constexpr (kRaw)
        if (reader.in_string() && reader.raw_start_ != nullptr)
          reader.text_.append(reader.raw_start_, *reader.cursor_);
      reader.consumed_ = reader.offset();
      reader.cursor_ = nullptr;
    }
  } tally{*this};
  while (p < end) {
    // A token leads straight on to the one that most often follows it.
    switch (state_) {
      case State::after_value: {
        skip_space(p, end);
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p);
        if (c == ']' || c == '}') {
          if (!close(c)) return false;
          ++p;
          break;
        }
        if (c != ',') return unexpected(c, open_.back() ? "',' or ']'" : "',' or '}'");
        ++p;
        if (open_.back()) {
          state_ = State::value;
          break;
        }
        state_ = State::key;
      }
        [[fallthrough]];
      case State::first_key:
      case State::key: {
        skip_space(p, end);
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '}' && state_ == State::first_key) {
          if (!close(c)) return false;
          ++p;
          break;
        }
        if (c != '"')
          return unexpected(c, state_ == State::first_key ? "a member name or '}'" : "a member name");
        string_is_key_ = true;
        state_ = State::string;
        raw_start_ = ++p;
      }
        [[fallthrough]];
      case State::string:
        read_string_run(p, end);
        if (p == end) break;
        if (*p == '"' && high_surrogate_ == 0) {
          if (!end_string()) return false;
        } else if (!string_byte(static_cast<unsigned char>(*p))) {
          return false;
        }
        ++p;
        break;
      case State::escape:
        if (!escape_byte(static_cast<unsigned char>(*p))) return false;
        ++p;
        break;
      case State::unicode:
        if (!unicode_byte(static_cast<unsigned char>(*p))) return false;
        ++p;
        break;
      case State::utf8:
        if (!utf8_byte(static_cast<unsigned char>(*p))) return false;
        ++p;
        break;
      case State::number: {
        const char* from = number_start_ != nullptr ? number_start_ : p;
        if (number_start_ != nullptr) {
          // Most numbers lie in one piece and follow the grammar.
          if (const char* stop = detail::end_of_number(from, end)) {
            number_start_ = nullptr;
            p = stop;
            if (!end_number(std::string_view(from, static_cast<std::size_t>(stop - from)), true))
              return false;
            break;
          }
        }
        number_start_ = nullptr;
        while (p < end && detail::is_number_byte(static_cast<unsigned char>(*p))) ++p;
        if (p == end) {
          token_.append(from, p);
          break;
        }
        if (token_.empty()) {
          if (!end_number(std::string_view(from, static_cast<std::size_t>(p - from)))) return false;
        } else {
          token_.append(from, p);
          if (!end_number(token_)) return false;
        }
        break;
      }
      case State::literal:
        while (p < end && literal_matched_ < literal_.size()) {
          if (*p != literal_[literal_matched_])
            return fail("invalid literal; expected '" + std::string(literal_) + "'");
          ++literal_matched_;
          ++p;
        }
        if (literal_matched_ == literal_.size()) {
          const bool taken = literal_ == "null" ? handler_.null() : handler_.boolean(literal_ == "true");
          if (!taken) return stopped();
          after_scalar();
        }
        break;
      case State::colon:
        skip_space(p, end);
        if (p == end) break;
        if (*p != ':') return unexpected(static_cast<unsigned char>(*p), "':'");
        ++p;
        state_ = State::value;
        [[fallthrough]];
      case State::value:
        skip_space(p, end);
        if (p < end) {
          if (!start_value(static_cast<unsigned char>(*p))) return false;
          ++p;
        }
        break;
      case State::done:
        skip_space(p, end);
        if (p < end) return unexpected(static_cast<unsigned char>(*p), "end of input");
        break;
      case State::failed: return false;
    }
  }
  return true;
}

template <class Handler>
void Reader<Handler>::read_string_run(const char*& p, const char* end) {
  // The byte after a lone high surrogate decides; the slow path looks at it.
  if (high_surrogate_) return;
  const char* const from = p;
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      const int plain = detail::plain_string_bytes(word);
      p += plain;
      if (plain == 8) continue;
    } else if (const auto c = static_cast<unsigned char>(*p);
               c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++p;  // near the end of the piece
      continue;
    }
    // A byte the run stops at; a whole UTF-8 character goes on.
    const std::size_t length =
        static_cast<unsigned char>(*p) >= 0x80 ? detail::whole_utf8_character(p, end) : 0;
    if (length == 0) break;
    p += length;
  }
  if constexpr (kRaw) return;  // the bytes as written are the string
  const std::size_t length = static_cast<std::size_t>(p - from);
  constexpr std::size_t kBigString = std::size_t{1} << 20;
  if (text_.size() + length > text_.capacity() && text_.size() + length >= kBigString) {
    // A big string: room for the rest of the text at once.
    const std::size_t read = offset();
    const std::size_t rest = options_.size_hint > read ? options_.size_hint - read : 0;
    text_.reserve(text_.size() + length + rest + static_cast<std::size_t>(end - p));
  }
  text_.append(from, length);
}

template <class Handler>
bool Reader<Handler>::string_byte(unsigned char c) {
  if (c != '\\' && !flush_high_surrogate()) return false;
  if (c == '"') return end_string();
  if (c == '\\') {
    state_ = State::escape;
    return true;
  }
  if (c < 0x20) return fail("control character " + detail::byte_text(c) + " in a string; it must be escaped");
  if (c < 0x80) {
    put_char(static_cast<char>(c));
    return true;
  }
  // A character the piece cuts, or bytes that are not UTF-8.
  const Utf8Lead lead = utf8_lead(c);
  utf8_needed_ = lead.continuation_bytes;
  utf8_lower_ = lead.second_low;
  utf8_upper_ = lead.second_high;
  if (utf8_needed_ == 0) {
    if (!options_.repair_utf8) return fail("invalid UTF-8 in a string", Fault::not_utf8);
    put_code_point(kReplacementCharacter);
    return true;
  }
  utf8_code_point_ = c & (0xFF >> (utf8_needed_ + 2));
  state_ = State::utf8;
  return true;
}

template <class Handler>
bool Reader<Handler>::utf8_byte(unsigned char c) {
  if (c < utf8_lower_ || c > utf8_upper_) {
    if (!options_.repair_utf8) return fail("invalid UTF-8 in a string", Fault::not_utf8);
    // What came so far is one maximal ill-formed subsequence; this byte
    // starts afresh.
    put_code_point(kReplacementCharacter);
    state_ = State::string;
    return string_byte(c);
  }
  utf8_lower_ = 0x80;
  utf8_upper_ = 0xBF;
  utf8_code_point_ = (utf8_code_point_ << 6) | (c & 0x3F);
  if (--utf8_needed_ == 0) {
    put_code_point(utf8_code_point_);
    state_ = State::string;
  }
  return true;
}

template <class Handler>
bool Reader<Handler>::escape_byte(unsigned char c) {
  if (c != 'u' && !flush_high_surrogate()) return false;
  state_ = State::string;
  switch (c) {
    case '"':
    case '\\':
    case '/': put_char(static_cast<char>(c)); return true;
    case 'b': put_char('\b'); return true;
    case 'f': put_char('\f'); return true;
    case 'n': put_char('\n'); return true;
    case 'r': put_char('\r'); return true;
    case 't': put_char('\t'); return true;
    case 'u':
      unit_ = 0;
      unit_digits_ = 0;
      state_ = State::unicode;
      return true;
    default: return fail("invalid escape " + detail::byte_text(c) + " in a string");
  }
}

template <class Handler>
bool Reader<Handler>::unicode_byte(unsigned char c) {
  const int digit = detail::hex_value(c);
  if (digit < 0) return fail("invalid \\u escape: " + detail::byte_text(c) + " is no hexadecimal digit");
  unit_ = unit_ * 16 + static_cast<char32_t>(digit);
  if (++unit_digits_ < 4) return true;
  state_ = State::string;
  const bool low = unit_ >= 0xDC00 && unit_ <= 0xDFFF;
  if (high_surrogate_ && low) {
    put_code_point(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit_ - 0xDC00));
    high_surrogate_ = 0;
    return true;
  }
  if (!flush_high_surrogate()) return false;
  if (unit_ >= 0xD800 && unit_ <= 0xDBFF) {
    high_surrogate_ = unit_;
    return true;
  }
  if (low) return lone_surrogate();
  put_code_point(unit_);
  return true;
}

// The steps of one token (end_string, start_value, end_number, open, close)
// are inlined into the read loop: as calls of their own, saving and
// restoring registers cost about as much as their work.
template <class Handler>
[[gnu::always_inline]] inline bool Reader<Handler>::end_string() {
  const bool key = string_is_key_;
  string_is_key_ = false;
  bool taken;
  if constexpr (kRaw) {
    // The closing quote is where the reader stands.
    std::string_view raw(raw_start_, static_cast<std::size_t>(*cursor_ - raw_start_));
    if (!text_.empty()) {
      text_.append(raw);
      raw = text_;
    }
    taken = key ? handler_.raw_key(raw) : handler_.raw_string(raw);
    raw_start_ = nullptr;
  } else {
    taken = key ? handler_.key(text_) : handler_.string(text_);
  }
  text_.clear();
  if (!taken) return stopped();
  if (key) {
    state_ = State::colon;
    return true;
  }
  return after_scalar();
}

template <class Handler>
[[gnu::always_inline]] inline bool Reader<Handler>::start_value(unsigned char c) {
  const bool first_in_array = just_opened_;
  just_opened_ = false;
  switch (c) {
    case '"':
      string_is_key_ = false;
      state_ = State::string;
      raw_start_ = *cursor_ + 1;
      return true;
    case '{': return open(false);
    case '[': return open(true);
    case ']':
      // Only right after "[": an empty array.
      if (first_in_array) return close(c);
      return unexpected(c, "a value");
    case 't': literal_ = "true"; break;
    case 'f': literal_ = "false"; break;
    case 'n': literal_ = "null"; break;
    default:
      if (c != '-' && !detail::is_digit(c)) return unexpected(c, "a value");
      token_.clear();
      number_start_ = *cursor_;
      state_ = State::number;
      return true;
  }
  literal_matched_ = 1;
  state_ = State::literal;
  return true;
}

template <class Handler>
[[gnu::always_inline]] inline bool Reader<Handler>::end_number(std::string_view text, bool checked) {
  if (!checked && !detail::valid_number(text)) return fail("invalid number '" + std::string(text) + "'");
  if (!handler_.number(text)) return stopped();
  return after_scalar();
}

template <class Handler>
[[gnu::always_inline]] inline bool Reader<Handler>::open(bool array) {
  if (open_.size() >= options_.max_depth) {
    return fail("nesting deeper than " + std::to_string(options_.max_depth) + " levels", Fault::too_deep);
  }
  if (!(array ? handler_.begin_array() : handler_.begin_object())) return stopped();
  open_.push_back(array);
  just_opened_ = array;
  state_ = array ? State::value : State::first_key;
  return true;
}

template <class Handler>
[[gnu::always_inline]] inline bool Reader<Handler>::close(unsigned char c) {
  const bool array = c == ']';
  if (open_.empty() || open_.back() != array) return unexpected(c, "a value");
  if (!(array ? handler_.end_array() : handler_.end_object())) return stopped();
  open_.pop_back();
  state_ = open_.empty() ? State::done : State::after_value;
  return true;
}

template <class Handler>
bool Reader<Handler>::finish() {
  if (state_ == State::number && !end_number(token_)) return false;
  if (state_ == State::done) return true;
  if (state_ == State::failed) return false;
  if (state_ == State::utf8 && !options_.repair_utf8)
    return fail("invalid UTF-8 in a string", Fault::not_utf8);
  return fail(state_ == State::value && open_.empty() && !string_is_key_ && consumed_ == 0
                  ? "unexpected end of input; expected a value"
                  : "unexpected end of input");
}

}  // namespace norvale::json
