#include <gtest/gtest.h>

#include "norvale/webview/opener.h"

namespace norvale::webview {
namespace {

TEST(OpenerScope, OpenSettingTrueAllowsTheDefaultPattern) {
  auto scope = OpenerScope::from_settings(R"({"open":true})");
  ASSERT_TRUE(scope.enabled());
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com", true},
      {"http://127.0.0.1:9374/x", true},
      {"mailto:someone@example.com", true},
      {"tel:12345", true},
      {"https://e", false},        // the pattern wants something after the first word character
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
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(scope.allows(url), allowed) << url;
}

TEST(OpenerScope, WithoutOpenSettingNothingIsAllowed) {
  const std::optional<std::string_view> settings[] = {
      std::nullopt, R"({})", R"({"open":false})", R"({"open":"true"})", R"(not json)", R"([true])"};
  for (const auto& setting : settings) {
    auto scope = OpenerScope::from_settings(setting);
    EXPECT_FALSE(scope.enabled()) << setting.value_or("(none)");
    EXPECT_FALSE(scope.allows("https://example.com"));
  }
}

}  // namespace
}  // namespace norvale::webview
