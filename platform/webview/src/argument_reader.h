// Reads the JSON text of a page command's arguments into a value, piece by
// piece as the text arrives, so that a big argument is decoded while the rest
// still travels and never exists twice as text: each string is written once,
// straight into the value that holds it.
//
// Strings come out as the web platform turns page text into UTF-8 for a file
// or the network: an escaped UTF-16 surrogate without its partner (which
// JSON.stringify writes for text cut inside an emoji) becomes U+FFFD, and so
// does every byte that is not part of well-formed UTF-8. Everything else is
// strict JSON (RFC 8259): one value, JSON white space around it, arrays and
// objects nested at most kMaxArgumentNesting deep, numbers that fit a double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvale::webview::detail {

// Arguments may nest arrays and objects this deep; every handler copies,
// walks or prints them recursively, and a deeper value would exhaust the stack.
inline constexpr std::size_t kMaxArgumentNesting = 1000;

class ArgumentReader {
 public:
  // `size_hint`: about how many bytes the whole text has, when known; a
  // string that grows big gets room for the rest at once instead of growing
  // step by step.
  explicit ArgumentReader(std::size_t size_hint = 0);

  // Reads the next piece of the text. Pieces may be cut anywhere, even inside
  // a character. False once the text cannot be JSON any more; the pieces after
  // that are ignored.
  bool read(std::string_view piece);

  // The value, once every piece was read; nothing when the text is not one
  // JSON value as described above.
  std::optional<nlohmann::json> finish();

  // After a failure: whether the text went past kMaxArgumentNesting (it may
  // have been JSON all the same).
  bool nested_too_deep() const { return nested_too_deep_; }

 private:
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

  bool fail();
  void skip_space(const char*& p, const char* end);
  // Reads string content from p; returns at the closing quote, a backslash,
  // a byte that needs the slow path, or the end of the piece.
  void read_string_run(const char*& p, const char* end);
  bool string_byte(unsigned char c);
  bool utf8_byte(unsigned char c);
  bool escape_byte(unsigned char c);
  bool unicode_byte(unsigned char c);
  void append_code_point(char32_t cp);
  void flush_high_surrogate();
  bool end_string();
  bool start_value(unsigned char c);
  bool end_number();
  bool put(nlohmann::json value);
  bool open(nlohmann::json container);
  bool close(unsigned char c);

  State state_ = State::value;
  // Where a finished string goes: a key, or a value.
  bool string_is_key_ = false;
  std::string text_;   // the string being read
  std::string key_;    // the key of the object member being read
  std::string token_;  // a number or literal being read
  std::string_view literal_;
  // A "\uXXXX" being read, and a high surrogate waiting for its partner.
  char32_t unit_ = 0;
  int unit_digits_ = 0;
  char32_t high_surrogate_ = 0;
  // A UTF-8 character being read.
  char32_t utf8_code_point_ = 0;
  int utf8_needed_ = 0;
  unsigned char utf8_lower_ = 0x80, utf8_upper_ = 0xBF;

  nlohmann::json root_;
  bool have_root_ = false;
  std::vector<nlohmann::json*> open_;  // the open arrays and objects, innermost last
  bool nested_too_deep_ = false;
  std::size_t size_hint_;
  std::size_t consumed_ = 0;
};

}  // namespace norvale::webview::detail
