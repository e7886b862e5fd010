// Internal to the protocol library: strict streaming JSON over nlohmann-json's
// SAX interface, with the byte offset of the fault in every description.
#pragma once

#include <cstddef>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "norvale/common/result.h"

namespace norvale::tray::json_sax {

// A pointer into the text that also publishes how far the parser has read, so
// a SAX handler that refuses a value can say where.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, const char** read_up_to) : at_(at), read_up_to_(read_up_to) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *read_up_to_ = at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char** read_up_to_ = nullptr;
};

// " at line L, column C" for the byte at `offset` (1-based, counted in bytes).
std::string place_of(std::string_view text, std::size_t offset);

// nlohmann's parse error as "<what went wrong> at line L, column C".
std::string describe_parse_error(const nlohmann::json::exception& error);

inline bool starts_with_byte_order_mark(std::string_view text) {
  return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
         static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

inline constexpr std::string_view kByteOrderMarkError =
    "unexpected byte-order mark; expected a JSON value at line 1, column 1";

// Runs a strict parse (one value, then only JSON white space) of `text` into
// `handler`. The handler reports its own refusals by returning false from a
// callback after calling its `fail`; `offset_of_fault` tells it how far the
// parser had read at that moment. nlohmann's syntax errors arrive through
// the handler's parse_error, which must store describe_parse_error's text.
template <class Handler>
Status parse_strict(std::string_view text, Handler& handler) {
  if (starts_with_byte_order_mark(text)) return Error{std::string(kByteOrderMarkError)};
  // nlohmann takes a NUL byte for the end of the text, so "1\0" would pass;
  // no JSON text holds one (inside a string it must be escaped).
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
    return Error{"unexpected NUL byte" + place_of(text, nul + 1)};
  const char* read_up_to = text.data();
  handler.bind(text, &read_up_to);
  const CountingIterator first(text.data(), &read_up_to);
  const CountingIterator last(text.data() + text.size(), &read_up_to);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(first, last, &handler, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception& error) {
    return Error{describe_parse_error(error)};
  }
  if (!ok) return Error{handler.take_error()};
  return {};
}

}  // namespace norvale::tray::json_sax
