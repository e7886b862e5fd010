// https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks
//
// The standard runs the basic URL parser with a state override on a dummy URL;
// these are those runs, reduced to the state each one enters. Without a protocol
// a hostname is parsed as a special URL's host and a port keeps its digits.
#include "url_pattern_canonicalization.h"

#include "host.h"
#include "norvale/url/url.h"
#include "percent_encoding.h"
#include "url_parser.h"

namespace norvale::url {
namespace {

// The basic URL parser drops ASCII tabs and newlines even with a state override.
std::string remove_tabs_and_newlines(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

Error invalid(std::string_view component, std::string_view value) {
  return Error{"invalid URL pattern " + std::string(component) + ": " + std::string(value)};
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = Url::parse(std::string(value) + "://dummy.invalid/");
  if (!parsed) return invalid("protocol", value);
  return std::string(parsed->scheme());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
Result<std::string> canonicalize_username(std::string_view value) {
  std::string out;
  percent_encode_append(out, value, kUserinfoSet);
  return out;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
Result<std::string> canonicalize_password(std::string_view value) { return canonicalize_username(value); }

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
Result<std::string> canonicalize_hostname_for(std::string_view value,
                                              std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  const bool special = !protocol || protocol->empty() || is_special_scheme(*protocol);
  std::string input = remove_tabs_and_newlines(value);
  // The hostname state stops at the start of a path, query or fragment, and the
  // rest is ignored; a port cannot be given here.
  bool inside_brackets = false;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == ':' && !inside_brackets) return invalid("hostname", value);
    if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
      input.resize(i);
      break;
    }
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  if (input.empty()) {
    if (special) return invalid("hostname", value);
    return std::string();
  }
  std::string out;
  if (Status s = parse_host(input, !special, out); !s) return invalid("hostname", value);
  if (protocol && *protocol == "file" && out == "localhost") out.clear();
  return out;
}

Result<std::string> canonicalize_hostname(std::string_view value) {
  return canonicalize_hostname_for(value, std::nullopt);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    if (hex_value(c) < 0 && c != '[' && c != ']' && c != ':') return invalid("hostname", value);
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
Result<std::string> canonicalize_port_for(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  const std::string input = remove_tabs_and_newlines(value);
  std::size_t end = 0;
  std::uint32_t number = 0;
  while (end < input.size() && input[end] >= '0' && input[end] <= '9') {
    number = number * 10 + static_cast<std::uint32_t>(input[end] - '0');
    if (number > 65535) return invalid("port", value);
    ++end;
  }
  if (end == 0) return invalid("port", value);
  // Without a protocol there is no default port to drop.
  if (protocol && static_cast<int>(number) == default_port(*protocol)) {
    return std::string();
  }
  return std::to_string(number);
}

Result<std::string> canonicalize_port(std::string_view value) {
  return canonicalize_port_for(value, std::nullopt);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value[0] == '/';
  std::string modified = leading_slash ? "" : "/-";
  modified += remove_tabs_and_newlines(value);
  std::string result;
  parse_path_with_override(modified, true, result);
  if (!leading_slash) result.erase(0, 2);
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  std::string out;
  percent_encode_append(out, remove_tabs_and_newlines(value), kC0ControlSet);
  return out;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
Result<std::string> canonicalize_search(std::string_view value) {
  std::string out;
  percent_encode_append(out, remove_tabs_and_newlines(value), kSpecialQuerySet);
  return out;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
Result<std::string> canonicalize_hash(std::string_view value) {
  std::string out;
  percent_encode_append(out, remove_tabs_and_newlines(value), kFragmentSet);
  return out;
}

}  // namespace norvale::url
