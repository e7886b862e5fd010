/*
 * Checks OpenerScope, which reads a JSON settings text and then answers whether a URL may be
 * opened. Only an "open" value of JSON true enables it. The enabled scope matches URLs against a
 * default pattern whose edges these tables pin down, for inputs up to ten million characters.
 */
#include <gtest/gtest.h>

#include "norvale/webview_extensions/opener.h"

namespace norvale::webview_extensions {
namespace {

TEST(OpenerScope, OpenSettingTrueAllowsTheDefaultPattern) {
  auto scope = OpenerScope::from_settings(R"({"open":true})");
  ASSERT_TRUE(scope.enabled());
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com", true},
      {"http://127.0.0.1:9374/x", true},
      {"mailto:someone@example.com", true},
      {"tel:12345", true},
      {"https://e", false},  // the pattern wants something after the first word character
      {"https://", false},
      {"HTTPS://example.com", false},
      {"ftp://example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"-https://example.com", false},
      {"--help", false},
      {" https://example.com", false},
      {"https://-example.com", false},
      {"", false},
      {"https://a\nb", false},  // no line break right after the first word character
      {"https://a\rb", false},
      {"https://ab\n", true},  // one is enough before it
      {"https://a b", true},
      {"https://_x", true},
      {"https://\xC3\xA9x", false},  // word characters are ASCII
      {"https://a\xC3\xA9", true},
      {"http:/a", false},
      {"mailto:x", false},
      {"tel:1;x", true},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(scope.allows(url), allowed) << url;
}

// Pages choose the length: a long URL once overflowed the main thread's stack.
TEST(OpenerScope, UrlsOfAnyLengthAreAnswered) {
  auto scope = OpenerScope::from_settings(R"({"open":true})");
  struct Case {
    const char* name;
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"200,000 characters", "https://example.com/" + std::string(200'000, 'a'), true},
      {"10 MB", "https://example.com/" + std::string(10'000'000, 'a'), true},
      {"10 MB of line breaks", "https://a" + std::string(10'000'000, '\n'), false},
      {"10 MB without a scheme", std::string(10'000'000, 'a'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.url), c.allowed) << c.name;
}

TEST(OpenerScope, WithoutOpenSettingNothingIsAllowed) {
  // Anything but an object whose "open" is the boolean true leaves the scope disabled. That covers
  // no settings, a missing key, false, the string "true", invalid JSON, and an array holding true.
  const std::optional<std::string_view> settings[] = {
      std::nullopt, R"({})", R"({"open":false})", R"({"open":"true"})", R"(not json)", R"([true])"};
  for (const auto& setting : settings) {
    auto scope = OpenerScope::from_settings(setting);
    EXPECT_FALSE(scope.enabled()) << setting.value_or("(none)");
    // A disabled scope refuses even a URL the default pattern allows.
    EXPECT_FALSE(scope.allows("https://example.com"));
  }
}

}  // namespace
}  // namespace norvale::webview_extensions
