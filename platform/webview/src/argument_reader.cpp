#include "argument_reader.h"

#include <charconv>
#include <cstring>

#include "norvale/common/unicode.h"

namespace norvale::webview::detail {

namespace {

constexpr std::size_t kBigString = std::size_t{1} << 20;
constexpr char32_t kReplacement = kReplacementCharacter;

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_number_byte(unsigned char c) {
  return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// True when one of the eight bytes is a quote, a backslash, a control
// character or not ASCII: the bytes a string run stops at.
bool has_special_byte(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  return ((word & highs) | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\')) |
          ((word - ones * 0x20) & ~word & highs)) != 0;
}

// The length of the well-formed UTF-8 character at `p`, or 0 when it is
// malformed or does not end before `end`.
std::size_t whole_utf8_character(const char* p, const char* end) {
  const Utf8Lead lead = utf8_lead(static_cast<unsigned char>(*p));
  const int tail = lead.continuation_bytes;
  if (tail == 0 || end - p <= tail) return 0;
  const auto second = static_cast<unsigned char>(p[1]);
  if (second < lead.second_low || second > lead.second_high) return 0;
  for (int k = 2; k <= tail; ++k)
    if ((static_cast<unsigned char>(p[k]) & 0xC0) != 0x80) return 0;
  return static_cast<std::size_t>(tail) + 1;
}

bool valid_number(std::string_view t) {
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

// A number too small for a double reads as zero; one too big is refused.
// Which of the two a text out of range is: where its first significant digit
// stands, after the exponent.
bool too_big(std::string_view t) {
  long position = 0;
  bool before_point = true, significant = false;
  std::size_t i = t[0] == '-' ? 1 : 0;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    if (t[i] == '.') {
      before_point = false;
    } else if (significant) {
      if (before_point) ++position;
    } else if (t[i] != '0') {
      significant = true;
    } else if (!before_point) {
      --position;
    }
  }
  if (!significant) return false;
  long exponent = 0;
  if (i < t.size()) {
    const char* from = t.data() + i + 1;
    if (*from == '+') ++from;
    if (std::from_chars(from, t.data() + t.size(), exponent).ec != std::errc()) {
      return *from != '-';  // an exponent beyond a long
    }
  }
  return position + exponent > 0;
}

}  // namespace

ArgumentReader::ArgumentReader(std::size_t size_hint) : size_hint_(size_hint) {}

bool ArgumentReader::fail() {
  state_ = State::failed;
  open_.clear();
  return false;
}

void ArgumentReader::skip_space(const char*& p, const char* end) {
  while (p < end && is_space(static_cast<unsigned char>(*p))) ++p;
}

bool ArgumentReader::read(std::string_view piece) {
  if (state_ == State::failed) return false;
  const char* p = piece.data();
  const char* const end = p + piece.size();
  consumed_ += piece.size();
  while (p < end) {
    switch (state_) {
      case State::string:
        read_string_run(p, end);
        if (p < end && !string_byte(static_cast<unsigned char>(*p++))) return fail();
        break;
      case State::escape:
        if (!escape_byte(static_cast<unsigned char>(*p++))) return fail();
        break;
      case State::unicode:
        if (!unicode_byte(static_cast<unsigned char>(*p++))) return fail();
        break;
      case State::utf8:
        if (!utf8_byte(static_cast<unsigned char>(*p++))) return fail();
        break;
      case State::number: {
        const char* from = p;
        while (p < end && is_number_byte(static_cast<unsigned char>(*p))) ++p;
        token_.append(from, p);
        if (p < end && !end_number()) return fail();
        break;
      }
      case State::literal:
        while (p < end && token_.size() < literal_.size()) {
          if (*p != literal_[token_.size()]) return fail();
          token_.push_back(*p++);
        }
        if (token_.size() == literal_.size()) {
          const bool done = literal_ == "null" ? put(nullptr) : put(literal_ == "true");
          if (!done) return fail();
        }
        break;
      case State::value:
        skip_space(p, end);
        if (p < end && !start_value(static_cast<unsigned char>(*p++))) return fail();
        break;
      case State::first_key:
      case State::key: {
        skip_space(p, end);
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p++);
        if (c == '}' && state_ == State::first_key) {
          if (!close(c)) return fail();
        } else if (c == '"') {
          string_is_key_ = true;
          state_ = State::string;
        } else {
          return fail();
        }
        break;
      }
      case State::colon:
        skip_space(p, end);
        if (p == end) break;
        if (*p++ != ':') return fail();
        state_ = State::value;
        break;
      case State::after_value: {
        skip_space(p, end);
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p++);
        if (c == ',') {
          state_ = open_.back()->is_array() ? State::value : State::key;
        } else if (!close(c)) {
          return fail();
        }
        break;
      }
      case State::done:
        skip_space(p, end);
        if (p < end) return fail();
        break;
      case State::failed: return false;
    }
  }
  return true;
}

