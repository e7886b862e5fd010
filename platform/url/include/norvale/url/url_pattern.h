// WHATWG URL Pattern Standard: compiling a pattern and matching parsed URLs.
// (Interface agreed with the shell configuration; the implementation may add members.)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "norvale/common/result.h"
#include "norvale/url/url.h"

namespace norvale::url {

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash, base_url;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternoptions
struct UrlPatternOptions {
  bool ignore_case = false;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterncomponentresult
struct UrlPatternComponentResult {
  std::string input;
  // Group names in pattern order; a group that took no part in the match has no value.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternresult
struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

class UrlPattern {
 public:
  // Parses a constructor string into its init
  // (https://urlpattern.spec.whatwg.org/#parse-a-constructor-string), without compiling.
  static Result<UrlPatternInit> parse_constructor_string(std::string_view input);

  // Compiles an init (https://urlpattern.spec.whatwg.org/#create); components not
  // given default as the standard says. Custom regular-expression groups "(...)"
  // are refused with an error.
  static Result<UrlPattern> compile(const UrlPatternInit& init);
  static Result<UrlPattern> compile(std::string_view constructor_string,
                                    std::optional<std::string_view> base_url = std::nullopt);

  static Result<UrlPattern> compile(const UrlPatternInit& init, const UrlPatternOptions& options);
  static Result<UrlPattern> compile(std::string_view constructor_string,
                                    std::optional<std::string_view> base_url,
                                    const UrlPatternOptions& options);

  // True when every component of `url` matches. No allocation.
  bool matches(const Url& url) const;

  // https://urlpattern.spec.whatwg.org/#url-pattern-match, with the groups.
  std::optional<UrlPatternResult> exec(const Url& url) const;
  // The same for an init of components, processed as a URL; an error when the
  // init cannot be processed (it would throw in a browser).
  Result<std::optional<UrlPatternResult>> exec(const UrlPatternInit& input) const;

  // The normalised component patterns (pattern strings), as the standard's getters give.
  std::string_view protocol() const;
  std::string_view username() const;
  std::string_view password() const;
  std::string_view hostname() const;
  std::string_view port() const;
  std::string_view pathname() const;
  std::string_view search() const;
  std::string_view hash() const;

  // The compiled components; opaque outside the URL Pattern layer.
  struct Compiled;

  ~UrlPattern();
  UrlPattern(UrlPattern&&) noexcept;
  UrlPattern& operator=(UrlPattern&&) noexcept;
  UrlPattern(const UrlPattern&);
  UrlPattern& operator=(const UrlPattern&);

 private:
  explicit UrlPattern(Compiled* compiled);
  Compiled* compiled_ = nullptr;
};

}  // namespace norvale::url
