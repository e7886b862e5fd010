// WHATWG URL Standard: the URL record, the basic URL parser and serialisation.
// (Interface agreed with the shell configuration; the implementation may add members.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "norvale/common/result.h"

namespace norvale::url {

// A parsed URL. The serialisation (href) is kept in one buffer; the component
// getters return views into it, so a component costs no allocation of its own.
class Url {
 public:
  // https://url.spec.whatwg.org/#concept-basic-url-parser (no state override).
  // Failures carry the messages listed in url_error.h.
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  std::string_view href() const;
  std::string_view protocol() const;  // with the trailing ":"
  std::string_view username() const;
  std::string_view password() const;
  std::string_view host() const;      // hostname plus ":port" when a port is set
  std::string_view hostname() const;  // IPv6 addresses keep their brackets
  std::string_view port() const;      // "" when absent or default
  std::string_view pathname() const;
  std::string_view search() const;  // "" or "?..."
  std::string_view hash() const;    // "" or "#..."
  std::string origin() const;       // ASCII serialisation; "null" for opaque origins

  std::string_view scheme() const;  // without ":"
  bool has_host() const;            // host is not null (may be the empty host)
  bool has_opaque_path() const;     // "cannot-be-a-base" URLs
  std::optional<std::uint16_t> port_number() const;
  // http, https, ws, wss, ftp and file.
  bool is_special() const { return scheme_type_ != SchemeType::kOther; }
  bool has_credentials() const;
  // Test-only equality of the serialisations.
  bool operator==(const Url& other) const { return href() == other.href(); }

 private:
  friend class UrlBuilder;
  enum class SchemeType : std::uint8_t { kOther, kHttp, kHttps, kWs, kWss, kFtp, kFile };

  std::uint32_t path_end() const;

  std::string href_;
  // Offsets into href_, filled by the parser. scheme_end_ is the index of the ":".
  // With a host: "//" follows, the username runs to username_end_ (":" + password
  // and "@" follow when there are credentials), the host is [host_start_, host_end_),
  // and ":" + port digits run up to path_start_. query_start_ and fragment_start_
  // point at the "?" and "#" when has_query_ / has_fragment_.
  std::uint32_t scheme_end_ = 0, username_end_ = 0, host_start_ = 0, host_end_ = 0, path_start_ = 0,
                query_start_ = 0, fragment_start_ = 0;
  std::optional<std::uint16_t> port_;
  SchemeType scheme_type_ = SchemeType::kOther;
  bool has_host_ = false;
  bool opaque_path_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
};

}  // namespace norvale::url
