/*
 * Tests for how the shell finds the core's address and builds page URLs from it. resolve_core_url
 * reads NORVALE_CORE_URL and falls back to host and port variables with defaults. replay_url_text
 * joins a target to that address. The file also covers the text helpers percent_encode,
 * json_string_literal and to_utf8_lossy.
 */
#include "core_address.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "norvale/common/json_text.h"
#include "norvale/common/unicode.h"

namespace norvale::shell {
namespace {

// Each member stands for one environment variable, and nullopt means the variable is unset rather
// than empty.
struct Env {
  std::optional<std::string> url, host, port;
};

// Sets or clears all three variables every time, because the cases run in order in one process and
// would otherwise inherit the previous case's values.
void apply(const Env& env) {
  auto set = [](const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  };
  set("NORVALE_CORE_URL", env.url);
  set("NORVALE_CORE_HOST", env.host);
  set("NORVALE_CORE_PORT", env.port);
}

TEST(ResolveCoreUrl, FollowsTheEnvironment) {
  struct Case {
    const char* name;
    Env env;
    std::string address;
  };
  const Case cases[] = {
      {"defaults", {}, "http://127.0.0.1:9374"},
      {"url trimmed then slashes removed", {"  http://127.0.0.1:9374///  "}, "http://127.0.0.1:9374"},
      {"only blanks counts as unset", {"   ", "h", "1"}, "http://h:1"},
      {"only slashes counts as unset", {"///"}, "http://127.0.0.1:9374"},
      {"blank between slashes stays", {"http://x/ /"}, "http://x/ "},
      {"port alone", {std::nullopt, std::nullopt, "80"}, "http://127.0.0.1:80"},
      {"empty host used as is", {std::nullopt, ""}, "http://:9374"},
      {"no-break space is white space", {"\xC2\xA0http://a:1/\xE3\x80\x80"}, "http://a:1"},
      {"non-UTF-8 url counts as unset", {"http://\xFF", "h", "2"}, "http://h:2"},
      {"url without scheme is kept", {"127.0.0.1:9374"}, "127.0.0.1:9374"},
  };
  for (const auto& c : cases) {
    apply(c.env);
    EXPECT_EQ(resolve_core_url(), c.address) << c.name;
  }
  // Clears the variables so later tests see the defaults.
  apply({});
}

TEST(ReplayUrlText, JoinsTargetsToTheCoreAddress) {
  const std::string core = "http://127.0.0.1:9374";
  struct Case {
    std::string target, url;
  };
  // A target starting with "#" gets a "/" before it, and an empty one gives the address plus "/".
  // A trimmed target with a lowercase http or https scheme is used whole. An uppercase scheme is
  // not recognised and is appended like a path.
  const Case cases[] = {
      {"/#/replay-session?standalone=1", "http://127.0.0.1:9374/#/replay-session?standalone=1"},
      {"#/a", "http://127.0.0.1:9374/#/a"},
      {"", "http://127.0.0.1:9374/"},
      {"  https://example.test/x  ", "https://example.test/x"},
      {"http://h/", "http://h/"},
      {"HTTP://h/", "http://127.0.0.1:9374/HTTP://h/"},
  };
  for (const auto& c : cases) EXPECT_EQ(replay_url_text(c.target, core), c.url) << c.target;
}

// Only letters, digits and -._~ pass unchanged. Every other byte, including each byte of a
// multibyte character, becomes %XX in uppercase hex.
TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
  EXPECT_EQ(percent_encode("a b/c"), "a%20b%2Fc");
  EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(percent_encode(""), "");
  EXPECT_EQ(percent_encode("imp_1734000000000000000"), "imp_1734000000000000000");
  EXPECT_EQ(percent_encode("-._~AZaz09"), "-._~AZaz09");
  EXPECT_EQ(percent_encode("&=?#%+"), "%26%3D%3F%23%25%2B");
}

TEST(JsonStringLiteral, EscapesQuoteBackslashAndControlsOnly) {
  EXPECT_EQ(json_string_literal("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(json_string_literal(std::string("\n\t\x01\x1f\0", 5)), R"("\n\t\u0001\u001f\u0000")");
  EXPECT_EQ(json_string_literal("/\xC3\xA9\x7F"), "\"/\xC3\xA9\x7F\"");
  EXPECT_EQ(json_string_literal("</script>"), "\"</script>\"");
}

// Only the invalid byte is replaced, and the bytes around it and valid sequences stay as they
// were.
TEST(Utf8Lossy, ReplacesInvalidSequences) {
  EXPECT_EQ(to_utf8_lossy("/tmp/a\xFF"
                          "b"),
            "/tmp/a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(to_utf8_lossy("ok\xC3\xA9"), "ok\xC3\xA9");
}

}  // namespace
}  // namespace norvale::shell
