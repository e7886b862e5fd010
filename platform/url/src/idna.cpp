// https://url.spec.whatwg.org/#idna (domain to ASCII, through ICU's UTS #46 implementation)
#include <unicode/uidna.h>

#include "host.h"
#include "norvale/url/url_error.h"

namespace norvale::url {
namespace {

// CheckBidi and CheckJoiners on, nontransitional processing, UseSTD3ASCIIRules off.
const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

// CheckHyphens and VerifyDnsLength are off, so these findings are not failures.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

Status domain_to_ascii(std::string_view domain, std::string& out) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    // An ASCII domain is only lowercased: its "xn--" labels are not decoded or
    // validated (browsers agree, and the URL conformance data expects it).
    if (domain.empty()) return Error{error::kIdnaError};
    const std::size_t start = out.size();
    out.append(domain);
    for (std::size_t i = start; i < out.size(); ++i) {
      if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 32);
    }
    return {};
  }
  const UIDNA* idna = uts46();
  if (!idna || domain.size() > 0x7fffffff) return Error{error::kIdnaError};
  const std::size_t start = out.size();
  std::size_t capacity = domain.size() * 4 + 64;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(start + capacity);
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data() + start,
                               static_cast<int32_t>(capacity), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      capacity = static_cast<std::size_t>(length) + 1;
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0 || length == 0) {
      out.resize(start);
      return Error{error::kIdnaError};
    }
    out.resize(start + static_cast<std::size_t>(length));
    return {};
  }
  out.resize(start);
  return Error{error::kIdnaError};
}

}  // namespace norvale::url