void ArgumentReader::read_string_run(const char*& p, const char* end) {
  // The byte after a lone high surrogate decides; the slow path looks at it.
  if (high_surrogate_) return;
  const char* const from = p;
  while (p < end) {
    std::uint64_t word;
    while (end - p >= 8 && (std::memcpy(&word, p, 8), !has_special_byte(word))) p += 8;
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++p;
    } else if (const std::size_t length = c >= 0x80 ? whole_utf8_character(p, end) : 0) {
      p += length;
    } else {
      break;
    }
  }
  const std::size_t length = static_cast<std::size_t>(p - from);
  if (text_.size() + length > text_.capacity() && text_.size() + length >= kBigString) {
    // A big string: room for the rest of the text at once, since that is
    // most likely what it is made of.
    const std::size_t rest = size_hint_ > consumed_ ? size_hint_ - consumed_ : 0;
    text_.reserve(text_.size() + length + rest + static_cast<std::size_t>(end - p));
  }
  text_.append(from, length);
}

bool ArgumentReader::string_byte(unsigned char c) {
  if (c != '\\') flush_high_surrogate();
  if (c == '"') return end_string();
  if (c == '\\') {
    state_ = State::escape;
    return true;
  }
  if (c < 0x20) return false;
  if (c < 0x80) {
    text_.push_back(static_cast<char>(c));
    return true;
  }
  const Utf8Lead lead = utf8_lead(c);
  utf8_needed_ = lead.continuation_bytes;
  utf8_lower_ = lead.second_low;
  utf8_upper_ = lead.second_high;
  if (utf8_needed_ == 0) {
    append_code_point(kReplacement);
    return true;
  }
  utf8_code_point_ = c & (0xFF >> (utf8_needed_ + 2));
  state_ = State::utf8;
  return true;
}

bool ArgumentReader::utf8_byte(unsigned char c) {
  if (c < utf8_lower_ || c > utf8_upper_) {
    // What came so far is one malformed sequence; this byte starts afresh.
    append_code_point(kReplacement);
    state_ = State::string;
    return string_byte(c);
  }
  utf8_lower_ = 0x80;
  utf8_upper_ = 0xBF;
  utf8_code_point_ = (utf8_code_point_ << 6) | (c & 0x3F);
  if (--utf8_needed_ == 0) {
    append_code_point(utf8_code_point_);
    state_ = State::string;
  }
  return true;
}

bool ArgumentReader::escape_byte(unsigned char c) {
  if (c != 'u') flush_high_surrogate();
  state_ = State::string;
  switch (c) {
    case '"':
    case '\\':
    case '/': text_.push_back(static_cast<char>(c)); return true;
    case 'b': text_.push_back('\b'); return true;
    case 'f': text_.push_back('\f'); return true;
    case 'n': text_.push_back('\n'); return true;
    case 'r': text_.push_back('\r'); return true;
    case 't': text_.push_back('\t'); return true;
    case 'u':
      unit_ = 0;
      unit_digits_ = 0;
      state_ = State::unicode;
      return true;
    default: return false;
  }
}

