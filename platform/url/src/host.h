// https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)
#pragma once

#include <string>
#include <string_view>

#include "norvale/common/result.h"

namespace norvale::url {

// https://url.spec.whatwg.org/#concept-host-parser
// Appends the serialised host to `out`; on failure `out` is left as it was.
Status parse_host(std::string_view input, bool is_opaque, std::string& out);

// https://url.spec.whatwg.org/#concept-domain-to-ascii (beStrict false)
Status domain_to_ascii(std::string_view domain, std::string& out);

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(unsigned char c);
// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain_code_point(unsigned char c);

}  // namespace norvale::url
