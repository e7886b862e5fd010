#include "recording_file.h"

#include <cstring>

#include "norvale/common/unicode.h"
#include "norvale/webview/command.h"
#include "user_file.h"

namespace norvale::shell {

namespace {

// Spare capacity beyond the text: wrapping the recording into a payload and
// the payload into an answer then shifts the text within its buffer instead
// of copying it into a second one.
constexpr std::size_t kHeadroom = 64;

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// A strict, iterative JSON checker that copies every token down over the white
// space before it. Input is known to be valid UTF-8.
class Compactor {
 public:
  explicit Compactor(std::string& text)
      : s_(reinterpret_cast<unsigned char*>(text.data())), n_(text.size()), text_(text) {}

  bool run() {
    skip_space();
    if (!value()) return false;
    skip_space();
    if (r_ != n_) return false;
    text_.resize(w_);
    return true;
  }

 private:
  void skip_space() {
    while (r_ < n_ && is_space(s_[r_])) ++r_;
  }
  void emit(std::size_t from) {
    const std::size_t len = r_ - from;
    if (w_ != from) std::memmove(s_ + w_, s_ + from, len);
    w_ += len;
  }
  bool literal(const char* word, std::size_t len) {
    if (n_ - r_ < len || std::memcmp(s_ + r_, word, len) != 0) return false;
    const std::size_t from = r_;
    r_ += len;
    emit(from);
    return true;
  }
  bool string() {
    const std::size_t from = r_++;
    for (;;) {
      if (r_ >= n_) return false;
      const unsigned char c = s_[r_];
      if (c == '"') {
        ++r_;
        emit(from);
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        ++r_;
        continue;
      }
      if (++r_ >= n_) return false;
      switch (s_[r_]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': ++r_; break;
        case 'u':
          if (n_ - r_ < 5 || !is_hex(s_[r_ + 1]) || !is_hex(s_[r_ + 2]) || !is_hex(s_[r_ + 3]) ||
              !is_hex(s_[r_ + 4]))
            return false;
          r_ += 5;
          break;
        default: return false;
      }
    }
  }
  bool number() {
    const std::size_t from = r_;
    if (s_[r_] == '-') ++r_;
    if (r_ >= n_) return false;
    if (s_[r_] == '0') {
      ++r_;
    } else if (s_[r_] >= '1' && s_[r_] <= '9') {
      while (r_ < n_ && is_digit(s_[r_])) ++r_;
    } else {
      return false;
    }
    if (r_ < n_ && s_[r_] == '.') {
      ++r_;
      if (r_ >= n_ || !is_digit(s_[r_])) return false;
      while (r_ < n_ && is_digit(s_[r_])) ++r_;
    }
    if (r_ < n_ && (s_[r_] == 'e' || s_[r_] == 'E')) {
      ++r_;
      if (r_ < n_ && (s_[r_] == '+' || s_[r_] == '-')) ++r_;
      if (r_ >= n_ || !is_digit(s_[r_])) return false;
      while (r_ < n_ && is_digit(s_[r_])) ++r_;
    }
    emit(from);
    return true;
  }
  bool scalar() {
    switch (s_[r_]) {
      case '"': return string();
      case 't': return literal("true", 4);
      case 'f': return literal("false", 5);
      case 'n': return literal("null", 4);
      default: return number();
    }
  }
  void put(unsigned char c) {
    s_[w_++] = c;
    ++r_;
  }

  // One value, containers handled with an explicit stack rather than recursion.
  bool value() {
    bool in_object[kMaxRecordingNesting + 1];
    int depth = 0;
    for (;;) {
      // Expecting a value.
      if (r_ >= n_) return false;
      const unsigned char c = s_[r_];
      if (c == '[' || c == '{') {
        if (++depth > kMaxRecordingNesting) return false;
        in_object[depth] = c == '{';
        put(c);
        skip_space();
        if (r_ >= n_) return false;
        if (s_[r_] == (c == '[' ? ']' : '}')) {
          put(s_[r_]);
          --depth;
        } else {
          if (c == '{' && !member_key()) return false;
          continue;
        }
      } else if (!scalar()) {
        return false;
      }
      // After a value: close containers or move to the next element.
      for (;;) {
        if (depth == 0) return true;
        skip_space();
        if (r_ >= n_) return false;
        const unsigned char next = s_[r_];
        if (next == ',') {
          put(',');
          skip_space();
          if (in_object[depth] && !member_key()) return false;
          break;
        }
        if (next != (in_object[depth] ? '}' : ']')) return false;
        put(next);
        --depth;
      }
      skip_space();
    }
  }
  // A key and its colon; leaves the reader at the member's value.
  bool member_key() {
    if (r_ >= n_ || s_[r_] != '"' || !string()) return false;
    skip_space();
    if (r_ >= n_ || s_[r_] != ':') return false;
    put(':');
    skip_space();
    return true;
  }

  unsigned char* s_;
  std::size_t n_;
  std::size_t r_ = 0;
  std::size_t w_ = 0;
  std::string& text_;
};

RecordingRead read_fail(std::string message) {
  return {RecordingRead::Outcome::read_fail, std::move(message), {}};
}

}  // namespace

bool compact_strict_json(std::string& text) { return Compactor(text).run(); }

RecordingRead read_recording_file(const std::filesystem::path& path) {
  auto file = open_regular_file(path);
  if (!file) return read_fail(file.error());
  // Its answer could reach the page only if most of it were white space
  // between tokens; such a file is refused unread rather than held whole.
  if (file->size() > webview::kMaxAnswerCharacters)
    return read_fail("the file is too large for the page: " + std::to_string(file->size()) +
                     " bytes, at most " + std::to_string(webview::kMaxAnswerCharacters));
  auto read = file->read(2 * kHeadroom);
  if (!read) return read_fail(read.error());
  std::string text = std::move(*read);
  if (!is_valid_utf8(text)) return read_fail("stream did not contain valid UTF-8");
  if (!compact_strict_json(text)) return {RecordingRead::Outcome::parse_fail, {}, {}};
  return {RecordingRead::Outcome::ok, {}, std::move(text)};
}

}  // namespace norvale::shell
