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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvale/common/json_reader.h"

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
  // The JSON reader holds on to this object.
  ArgumentReader(const ArgumentReader&) = delete;
  ArgumentReader& operator=(const ArgumentReader&) = delete;

  // Reads the next piece of the text. Pieces may be cut anywhere, even inside
  // a character. False once the text cannot be JSON any more; the pieces after
  // that are ignored.
  bool read(std::string_view piece) { return reader_.feed(piece); }

  // The value, once every piece was read; nothing when the text is not one
  // JSON value as described above.
  std::optional<nlohmann::json> finish();

  // After a failure: whether the text went past kMaxArgumentNesting (it may
  // have been JSON all the same).
  bool nested_too_deep() const { return reader_.fault() == json::Fault::too_deep; }

  // The JSON reader's events (norvale/common/json_reader.h): each value goes
  // straight into its place in the tree.
  bool begin_object() { return open(nlohmann::json::object()); }
  bool begin_array() { return open(nlohmann::json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    key_ = std::move(name);
    return true;
  }
  bool string(std::string& value) { return put(nlohmann::json(std::move(value))); }
  bool number(std::string_view text);
  bool boolean(bool value) { return put(value); }
  bool null() { return put(nullptr); }

 private:
  bool put(nlohmann::json value);
  bool open(nlohmann::json container);
  bool close() {
    open_.pop_back();
    return true;
  }

  nlohmann::json root_;
  std::vector<nlohmann::json*> open_;  // the open arrays and objects, innermost last
  std::string key_;                    // the name of the object member being read
  json::Reader<ArgumentReader> reader_;
  bool handed_out_ = false;
};

}  // namespace norvale::webview::detail
