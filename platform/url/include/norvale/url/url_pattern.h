// WHATWG URL Pattern Standard: compiling a pattern and matching parsed URLs.
// (Interface agreed with the shell configuration; the implementation may add members.)
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "norvale/common/result.h"
#include "norvale/url/url.h"

namespace norvale::url {

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search,
      hash, base_url;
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

  // True when every component of `url` matches. No allocation.
  bool matches(const Url& url) const;

  // The normalised component patterns (pattern strings), as the standard's getters give.
  std::string_view protocol() const;
  std::string_view username() const;
  std::string_view password() const;
  std::string_view hostname() const;
  std::string_view port() const;
  std::string_view pathname() const;
  std::string_view search() const;
  std::string_view hash() const;

  ~UrlPattern();
  UrlPattern(UrlPattern&&) noexcept;
  UrlPattern& operator=(UrlPattern&&) noexcept;
  UrlPattern(const UrlPattern&);
  UrlPattern& operator=(const UrlPattern&);

 private:
  struct Compiled;
  explicit UrlPattern(Compiled* compiled);
  Compiled* compiled_ = nullptr;
};

}  // namespace norvale::url
