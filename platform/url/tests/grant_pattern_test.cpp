// The four remote grant patterns of the permission set, prepared the way the
// permission set prepares them, against page URLs an attacker might try.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "norvale/url/url.h"
#include "norvale/url/url_pattern.h"

namespace norvale::url {
namespace {

// What the permission set does before compiling a remote grant pattern.
UrlPattern compile_grant(std::string_view text) {
  UrlPatternInit init = UrlPattern::parse_constructor_string(text).value();
  if (!init.search || init.search->empty()) init.search = "*";
  if (!init.hash || init.hash->empty()) init.hash = "*";
  if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = "*";
  auto pattern = UrlPattern::compile(init);
  EXPECT_TRUE(pattern.ok()) << text;
  return std::move(pattern).value();
}

struct Grants {
  UrlPattern loopback = compile_grant("http://127.0.0.1:*");
  UrlPattern loopback_paths = compile_grant("http://127.0.0.1:*/*");
  UrlPattern localhost = compile_grant("http://localhost:*");
  UrlPattern localhost_paths = compile_grant("http://localhost:*/*");
};

enum Admitted { kNone, kLoopback, kLocalhost };

struct PageCase {
  const char* behaviour;
  const char* url;
  Admitted admitted;  // which pair of patterns admits the page
};

const PageCase kPages[] = {
    {"core page at the default address", "http://127.0.0.1:9374/", kLoopback},
    {"core page with path, query and fragment", "http://127.0.0.1:9374/a/b?x=1#/replay?y=2", kLoopback},
    {"default port", "http://127.0.0.1/", kLoopback},
    {"no path at all", "http://127.0.0.1:9374", kLoopback},
    {"localhost at another port", "http://localhost:5173/index.html?q#h", kLocalhost},
    {"scheme in capitals is normalised", "HTTP://127.0.0.1:9374/", kLoopback},
    {"host in capitals is normalised", "http://LOCALHOST:9374/", kLocalhost},
    {"userinfo before the real host is open", "http://u:p@127.0.0.1:9374/", kLoopback},
    {"userinfo that moves the host", "http://127.0.0.1:9374@evil.test/", kNone},
    {"localhost as userinfo", "http://localhost:9374@evil.test/", kNone},
    {"extra labels after the address", "http://127.0.0.1.evil.test/", kNone},
    {"extra labels after localhost", "http://localhost.evil.test/", kNone},
    {"labels before localhost", "http://evil.localhost/", kNone},
    {"trailing dot on the address normalises", "http://127.0.0.1./", kLoopback},
    {"trailing dot on localhost is another host", "http://localhost./", kNone},
    {"percent-encoded address", "http://%31%32%37.0.0.1:9374/", kLoopback},
    {"percent-encoded dot before more labels", "http://127.0.0.1%2eevil.test/", kNone},
    {"percent-encoded localhost", "http://%6Cocalhost/", kLocalhost},
    {"fullwidth localhost maps through IDNA",
     "http://\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83"
     "\xEF\xBD\x81\xEF\xBD\x8C\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x93\xEF\xBD\x94/",
     kLocalhost},
    {"Cyrillic o in localhost",
     "http://l\xD0\xBE"
     "calhost/",
     kNone},
    {"fullwidth digits map to the address", "http://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1/", kLoopback},
    {"backslashes act as slashes", "http:\\\\127.0.0.1:9374\\a", kLoopback},
    {"backslash ends the authority", "http://evil.test\\@127.0.0.1/", kNone},
    {"fragment ends the authority", "http://evil.test#@127.0.0.1/", kNone},
    {"query ends the authority", "http://evil.test?@127.0.0.1/", kNone},
    {"hexadecimal address", "http://0x7f.1/", kLoopback},
    {"decimal address", "http://2130706433/", kLoopback},
    {"short address", "http://127.1/", kLoopback},
    {"octal address", "http://0177.0.0.01/", kLoopback},
    {"another loopback address", "http://127.0.0.2/", kNone},
    {"IPv6 loopback", "http://[::1]:9374/", kNone},
    {"IPv4-mapped IPv6 loopback", "http://[::ffff:127.0.0.1]/", kNone},
    {"HTTPS", "https://127.0.0.1:9374/", kNone},
    {"WebSocket", "ws://127.0.0.1:9374/", kNone},
    {"file", "file:///etc/passwd", kNone},
    {"blob of a core page", "blob:http://127.0.0.1:9374/x", kNone},
    {"opaque non-special URL", "javascript:alert(1)//http://127.0.0.1:9374/", kNone},
    {"non-special scheme with the same host", "norvale://127.0.0.1:9374/", kNone},
    {"port that is not a number fails to parse", "http://127.0.0.1:9374%40evil.test/", kNone},
    {"space in the host fails to parse", "http://127.0.0.1 .evil.test/", kNone},
};

TEST(GrantPatterns, AdversarialPageUrls) {
  const Grants grants;
  for (const PageCase& page : kPages) {
    SCOPED_TRACE(std::string(page.behaviour) + ": " + page.url);
    auto url = Url::parse(page.url);
    const bool loopback = page.admitted == kLoopback, localhost = page.admitted == kLocalhost;
    if (!url) {
      EXPECT_EQ(page.admitted, kNone) << "does not parse: " << url.error();
      continue;
    }
    EXPECT_EQ(grants.loopback.matches(*url), loopback) << url->href();
    EXPECT_EQ(grants.loopback_paths.matches(*url), loopback) << url->href();
    EXPECT_EQ(grants.localhost.matches(*url), localhost) << url->href();
    EXPECT_EQ(grants.localhost_paths.matches(*url), localhost) << url->href();
  }
}

TEST(GrantPatterns, WithAndWithoutPathAdmitTheSameUrls) {
  const Grants grants;
  const char* urls[] = {"http://127.0.0.1/",        "http://127.0.0.1:1/",
                        "http://127.0.0.1:65535/x", "http://127.0.0.1:9374/a/b/c?d#e",
                        "http://127.0.0.1:9374?q",  "http://127.0.0.1:9374#f",
                        "http://127.0.0.1//",       "http://localhost/",
                        "http://localhost:9374/x/", "https://127.0.0.1/"};
  for (const char* text : urls) {
    auto url = Url::parse(text).value();
    EXPECT_EQ(grants.loopback.matches(url), grants.loopback_paths.matches(url)) << text;
    EXPECT_EQ(grants.localhost.matches(url), grants.localhost_paths.matches(url)) << text;
  }
}

TEST(GrantPatterns, PreparedComponents) {
  const Grants grants;
  EXPECT_EQ(grants.loopback.protocol(), "http");
  EXPECT_EQ(grants.loopback.hostname(), "127.0.0.1");
  EXPECT_EQ(grants.loopback.port(), "*");
  EXPECT_EQ(grants.loopback.pathname(), "*");
  EXPECT_EQ(grants.loopback_paths.pathname(), "/*");
  EXPECT_EQ(grants.loopback.search(), "*");
  EXPECT_EQ(grants.loopback.hash(), "*");
  EXPECT_EQ(grants.loopback.username(), "*");
  EXPECT_EQ(grants.localhost.hostname(), "localhost");
}

}  // namespace
}  // namespace norvale::url
