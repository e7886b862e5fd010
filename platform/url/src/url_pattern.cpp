// https://urlpattern.spec.whatwg.org/#urlpattern-class (create, match, getters)
#include <array>
#include <memory>

#include "norvale/url/url_pattern.h"
#include "url_parser.h"
#include "url_pattern_canonicalization.h"
#include "url_pattern_internal.h"

namespace norvale::url {
namespace {

// The six special schemes of the URL Standard. protocol_component_matches_special_scheme returns
// true as soon as a compiled protocol pattern matches any one of them, so the default pattern "*"
// counts as special.
constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp", "file", "http", "https", "ws", "wss"};

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
  // A hostname pattern counts as IPv6 when it starts with a literal "[", or with "[" right after a
  // "{" group opener or a "\" escape, as in "{[" or "\[". A single character, even "[", returns
  // false because of the length check.
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// Returns nullopt when the component does not match. Otherwise each capture is paired with the
// name at the same index in group_name_list, so the two lists must line up index for index.
std::optional<UrlPatternComponentResult> component_result(const Component& component,
                                                          std::string_view input) {
  auto groups = component.exec(input);
  if (!groups) return std::nullopt;
  UrlPatternComponentResult result;
  result.input = std::string(input);
  for (std::size_t i = 0; i < groups->size(); ++i) {
    result.groups.emplace_back(component.group_name_list[i], std::move((*groups)[i]));
  }
  return result;
}

// The views point into the Url or into the processed init they were built from, so an Inputs must
// not outlive that source.
struct Inputs {
  std::string_view protocol, username, password, hostname, port, pathname, search, hash;
};

Inputs inputs_of(const Url& url) {
  // strip drops the first character of a non-empty search or hash, so "?a=1" becomes "a=1", and an
  // empty value stays empty. The pattern components are matched against the text after that
  // leading character.
  auto strip = [](std::string_view s) { return s.empty() ? s : s.substr(1); };
  return Inputs{url.scheme(), url.username(), url.password(),      url.hostname(),
                url.port(),   url.pathname(), strip(url.search()), strip(url.hash())};
}

std::optional<UrlPatternResult> exec_inputs(const UrlPattern::Compiled& c, const Inputs& in) {
  UrlPatternResult result;
  // Each row ties a compiled component to its input and to the result slot it fills, so the loop
  // below can treat all eight the same way.
  const std::pair<const Component*, std::pair<std::string_view, UrlPatternComponentResult*>> rows[] = {
      {&c.protocol, {in.protocol, &result.protocol}},
      {&c.username, {in.username, &result.username}},
      {&c.password, {in.password, &result.password}},
      {&c.hostname, {in.hostname, &result.hostname}},
      {&c.port, {in.port, &result.port}},
      {&c.pathname, {in.pathname, &result.pathname}},
      {&c.search, {in.search, &result.search}},
      {&c.hash, {in.hash, &result.hash}}};
  for (const auto& [component, target] : rows) {
    auto matched = component_result(*component, target.first);
    // The first component that fails to match ends the whole exec with nullopt, so a partly filled
    // result is never returned.
    if (!matched) return std::nullopt;
    *target.second = std::move(*matched);
  }
  return result;
}

}  // namespace

bool protocol_component_matches_special_scheme(const Component& protocol) {
  for (std::string_view scheme : kSpecialSchemes) {
    if (protocol.matches(scheme)) return true;
  }
  return false;
}

// Takes ownership of the heap object; the destructor deletes it.
UrlPattern::UrlPattern(Compiled* compiled) : compiled_(compiled) {}
UrlPattern::~UrlPattern() { delete compiled_; }
UrlPattern::UrlPattern(UrlPattern&& other) noexcept : compiled_(other.compiled_) {
  // The moved-from pattern is left with a null compiled_, and matches and exec on it then report
  // no match.
  other.compiled_ = nullptr;
}
UrlPattern& UrlPattern::operator=(UrlPattern&& other) noexcept {
  if (this != &other) {
    delete compiled_;
    compiled_ = other.compiled_;
    other.compiled_ = nullptr;
  }
  return *this;
}
UrlPattern::UrlPattern(const UrlPattern& other)
    : compiled_(other.compiled_ ? new Compiled(*other.compiled_) : nullptr) {}
UrlPattern& UrlPattern::operator=(const UrlPattern& other) {
  if (this != &other) {
    // The copy is built before the old object is deleted, so an exception from new leaves this
    // pattern unchanged.
    Compiled* copy = other.compiled_ ? new Compiled(*other.compiled_) : nullptr;
    delete compiled_;
    compiled_ = copy;
  }
  return *this;
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init) {
  return compile(init, UrlPatternOptions{});
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string,
                                       std::optional<std::string_view> base_url) {
  return compile(constructor_string, base_url, UrlPatternOptions{});
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string,
                                       std::optional<std::string_view> base_url,
                                       const UrlPatternOptions& options) {
  auto init = parse_constructor_string(constructor_string);
  if (!init) return init.take_error();
  // A string with no protocol part, such as "/books/:id", is rejected here unless a base URL is
  // given.
  if (!base_url && !init->protocol) {
    return Error{"invalid URL pattern: a relative pattern needs a base URL"};
  }
  // The base URL goes into init->base_url and is used by the init processing in the compile
  // overload below.
  if (base_url) init->base_url = std::string(*base_url);
  return compile(*init, options);
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create
Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init, const UrlPatternOptions& options) {
  auto processed = process_url_pattern_init(init, InitType::kPattern, std::nullopt);
  if (!processed) return processed.take_error();
  UrlPatternInit& p = *processed;
  for (std::optional<std::string>* field :
       {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash}) {
    // Any component still missing after processing matches everything.
    if (!*field) *field = "*";
  }
  // With protocol "https" and port "443", the port becomes "", so the pattern matches URLs whose
  // port is omitted.
  if (is_special_scheme(*p.protocol) && *p.port == std::to_string(default_port(*p.protocol))) {
    p.port = "";
  }
  auto compiled = std::make_unique<Compiled>();
  const PatternOptions defaults = PatternOptions::default_options();
  // compile_into builds one component with its canonicalization callback and moves it into place.
  // Any failure is returned at once, and the unique_ptr frees the half-built Compiled.
  auto compile_into = [](Component& target, const std::string& input, EncodingCallback callback,
                         const PatternOptions& component_options) -> Status {
    auto component = Component::compile(input, callback, component_options);
    if (!component) return component.take_error();
    target = std::move(*component);
    return {};
  };
  if (Status s = compile_into(compiled->protocol, *p.protocol, canonicalize_protocol, defaults); !s) {
    return s.take_error();
  }
  if (Status s = compile_into(compiled->username, *p.username, canonicalize_username, defaults); !s) {
    return s.take_error();
  }
  if (Status s = compile_into(compiled->password, *p.password, canonicalize_password, defaults); !s) {
    return s.take_error();
  }
  // A hostname pattern that starts with a bracket uses the IPv6 callback, which accepts only hex
  // digits, brackets and colons; all other hostnames use the regular host canonicalization.
  if (Status s = compile_into(compiled->hostname, *p.hostname,
                              hostname_pattern_is_an_ipv6_address(*p.hostname) ? canonicalize_ipv6_hostname
                                                                               : canonicalize_hostname,
                              PatternOptions::hostname_options());
      !s) {
    return s.take_error();
  }
  if (Status s = compile_into(compiled->port, *p.port, canonicalize_port, defaults); !s) {
    return s.take_error();
  }
  // ignore_case applies only to pathname, search and hash. The earlier components were compiled
  // with the default options.
  PatternOptions compile_options = defaults;
  compile_options.ignore_case = options.ignore_case;
  // If the protocol pattern can match a special scheme, the pathname is compiled with pathname
  // options and canonicalized as a hierarchical path. Otherwise it is treated as an opaque path.
  if (protocol_component_matches_special_scheme(compiled->protocol)) {
    PatternOptions path_options = PatternOptions::pathname_options();
    path_options.ignore_case = options.ignore_case;
    if (Status s = compile_into(compiled->pathname, *p.pathname, canonicalize_pathname, path_options); !s) {
      return s.take_error();
    }
  } else if (Status s =
                 compile_into(compiled->pathname, *p.pathname, canonicalize_opaque_pathname, compile_options);
             !s) {
    return s.take_error();
  }
  if (Status s = compile_into(compiled->search, *p.search, canonicalize_search, compile_options); !s) {
    return s.take_error();
  }
  if (Status s = compile_into(compiled->hash, *p.hash, canonicalize_hash, compile_options); !s) {
    return s.take_error();
  }
  // release hands ownership of the compiled components to the new UrlPattern.
  return UrlPattern(compiled.release());
}

bool UrlPattern::matches(const Url& url) const {
  if (!compiled_) return false;
  const Compiled& c = *compiled_;
  const Inputs in = inputs_of(url);
  // Tests the same eight components as exec, but collects no groups, and && stops at the first
  // mismatch.
  return c.protocol.matches(in.protocol) && c.hostname.matches(in.hostname) && c.port.matches(in.port) &&
         c.pathname.matches(in.pathname) && c.username.matches(in.username) &&
         c.password.matches(in.password) && c.search.matches(in.search) && c.hash.matches(in.hash);
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  if (!compiled_) return std::nullopt;
  return exec_inputs(*compiled_, inputs_of(url));
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInit& input) const {
  if (!compiled_) return std::optional<UrlPatternResult>();
  // The input is processed as a URL, with an empty string as its base. The result is an error for
  // invalid input and nullopt for no match.
  auto processed = process_url_pattern_init(input, InitType::kUrl, std::string());
  if (!processed) return processed.take_error();
  const UrlPatternInit& p = *processed;
  // These dereferences rely on kUrl processing having filled all eight fields.
  return exec_inputs(*compiled_, Inputs{*p.protocol, *p.username, *p.password, *p.hostname, *p.port,
                                        *p.pathname, *p.search, *p.hash});
}

// Each getter reads compiled_ without a null check, so it needs a pattern that has not been moved
// from.
std::string_view UrlPattern::protocol() const { return compiled_->protocol.pattern_string; }
std::string_view UrlPattern::username() const { return compiled_->username.pattern_string; }
std::string_view UrlPattern::password() const { return compiled_->password.pattern_string; }
std::string_view UrlPattern::hostname() const { return compiled_->hostname.pattern_string; }
std::string_view UrlPattern::port() const { return compiled_->port.pattern_string; }
std::string_view UrlPattern::pathname() const { return compiled_->pathname.pattern_string; }
std::string_view UrlPattern::search() const { return compiled_->search.pattern_string; }
std::string_view UrlPattern::hash() const { return compiled_->hash.pattern_string; }

}  // namespace norvale::url
