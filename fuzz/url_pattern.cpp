// The URL pattern compiler and matcher.
//
// Input: "<pattern>\n<url>[\n<base>]" — the pattern as a constructor string
// (with the base URL when one is given), then matched against the URL. The
// first byte's low bit turns on ignore_case.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "norvale/url/url.h"
#include "norvale/url/url_pattern.h"

using norvale::url::Url;
using norvale::url::UrlPattern;
using norvale::url::UrlPatternOptions;

namespace {

std::string_view take_line(std::string_view& rest) {
  const std::size_t newline = rest.find('\n');
  const std::string_view line = rest.substr(0, newline);
  rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const UrlPatternOptions options{.ignore_case = (data[0] & 1) != 0};
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view pattern_text = take_line(rest);
  const std::string_view url_text = take_line(rest);
  const bool has_base = !rest.empty();
  const std::optional<std::string_view> base =
      has_base ? std::optional<std::string_view>(rest) : std::nullopt;

  (void)UrlPattern::parse_constructor_string(pattern_text);
  auto pattern = UrlPattern::compile(pattern_text, base, options);
  if (!pattern) return 0;

  // A compiled pattern's normalised components compile again.
  norvale::url::UrlPatternInit init;
  init.protocol = std::string(pattern->protocol());
  init.username = std::string(pattern->username());
  init.password = std::string(pattern->password());
  init.hostname = std::string(pattern->hostname());
  init.port = std::string(pattern->port());
  init.pathname = std::string(pattern->pathname());
  init.search = std::string(pattern->search());
  init.hash = std::string(pattern->hash());
  if (!UrlPattern::compile(init, options)) std::abort();

  auto url = Url::parse(url_text);
  if (!url) return 0;
  // matches() is exec() without the groups: both must agree.
  const bool matched = pattern->matches(*url);
  if (matched != pattern->exec(*url).has_value()) std::abort();
  return 0;
}