bool ArgumentReader::unicode_byte(unsigned char c) {
  const int digit = hex_value(c);
  if (digit < 0) return false;
  unit_ = unit_ * 16 + static_cast<char32_t>(digit);
  if (++unit_digits_ < 4) return true;
  state_ = State::string;
  const bool low = unit_ >= 0xDC00 && unit_ <= 0xDFFF;
  if (high_surrogate_ && low) {
    append_code_point(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit_ - 0xDC00));
    high_surrogate_ = 0;
    return true;
  }
  flush_high_surrogate();
  if (unit_ >= 0xD800 && unit_ <= 0xDBFF) high_surrogate_ = unit_;
  else append_code_point(low ? kReplacement : unit_);
  return true;
}

void ArgumentReader::flush_high_surrogate() {
  if (!high_surrogate_) return;
  high_surrogate_ = 0;
  append_code_point(kReplacement);
}

void ArgumentReader::append_code_point(char32_t cp) { append_utf8(text_, cp); }

bool ArgumentReader::end_string() {
  if (string_is_key_) {
    key_ = std::move(text_);
    text_.clear();
    string_is_key_ = false;
    state_ = State::colon;
    return true;
  }
  nlohmann::json value(std::move(text_));
  text_.clear();
  return put(std::move(value));
}

bool ArgumentReader::start_value(unsigned char c) {
  switch (c) {
    case '"':
      string_is_key_ = false;
      state_ = State::string;
      return true;
    case '{': return open(nlohmann::json::object());
    case '[': return open(nlohmann::json::array());
    case ']':
      // Only right after "[": an empty array.
      return open_.size() > 0 && open_.back()->is_array() && open_.back()->empty() && close(c);
    case 't': literal_ = "true"; break;
    case 'f': literal_ = "false"; break;
    case 'n': literal_ = "null"; break;
    default:
      if (c != '-' && !is_digit(c)) return false;
      token_.assign(1, static_cast<char>(c));
      state_ = State::number;
      return true;
  }
  token_.assign(1, static_cast<char>(c));
  state_ = State::literal;
  return true;
}

bool ArgumentReader::end_number() {
  if (!valid_number(token_)) return false;
  const char* begin = token_.data();
  const char* end = begin + token_.size();
  if (token_.find_first_of(".eE") == std::string::npos) {
    // Whole numbers as the JSON library reads them: unsigned when not
    // negative, signed when negative, a double when too big for either.
    if (token_[0] == '-') {
      std::int64_t value;
      if (std::from_chars(begin, end, value).ec == std::errc()) return put(value);
    } else {
      std::uint64_t value;
      if (std::from_chars(begin, end, value).ec == std::errc()) return put(value);
    }
  }
  double value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error == std::errc::result_out_of_range) {
    if (too_big(token_)) return false;
    value = token_[0] == '-' ? -0.0 : 0.0;
  } else if (error != std::errc() || stop != end) {
    return false;
  }
  return put(value);
}

bool ArgumentReader::put(nlohmann::json value) {
  if (open_.empty()) {
    root_ = std::move(value);
    state_ = State::done;
    return true;
  }
  nlohmann::json& container = *open_.back();
  if (container.is_array()) container.push_back(std::move(value));
  else container[std::move(key_)] = std::move(value);
  key_.clear();
  state_ = State::after_value;
  return true;
}

bool ArgumentReader::open(nlohmann::json container) {
  if (open_.size() >= kMaxArgumentNesting) {
    nested_too_deep_ = true;
    return false;
  }
  const bool array = container.is_array();
  if (open_.empty()) {
    root_ = std::move(container);
    open_.push_back(&root_);
  } else {
    nlohmann::json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(container));
      open_.push_back(&parent.back());
    } else {
      nlohmann::json& slot = parent[std::move(key_)];
      key_.clear();
      slot = std::move(container);
      open_.push_back(&slot);
    }
  }
  state_ = array ? State::value : State::first_key;
  return true;
}

bool ArgumentReader::close(unsigned char c) {
  if (open_.empty() || open_.back()->is_array() != (c == ']') || (c != ']' && c != '}')) return false;
  open_.pop_back();
  state_ = open_.empty() ? State::done : State::after_value;
  return true;
}

std::optional<nlohmann::json> ArgumentReader::finish() {
  if (state_ == State::number && !end_number()) fail();
  if (state_ != State::done) {
    fail();
    return std::nullopt;
  }
  state_ = State::failed;  // the value is handed out once
  return std::move(root_);
}

}  // namespace norvale::webview::detail
