/*
 * Checks that a text is syntactically valid JSON and turns nlohmann's parse errors into readable
 * messages. SyntaxOnly is the SAX handler given to parse_strict: it accepts every value, keeps
 * only the described error, and stops the parse by returning false from parse_error.
 * OutOfRangeNumbers swaps each number too large for a double for a zero of equal length, so byte
 * offsets still line up, and records where each one was. describe_parse_error moves the error
 * position to the end of the message and, through OutOfRangeNumbers, puts the written digits back
 * into the parser's "last read" quote.
 */
#include "json_reader.h"

#include "json_sax.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "norvale/common/unicode.h"

namespace norvale::tray {

namespace json_sax {

std::string place_of(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  if (column == 0) column = 1;
  return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

namespace {

std::string parser_message(const nlohmann::json::exception& error) {
  // what() reads "[json.exception.parse_error.101] parse error at line 1,
  // column 5: syntax error while parsing value - ..."; put the place last,
  // where our own descriptions carry it.
  std::string_view text = error.what();
  if (const auto close = text.find("] ");
      !text.empty() && text.front() == '[' && close != std::string_view::npos)
    text.remove_prefix(close + 2);
  constexpr std::string_view kAt = "parse error at ";
  if (text.substr(0, kAt.size()) == kAt) {
    const auto colon = text.find(": ");
    if (colon != std::string_view::npos) {
      const std::string_view place = text.substr(kAt.size(), colon - kAt.size());
      const std::string_view rest = text.substr(colon + 2);
      return std::string(rest) + " at " + std::string(place);
    }
  }
  return std::string(text);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the JSON number at the start of `text`, or 0.
std::size_t json_number_length(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return 0;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return 0;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return 0;
  }
  return i;
}

// A zero as long as `number` and with its sign: "0.000", "-0.0000".
std::string zero_as_long_as(std::string_view number) {
  // Needs at least the sign plus two characters; neutralise only calls it for numbers of four or
  // more. "1e400" becomes "0.000" and "-1e999" becomes "-0.000".
  const std::size_t sign = number[0] == '-' ? 1 : 0;
  std::string zero(number.size(), '0');
  if (sign) zero[0] = '-';
  zero[sign + 1] = '.';
  return zero;
}

// Only an out-of-range result counts as not fitting; any other outcome of from_chars is accepted.
bool fits_a_double(std::string_view number) {
  double value = 0;
  return std::from_chars(number.data(), number.data() + number.size(), value).ec !=
         std::errc::result_out_of_range;
}

}  // namespace

std::string describe_parse_error(const nlohmann::json::exception& error, std::size_t offset,
                                 const OutOfRangeNumbers* numbers) {
  std::string message = parser_message(error);
  if (numbers) message = numbers->with_numbers_as_written(std::move(message), offset);
  // nlohmann quotes the bytes where it stopped, which can end inside a
  // character.
  return to_utf8_lossy(message);
}

std::string OutOfRangeNumbers::neutralise(std::string_view text) {
  // Only a view is kept, so the text must stay alive for later calls to as_written and
  // with_numbers_as_written.
  text_ = text;
  spans_.clear();
  std::string out(text);
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (in_string) {
      // Inside a string an escape skips two bytes, so an escaped quote cannot end it; digits
      // inside strings are never touched.
      if (c == '\\') {
        i += 2;
        continue;
      }
      in_string = c != '"';
      ++i;
    } else if (c == '"') {
      in_string = true;
      ++i;
    } else if (c == '-' || is_digit(c)) {
      // At least 1, so a '-' or a digit that starts no valid number still moves the scan forward.
      const std::size_t length = std::max<std::size_t>(json_number_length(text.substr(i)), 1);
      // Such a number has at least five characters, room for "-0.0".
      if (length >= 4 && !fits_a_double(text.substr(i, length))) {
        out.replace(i, length, zero_as_long_as(text.substr(i, length)));
        // Spans are pushed in scan order and therefore stay sorted by start, which the binary
        // search in last_before relies on.
        spans_.push_back({i, length});
      }
      i += length;
    } else {
      ++i;
    }
  }
  return out;
}

// Finds the last span that starts before offset: with spans at 3 and 20, offset 20 gives the span
// at 3, and offset 3 gives none.
const OutOfRangeNumbers::Span* OutOfRangeNumbers::last_before(std::size_t offset) const {
  auto after = std::upper_bound(spans_.begin(), spans_.end(), offset,
                                [](std::size_t at, const Span& span) { return at <= span.start; });
  return after == spans_.begin() ? nullptr : &*std::prev(after);
}

std::optional<std::string_view> OutOfRangeNumbers::as_written(std::size_t offset) const {
  const Span* span = last_before(offset);
  if (!span) return std::nullopt;
  const std::size_t end = span->start + span->length;
  // Accepts only an offset one past the number's end, or exactly its end when the number closes
  // the text: a span at 5 of length 5 matches offset 11.
  if (offset != end + 1 && !(offset == end && end == text_.size())) return std::nullopt;
  return text_.substr(span->start, span->length);
}

std::string OutOfRangeNumbers::with_numbers_as_written(std::string message, std::size_t offset) const {
  // What nlohmann read last begins at its last number, string or literal;
  // only the last number before `offset` can be part of it.
  const Span* span = last_before(offset);
  if (!span) return message;
  const std::string_view written = text_.substr(span->start, span->length);
  // The zero form has the written length, so replacing the quote's last written.size() bytes swaps
  // the zeros back: "last read: '0.000" becomes "last read: '1e400". Only the first match is
  // changed.
  const std::string quote = "last read: '" + zero_as_long_as(written);
  if (const std::size_t at = message.find(quote); at != std::string::npos)
    message.replace(at + quote.size() - written.size(), written.size(), written);
  return message;
}

}  // namespace json_sax

namespace {

// Accepts every value; only syntax can fail.
struct SyntaxOnly {
  std::string error;
  const json_sax::OutOfRangeNumbers* numbers = nullptr;
  // Keeps the numbers pointer so that parse_error can restore the written digits.
  void bind(std::string_view, const char**, const json_sax::OutOfRangeNumbers* out_of_range) {
    numbers = out_of_range;
  }
  std::string take_error() { return std::move(error); }
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(std::int64_t) { return true; }
  bool number_unsigned(std::uint64_t) { return true; }
  bool number_float(double, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(nlohmann::json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  // Returning false stops the parse at the first error.
  bool parse_error(std::size_t offset, const std::string&, const nlohmann::json::exception& ex) {
    error = json_sax::describe_parse_error(ex, offset, numbers);
    return false;
  }
};

}  // namespace

// An empty Status for valid text; otherwise the described syntax error.
Status check_json_text(std::string_view text) {
  Result<SyntaxOnly> checked = json_sax::parse_strict<SyntaxOnly>(text);
  if (!checked) return checked.take_error();
  return {};
}

}  // namespace norvale::tray
