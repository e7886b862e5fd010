// UrlPattern behaviour beyond the conformance data.
#include <gtest/gtest.h>

#include "norvale/url/url.h"
#include "norvale/url/url_pattern.h"

namespace norvale::url {
namespace {

TEST(UrlPatternCompile, RegularExpressionGroupsAreRefused) {
  for (const char* text : {"http://127.0.0.1:(\\d+)", "http://localhost/(.+)", "http://localhost/:id(\\d+)",
                           "(https?)://localhost"}) {
    auto pattern = UrlPattern::compile(text);
    ASSERT_FALSE(pattern.ok()) << text;
    EXPECT_NE(pattern.error().find("regular expression groups are not supported"), std::string::npos)
        << pattern.error();
  }
}

TEST(UrlPatternCompile, RelativePatternWithoutBaseIsRefused) {
  EXPECT_FALSE(UrlPattern::compile("/index.html").ok());
  EXPECT_TRUE(UrlPattern::compile("/index.html", "http://localhost/").ok());
}

TEST(UrlPatternCompile, CopiesAndMovesKeepTheCompiledPattern) {
  UrlPattern original = UrlPattern::compile("http://localhost:*/a/:id").value();
  UrlPattern copy = original;
  UrlPattern moved = std::move(original);
  auto url = Url::parse("http://localhost:1/a/42").value();
  EXPECT_TRUE(copy.matches(url));
  EXPECT_TRUE(moved.matches(url));
  copy = moved;
  EXPECT_TRUE(copy.matches(url));
}

TEST(UrlPatternMatch, GroupsAndModifiers) {
  struct Case {
    const char* pattern;
    const char* url;
    bool matches;
  };
  const Case cases[] = {
      {"http://localhost/a/:id", "http://localhost/a/42", true},
      {"http://localhost/a/:id", "http://localhost/a/42/x", false},
      {"http://localhost/a/:id?", "http://localhost/a", true},
      {"http://localhost/a/:id+", "http://localhost/a/1/2/3", true},
      {"http://localhost/a/:id+", "http://localhost/a", false},
      {"http://localhost/a/:id*", "http://localhost/a", true},
      {"http://localhost/a{/b}?/c", "http://localhost/a/c", true},
      {"http://localhost/a{/b}?/c", "http://localhost/a/b/c", true},
      {"http://localhost/a\\*b", "http://localhost/a*b", true},
      {"http://localhost/a\\*b", "http://localhost/axxb", false},
      {"http://*.example.test/", "http://a.b.example.test/", true},
      {"http://*.example.test/", "http://example.test/", false},
      {"http://localhost/*", "http://localhost/any/thing?q#h", true},
  };
  for (const Case& c : cases) {
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error();
    auto url = Url::parse(c.url).value();
    EXPECT_EQ(pattern->matches(url), c.matches) << c.pattern << " against " << c.url;
  }
}

TEST(UrlPatternMatch, ExecReportsGroups) {
  auto pattern = UrlPattern::compile("http://localhost/:section/*").value();
  auto result = pattern.exec(Url::parse("http://localhost/docs/a/b").value());
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->pathname.groups.size(), 2u);
  EXPECT_EQ(result->pathname.groups[0].first, "section");
  EXPECT_EQ(result->pathname.groups[0].second, "docs");
  EXPECT_EQ(result->pathname.groups[1].first, "0");
  EXPECT_EQ(result->pathname.groups[1].second, "a/b");
}

}  // namespace
}  // namespace norvale::url
