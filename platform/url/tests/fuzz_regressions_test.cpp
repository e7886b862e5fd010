// Inputs the fuzzers found, kept as cases of the behaviour they broke.
#include <gtest/gtest.h>

#include <string>

#include "norvale/url/url.h"
#include "norvale/url/url_pattern.h"

namespace norvale::url {
namespace {

struct Case {
  const char* name;
  const char* pattern;
  std::string url;
  bool matches;
};

// A repeated wildcard, or many wildcards, once backtracked through every way
// of splitting the text; a long path once nested the matcher once per segment. Both now end:
// within the matcher's budgets as the regular expression would, beyond them
// as no match.
TEST(UrlPatternFuzzRegressions, PathologicalPatternsEndAndFailClosed) {
  const Case cases[] = {
      {"repeated wildcard, no match", "https://example.com/*+x",
       "https://example.com/" + std::string(64, 'a'), false},
      {"repeated wildcard, match", "https://example.com/*+x",
       "https://example.com/" + std::string(64, 'a') + "x", true},
      {"many wildcards, no match", "https://example.com/*/*/*/*/*/*/*/x",
       [] {
         std::string url = "https://example.com";
         for (int i = 0; i < 64; ++i) url += "/a";
         return url;
       }(),
       false},
      {"segments within the depth budget", "https://example.com/:seg+",
       [] {
         std::string url = "https://example.com";
         for (int i = 0; i < 200; ++i) url += "/s";
         return url;
       }(),
       true},
      {"segments beyond the depth budget", "https://example.com/:seg+",
       [] {
         std::string url = "https://example.com";
         for (int i = 0; i < 50000; ++i) url += "/s";
         return url;
       }(),
       false},
      {"data URL found by the fuzzer", "data\\:fo*+jbar@exom", "data:fo...\xd2.....*....o\xff\xffm", false},
  };
  for (const auto& c : cases) {
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.name << ": " << pattern.error();
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url) << c.name;
    EXPECT_EQ(pattern->matches(*url), c.matches) << c.name;
    EXPECT_EQ(pattern->exec(*url).has_value(), c.matches) << c.name;
  }
}

}  // namespace
}  // namespace norvale::url
