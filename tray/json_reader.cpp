#include "json_reader.h"

#include "json_sax.h"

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

std::string describe_parse_error(const nlohmann::json::exception& error) {
  // what() reads "[json.exception.parse_error.101] parse error at line 1,
  // column 5: syntax error while parsing value - ..."; put the place last,
  // where our own descriptions carry it.
  std::string_view text = error.what();
  if (const auto close = text.find("] "); !text.empty() && text.front() == '[' &&
                                          close != std::string_view::npos)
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

}  // namespace json_sax

namespace {

// Accepts every value; only syntax can fail.
struct SyntaxOnly {
  std::string error;
  void bind(std::string_view, const char**) {}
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
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& ex) {
    error = json_sax::describe_parse_error(ex);
    return false;
  }
};

}  // namespace

Status check_json_text(std::string_view text) {
  SyntaxOnly handler;
  return json_sax::parse_strict(text, handler);
}

}  // namespace norvale::tray
