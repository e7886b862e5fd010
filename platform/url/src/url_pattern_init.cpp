// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
#include <optional>

#include "norvale/url/url.h"
#include "url_parser.h"
#include "url_pattern_canonicalization.h"
#include "url_pattern_internal.h"

namespace norvale::url {
namespace {

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string
std::string process_base_url_string(std::string_view input, InitType type) {
  // For a URL init the base URL's component is used as it is; for a pattern init it is escaped, so
  // characters such as '*' or ':' in the base URL match literally instead of being read as pattern
  // syntax.
  if (type != InitType::kPattern) return std::string(input);
  return escape_pattern_string(input);
}

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_absolute_pathname(std::string_view input, InitType type) {
  // An empty pathname counts as relative, so it gets resolved against the base path.
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  // URL inits treat only a leading '/' as absolute. Pattern inits also accept "\/" (an escaped
  // slash) and "{/" (a group that opens with a slash), so "{/foo}?" counts as absolute.
  if (type == InitType::kUrl) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

}  // namespace

// Each component starts at `defaults`, is then replaced by the base URL's component, and finally
// by the init's explicit value. A base component is inherited only while no earlier component in
// the order protocol, hostname, port, pathname, search was given explicitly. So an init with only
// a pathname keeps the base protocol, hostname and port but not its search or hash. Any parse or
// canonicalization failure returns its error at once.
Result<UrlPatternInit> process_url_pattern_init(const UrlPatternInit& init, InitType type,
                                                const std::optional<std::string>& defaults) {
  UrlPatternInit result;
  result.protocol = result.username = result.password = result.hostname = result.port = result.pathname =
      result.search = result.hash = defaults;
  std::optional<Url> base_url;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    // An unparsable base URL fails the whole init, whatever else was given.
    if (!parsed) return Error{"invalid URL pattern base URL: " + parsed.error()};
    base_url = std::move(*parsed);
    const Url& base = *base_url;
    if (!init.protocol) result.protocol = process_base_url_string(base.scheme(), type);
    // Username and password are inherited only for URL inits; pattern inits leave them at
    // `defaults`. The password is also blocked by an explicit username.
    if (type != InitType::kPattern && !init.protocol && !init.hostname && !init.port && !init.username) {
      result.username = process_base_url_string(base.username(), type);
    }
    if (type != InitType::kPattern && !init.protocol && !init.hostname && !init.port && !init.username &&
        !init.password) {
      result.password = process_base_url_string(base.password(), type);
    }
    if (!init.protocol && !init.hostname) {
      result.hostname = process_base_url_string(base.hostname(), type);
    }
    if (!init.protocol && !init.hostname && !init.port) {
      result.port = process_base_url_string(base.port(), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
      result.pathname = process_base_url_string(base.pathname(), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
      // The base's search and hash include their leading '?' or '#' when present. That character
      // is dropped to match the form stored for explicit values, so "?a=1" becomes "a=1".
      std::string_view search = base.search();
      if (!search.empty()) search.remove_prefix(1);
      result.search = process_base_url_string(search, type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash) {
      std::string_view hash = base.hash();
      if (!hash.empty()) hash.remove_prefix(1);
      result.hash = process_base_url_string(hash, type);
    }
  }
  // From here on, explicit values are kept as pattern text for kPattern and canonicalized for
  // kUrl, where invalid input is an error.
  const bool pattern = type == InitType::kPattern;
  if (init.protocol) {
    // https://urlpattern.spec.whatwg.org/#process-protocol-for-init
    std::string_view stripped = *init.protocol;
    // Only one trailing ':' is removed, so "https:" and "https" give the same protocol.
    if (!stripped.empty() && stripped.back() == ':') stripped.remove_suffix(1);
    if (pattern) {
      result.protocol = std::string(stripped);
    } else {
      auto canonical = canonicalize_protocol(stripped);
      if (!canonical) return canonical.take_error();
      result.protocol = std::move(*canonical);
    }
  }
  if (init.username) {
    if (pattern) {
      result.username = init.username;
    } else {
      auto canonical = canonicalize_username(*init.username);
      if (!canonical) return canonical.take_error();
      result.username = std::move(*canonical);
    }
  }
  if (init.password) {
    if (pattern) {
      result.password = init.password;
    } else {
      auto canonical = canonicalize_password(*init.password);
      if (!canonical) return canonical.take_error();
      result.password = std::move(*canonical);
    }
  }
  // The protocol settled so far, whether explicit or inherited, is passed to the hostname and port
  // canonicalizers. It also picks the pathname rule below.
  std::optional<std::string_view> protocol;
  if (result.protocol) protocol = *result.protocol;
  if (init.hostname) {
    if (pattern) {
      result.hostname = init.hostname;
    } else {
      auto canonical = canonicalize_hostname_for(*init.hostname, protocol);
      if (!canonical) return canonical.take_error();
      result.hostname = std::move(*canonical);
    }
  }
  if (init.port) {
    if (pattern) {
      result.port = init.port;
    } else {
      auto canonical = canonicalize_port_for(*init.port, protocol);
      if (!canonical) return canonical.take_error();
      result.port = std::move(*canonical);
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname is joined to the base path up to and including its last '/'. With base
    // "/a/b/c" and pathname "d" the result is "/a/b/d". This is skipped for bases with an opaque
    // path and when the base path has no '/'.
    if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      std::string base_path = process_base_url_string(base_url->pathname(), type);
      std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    // https://urlpattern.spec.whatwg.org/#process-pathname-for-init
    if (pattern) {
      result.pathname = std::move(pathname);
    } else {
      // No protocol, an empty protocol or a special scheme selects hierarchical path
      // canonicalization; any other scheme selects the opaque-path form.
      auto canonical = (!protocol || protocol->empty() || is_special_scheme(*protocol))
                           ? canonicalize_pathname(pathname)
                           : canonicalize_opaque_pathname(pathname);
      if (!canonical) return canonical.take_error();
      result.pathname = std::move(*canonical);
    }
  }
  if (init.search) {
    std::string_view stripped = *init.search;
    if (!stripped.empty() && stripped.front() == '?') stripped.remove_prefix(1);
    if (pattern) {
      result.search = std::string(stripped);
    } else {
      auto canonical = canonicalize_search(stripped);
      if (!canonical) return canonical.take_error();
      result.search = std::move(*canonical);
    }
  }
  if (init.hash) {
    std::string_view stripped = *init.hash;
    // Only one leading '#' is removed, as for search.
    if (!stripped.empty() && stripped.front() == '#') stripped.remove_prefix(1);
    if (pattern) {
      result.hash = std::string(stripped);
    } else {
      auto canonical = canonicalize_hash(stripped);
      if (!canonical) return canonical.take_error();
      result.hash = std::move(*canonical);
    }
  }
  return result;
}

}  // namespace norvale::url
