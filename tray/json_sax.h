// Internal to the protocol library: strict streaming JSON over nlohmann-json's
// SAX interface, with the byte offset of the fault in every description.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

class OutOfRangeNumbers;

// nlohmann's parse error as "<what went wrong> at line L, column C", in
// UTF-8. Given the out-of-range numbers of the text and how far the parser
// had read, the text it quotes has them as written.
std::string describe_parse_error(const nlohmann::json::exception& error, std::size_t offset = 0,
                                 const OutOfRangeNumbers* numbers = nullptr);

inline bool starts_with_byte_order_mark(std::string_view text) {
  return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
         static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

inline constexpr std::string_view kByteOrderMarkError =
    "unexpected byte-order mark; expected a JSON value at line 1, column 1";

// Numbers that do not fit a double (1e400, 1 and 400 zeros), which nlohmann
// refuses although they are JSON. Records never read a number's value, so such
// a line is parsed again with each of them spelt as a zero of the same
// length ("0.000", "-0.0000"): the parser then sees the same tokens at the
// same places, and descriptions quote the numbers as written.
class OutOfRangeNumbers {
 public:
  // `text` with those numbers spelt as zeros; `text` must outlive this object.
  std::string neutralise(std::string_view text);

  // How the number was written that the parser has just read, when it has
  // read the text up to `offset` (the number and the character after it).
  std::optional<std::string_view> as_written(std::size_t offset) const;

  // `message`, a description of nlohmann's that quotes what it read last, up
  // to `offset`, with a number it quotes spelt as written.
  std::string with_numbers_as_written(std::string message, std::size_t offset) const;

 private:
  struct Span {
    std::size_t start, length;
  };
  // The last number that starts before `offset`.
  const Span* last_before(std::size_t offset) const;
  std::string_view text_;
  std::vector<Span> spans_;  // in text order
};

// nlohmann's code for a number that does not fit a double.
inline constexpr int kNumberOutOfRange = 406;

namespace detail {

// Hands every event on and notes a number that does not fit a double instead
// of passing its refusal on.
template <class Handler>
struct NoteOutOfRange {
  Handler& h;
  bool out_of_range = false;
  bool null() { return h.null(); }
  bool boolean(bool v) { return h.boolean(v); }
  bool number_integer(std::int64_t v) { return h.number_integer(v); }
  bool number_unsigned(std::uint64_t v) { return h.number_unsigned(v); }
  bool number_float(double v, const std::string& text) { return h.number_float(v, text); }
  bool string(std::string& v) { return h.string(v); }
  bool binary(nlohmann::json::binary_t& v) { return h.binary(v); }
  bool start_object(std::size_t n) { return h.start_object(n); }
  bool key(std::string& v) { return h.key(v); }
  bool end_object() { return h.end_object(); }
  bool start_array(std::size_t n) { return h.start_array(n); }
  bool end_array() { return h.end_array(); }
  bool parse_error(std::size_t at, const std::string& token, const nlohmann::json::exception& ex) {
    if (ex.id == kNumberOutOfRange) {
      out_of_range = true;
      return false;
    }
    return h.parse_error(at, token, ex);
  }
};

template <class Sax, class Handler>
Status parse_once(std::string_view text, Sax& sax, Handler& handler, const OutOfRangeNumbers* numbers) {
  const char* read_up_to = text.data();
  handler.bind(text, &read_up_to, numbers);
  const CountingIterator first(text.data(), &read_up_to);
  const CountingIterator last(text.data() + text.size(), &read_up_to);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(first, last, &sax, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception& error) {
    return Error{describe_parse_error(error)};
  }
  if (!ok) return Error{handler.take_error()};
  return {};
}

}  // namespace detail

// Runs a strict parse (one value, then only JSON white space) of `text` into
// a handler made from `args`, and returns the handler. Before the parse the
// handler is bound to the text the parser reads, to a pointer that follows
// how far it has read, and to the out-of-range numbers when there are any.
// The handler refuses by returning false from a callback, and keeps its
// description for take_error; nlohmann's syntax errors arrive through its
// parse_error, which must keep describe_parse_error's text.
template <class Handler, class... Args>
Result<Handler> parse_strict(std::string_view text, const Args&... args) {
  if (starts_with_byte_order_mark(text)) return Error{std::string(kByteOrderMarkError)};
  // nlohmann takes a NUL byte for the end of the text, so "1\0" would pass;
  // no JSON text holds one (inside a string it must be escaped).
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
    return Error{"unexpected NUL byte" + place_of(text, nul + 1)};
  {
    Handler handler(args...);
    detail::NoteOutOfRange<Handler> sax{handler};
    Status read = detail::parse_once(text, sax, handler, nullptr);
    if (!sax.out_of_range) {
      if (!read) return read.take_error();
      return handler;
    }
  }
  OutOfRangeNumbers numbers;
  const std::string neutral = numbers.neutralise(text);
  Handler handler(args...);
  Status read = detail::parse_once(neutral, handler, handler, &numbers);
  if (!read) return read.take_error();
  return handler;
}

}  // namespace norvale::tray::json_sax
