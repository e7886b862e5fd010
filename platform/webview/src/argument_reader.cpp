#include "argument_reader.h"

#include <charconv>
#include <cstdint>

namespace norvale::webview::detail {

namespace {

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

ArgumentReader::ArgumentReader(std::size_t size_hint)
    : reader_(*this, {.replace_lone_surrogates = true,
                      .repair_utf8 = true,
                      .max_depth = kMaxArgumentNesting,
                      .size_hint = size_hint}) {}

bool ArgumentReader::number(std::string_view token) {
  const char* begin = token.data();
  const char* end = begin + token.size();
  if (token.find_first_of(".eE") == std::string_view::npos) {
    // Whole numbers as the JSON library reads them: unsigned when not
    // negative, signed when negative, a double when too big for either.
    if (token[0] == '-') {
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
    if (too_big(token)) return false;
    value = token[0] == '-' ? -0.0 : 0.0;
  } else if (error != std::errc() || stop != end) {
    return false;
  }
  return put(value);
}

bool ArgumentReader::put(nlohmann::json value) {
  if (open_.empty()) {
    root_ = std::move(value);
    return true;
  }
  nlohmann::json& container = *open_.back();
  if (container.is_array()) container.push_back(std::move(value));
  else container[std::move(key_)] = std::move(value);
  key_.clear();
  return true;
}

bool ArgumentReader::open(nlohmann::json container) {
  if (open_.empty()) {
    root_ = std::move(container);
    open_.push_back(&root_);
    return true;
  }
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
  return true;
}

std::optional<nlohmann::json> ArgumentReader::finish() {
  if (handed_out_ || !reader_.finish()) return std::nullopt;
  handed_out_ = true;  // the value is handed out once
  return std::move(root_);
}

}  // namespace norvale::webview::detail
