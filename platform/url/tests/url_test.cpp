// Url::parse beyond the conformance data: the failure messages pages receive, and
// the component layout of the href buffer.
#include <gtest/gtest.h>

#include <string>

#include "norvale/url/url.h"
#include "norvale/url/url_error.h"
#include "norvale/common/unicode.h"

namespace norvale::url {
namespace {

struct FailureCase {
  const char* input;
  const char* base;
  const char* message;
};

TEST(UrlParse, FailuresCarryTheMessageOfTheirKind) {
  const FailureCase cases[] = {
      {"127.0.0.1:9374", nullptr, "relative URL without a base"},
      {"/index.html", nullptr, "relative URL without a base"},
      {"", nullptr, "relative URL without a base"},
      {"http://:9374", nullptr, "empty host"},
      {"http://", nullptr, "empty host"},
      {"http://user@/", nullptr, "empty host"},
      {"http://127.0.0.1:abc", nullptr, "invalid port number"},
      {"http://127.0.0.1:99999/", nullptr, "invalid port number"},
      {"http://127.0.0.1:9374%40evil.test/", nullptr, "invalid port number"},
      {"http://1.2.3.999/", nullptr, "invalid IPv4 address"},
      {"http://0x100000000/", nullptr, "invalid IPv4 address"},
      {"http://1.2.3.4.5/", nullptr, "invalid IPv4 address"},
      {"http://[::1/", nullptr, "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, "invalid IPv6 address"},
      {"http://[::1.2.3.256]/", nullptr, "invalid IPv6 address"},
      {"http://a<b/", nullptr, "invalid domain character"},
      {"http://ex%25ample/", nullptr, "invalid domain character"},
      {"http://127.0.0.1%00/", nullptr, "invalid domain character"},
      {"sc://a b/", nullptr, "invalid domain character"},
      {"http://\xE2\x80\x8D.example/", nullptr, "invalid international domain name"},
      {"http://xn--a.\xC3\x9F/", nullptr, "invalid international domain name"},
      {"x", "mailto:someone@example.test", "relative URL with a cannot-be-a-base base"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.input);
    std::optional<Url> base;
    if (c.base) base = Url::parse(c.base).value();
    auto url = Url::parse(c.input, base ? &*base : nullptr);
    ASSERT_FALSE(url.ok()) << url->href();
    EXPECT_EQ(url.error(), c.message);
  }
}

TEST(UrlParse, MessageConstantsAreTheTextsPagesReceive) {
  EXPECT_STREQ(error::kSetHostOnCannotBeABaseUrl,
               "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set");
  EXPECT_STREQ(error::kOverflow, "URLs more than 4 GB are not supported");
}

TEST(UrlParse, CoreAddressesParse) {
  struct Case {
    const char* input;
    const char* href;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9374", "http://127.0.0.1:9374/"},
      {"http://127.0.0.1:80", "http://127.0.0.1/"},
      {"http://localhost:9374/#/replay-session?standalone=1",
       "http://localhost:9374/#/replay-session?standalone=1"},
      {"  http://127.0.0.1:9374/a b?c d#e f \n", "http://127.0.0.1:9374/a%20b?c%20d#e%20f"},
  };
  for (const Case& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
    EXPECT_EQ(url->href(), c.href);
  }
}

TEST(UrlParse, ComponentsAreViewsIntoOneBuffer) {
  auto url = Url::parse("https://user:pa%20ss@Example.COM:8443/a/./b/../c?q=1#frag").value();
  EXPECT_EQ(url.href(), "https://user:pa%20ss@example.com:8443/a/c?q=1#frag");
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.username(), "user");
  EXPECT_EQ(url.password(), "pa%20ss");
  EXPECT_EQ(url.host(), "example.com:8443");
  EXPECT_EQ(url.hostname(), "example.com");
  EXPECT_EQ(url.port(), "8443");
  EXPECT_EQ(url.port_number(), 8443);
  EXPECT_EQ(url.pathname(), "/a/c");
  EXPECT_EQ(url.search(), "?q=1");
  EXPECT_EQ(url.hash(), "#frag");
  EXPECT_EQ(url.origin(), "https://example.com:8443");
  EXPECT_TRUE(url.has_credentials());
  EXPECT_TRUE(url.is_special());
  const char* begin = url.href().data();
  const char* end = begin + url.href().size();
  for (std::string_view part : {url.protocol(), url.username(), url.password(), url.host(), url.pathname(),
                                url.search(), url.hash()}) {
    EXPECT_TRUE(part.data() >= begin && part.data() + part.size() <= end);
  }
}

TEST(UrlParse, OpaquePathsAndNullHosts) {
  auto mailto = Url::parse("mailto:someone@example.test").value();
  EXPECT_TRUE(mailto.has_opaque_path());
  EXPECT_FALSE(mailto.has_host());
  EXPECT_EQ(mailto.origin(), "null");
  auto fragment_only = Url::parse("#x", &mailto).value();
  EXPECT_EQ(fragment_only.href(), "mailto:someone@example.test#x");
  auto empty_host = Url::parse("sc:///x").value();
  EXPECT_TRUE(empty_host.has_host());
  EXPECT_EQ(empty_host.hostname(), "");
}

// Input that is not UTF-8 (an environment variable, a path) is repaired as a
// browser decodes bytes into the string it parses: one U+FFFD for each
// maximal ill-formed subsequence, the rule of norvale/common/unicode.h.
TEST(UrlParse, BytesThatAreNotUtf8BecomeWhatTheCommonRuleMakesOfThem) {
  for (const std::string bad : {"\xE2\x82", "\xF0\x9F\x98", "\xFF", "\xC0\xAF", "\xED\xA0\x80"}) {
    auto url = Url::parse("http://h/p" + bad + "q?s" + bad + "#f" + bad);
    auto fixed = Url::parse("http://h/p" + to_utf8_lossy(bad) + "q?s" + to_utf8_lossy(bad) + "#f" +
                            to_utf8_lossy(bad));
    ASSERT_TRUE(url && fixed) << bad;
    EXPECT_EQ(url->href(), fixed->href());
  }
  auto cut = Url::parse("http://h/\xE2\x82");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->pathname(), "/%EF%BF%BD");
}

}  // namespace
}  // namespace norvale::url
