// https://urlpattern.spec.whatwg.org/#compile-a-component
//
// The standard turns a component's part list into a JavaScript regular expression.
// Custom regexp groups are refused, so every part is literal text, a segment
// wildcard ("[^/]+?" and kin) or a full wildcard (".*") with a modifier; this
// matcher runs that expression as a small backtracking program with the same
// preferences (lazy segments, greedy wildcards and repeats), so captures come out
// as the regular expression would give them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "norvale/common/result.h"
#include "url_pattern_parser.h"

namespace norvale::url {

struct MatchNode {
  enum class Op {
    kLiteral,
    kSegment,
    kWildcard,
    kGroupStart,
    kGroupEnd,
    kLoopStart,
    kLoopEnd,
    kOptionalEnd,
    kMatch
  };
  Op op = Op::kMatch;
  std::string text;  // kLiteral
  int next = -1;     // the node that follows; kLoopStart tries it first
  int alt = -1;      // kLoopStart: the way out
  int slot = -1;     // capture group (kGroup*) or loop slot (kLoop*, kOptionalEnd)
  int loop = -1;     // kLoopEnd: its kLoopStart
};

// https://urlpattern.spec.whatwg.org/#component
struct Component {
  std::string pattern_string;
  std::vector<MatchNode> program;
  std::vector<std::string> group_name_list;
  int loop_count = 0;
  // Most grant components are "*" or plain text; those skip the program.
  enum class Shape { kGeneral, kAnything, kLiteral };
  Shape shape = Shape::kGeneral;
  char delimiter = '\0';  // what a segment wildcard stops at ('\0': nothing)
  bool ignore_case = false;

  // https://urlpattern.spec.whatwg.org/#compile-a-component
  static Result<Component> compile(std::string_view input, EncodingCallback encoding_callback,
                                   const PatternOptions& options);

  // Whole-input match, without allocation when the component has few groups.
  bool matches(std::string_view input) const;
  // Match with the captured groups (std::nullopt: no match).
  std::optional<std::vector<std::optional<std::string>>> exec(std::string_view input) const;
};

}  // namespace norvale::url
