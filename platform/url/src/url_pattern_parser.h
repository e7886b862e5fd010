// https://urlpattern.spec.whatwg.org/#parsing-patterns
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "norvale/common/result.h"

namespace norvale::url {

// https://urlpattern.spec.whatwg.org/#part
struct Part {
  enum class Type { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
  enum class Modifier { kNone, kOptional, kZeroOrMore, kOneOrMore };
  Type type = Type::kFixedText;
  std::string value;
  Modifier modifier = Modifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// https://urlpattern.spec.whatwg.org/#options
struct PatternOptions {
  std::string delimiter_code_point;  // "" or one character
  std::string prefix_code_point;     // "" or one character
  bool ignore_case = false;

  static PatternOptions default_options() { return {}; }
  static PatternOptions hostname_options() { return {".", "", false}; }
  static PatternOptions pathname_options() { return {"/", "/", false}; }
};

// https://urlpattern.spec.whatwg.org/#encoding-callback
using EncodingCallback = Result<std::string> (*)(std::string_view);

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
Result<std::vector<Part>> parse_pattern_string(std::string_view input, const PatternOptions& options,
                                               EncodingCallback encoding_callback);

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input);

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_segment_wildcard_regexp(const PatternOptions& options);

inline constexpr std::string_view kFullWildcardRegexpValue = ".*";

}  // namespace norvale::url
