// https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "norvale/common/result.h"

namespace norvale::url {

// Each callback takes one component's value and returns its canonical form or an error.
// Component::compile receives one of these as its EncodingCallback.
Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
Result<std::string> canonicalize_hostname(std::string_view value);
// An absent or empty protocol is treated as special. A "file" protocol turns "localhost" into "".
Result<std::string> canonicalize_hostname_for(std::string_view value,
                                              std::optional<std::string_view> protocol);
// Rejects any character other than hex digits, brackets and colons, and lowercases ASCII letters.
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
Result<std::string> canonicalize_port(std::string_view value);
// Rejects values above 65535 or without a leading digit. Returns "" when the number equals the
// protocol's default port.
Result<std::string> canonicalize_port_for(std::string_view value, std::optional<std::string_view> protocol);
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

}  // namespace norvale::url
