/*
 * Checks LabelGlob, which matches a pattern against a whole label, case-sensitively. The cases
 * show '*' matching any run, including an empty one and '/', and '?' matching exactly one
 * character. Bracket sets support '!' negation, ranges, and a leading ']' taken literally. compile
 * must reject unclosed or backward sets, and text() returns the pattern unchanged.
 */
#include "norvale/shell_config/label_glob.h"

#include <gtest/gtest.h>

namespace norvale::shell_config {
namespace {

TEST(LabelGlob, MatchesWholeLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"", "main", false},
      {"*", "", true},
      {"*", "anything-at-all", true},
      {"**", "a/b", true},
      {"main*", "main", true},
      {"main*", "main-2", true},
      {"main*", "xmain", false},
      {"*-window", "replay-window", true},
      {"*-window", "replay-window2", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "acb", false},
      {"r?play", "replay", true},
      {"r?play", "rplay", false},
      {"[mr]*", "main", true},
      {"[mr]*", "replay", true},
      {"[mr]*", "other", false},
      {"[!m]*", "main", false},
      {"[!m]*", "replay", true},
      {"win[0-9]", "win7", true},
      {"win[0-9]", "winx", false},
      {"[]]", "]", true},
      {"[*]", "*", true},
      {"[*]", "x", false},
      {"a-b", "a-b", true},
  };
  for (const Case& c : cases) {
    // Each case compiles its pattern afresh, so a case depends on no earlier one.
    auto glob = LabelGlob::compile(c.pattern);
    ASSERT_TRUE(glob.ok()) << c.pattern;
    EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " ~ " << c.label;
    EXPECT_EQ(glob->text(), c.pattern);
  }
}

TEST(LabelGlob, RefusesUnclosedAndBackwardSets) {
  // "[z-a]" is a backward range; the rest leave a set unclosed.
  for (const char* pattern : {"[", "main[", "[abc", "[!", "[z-a]"}) {
    EXPECT_FALSE(LabelGlob::compile(pattern).ok()) << pattern;
  }
}

}  // namespace
}  // namespace norvale::shell_config
