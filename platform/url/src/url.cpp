// https://url.spec.whatwg.org/#api (component getters) and #origin
#include <string>

#include "norvale/url/url.h"

namespace norvale::url {

// The path ends at the '?' or '#' that starts the next component, or at the end of href.
std::uint32_t Url::path_end() const {
  if (has_query_) return query_start_;
  if (has_fragment_) return fragment_start_;
  return static_cast<std::uint32_t>(href_.size());
}

std::string_view Url::href() const { return href_; }

std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }

// Unlike scheme(), protocol() keeps the trailing ':'.
std::string_view Url::protocol() const { return std::string_view(href_).substr(0, scheme_end_ + 1); }

std::string_view Url::username() const {
  if (!has_host_) return {};
  // scheme_end_ + 3 skips the ':' and "//" before the userinfo.
  return std::string_view(href_).substr(scheme_end_ + 3, username_end_ - scheme_end_ - 3);
}

// With no credentials the host starts right after "//".
bool Url::has_credentials() const { return has_host_ && host_start_ != scheme_end_ + 3; }

std::string_view Url::password() const {
  if (!has_credentials() || href_[username_end_] != ':') return {};
  return std::string_view(href_).substr(username_end_ + 1, host_start_ - username_end_ - 2);
}

std::string_view Url::host() const {
  if (!has_host_) return {};
  return std::string_view(href_).substr(host_start_, path_start_ - host_start_);
}

std::string_view Url::hostname() const {
  if (!has_host_) return {};
  return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
}

std::string_view Url::port() const {
  if (!port_) return {};
  // port_ is set only for a port written in href; its digits follow the ':' after the hostname.
  return std::string_view(href_).substr(host_end_ + 1, path_start_ - host_end_ - 1);
}

std::optional<std::uint16_t> Url::port_number() const { return port_; }

std::string_view Url::pathname() const {
  return std::string_view(href_).substr(path_start_, path_end() - path_start_);
}

std::string_view Url::search() const {
  if (!has_query_) return {};
  std::uint32_t end = has_fragment_ ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
  // A bare "?" reads as an empty search, as the API getter returns.
  if (end - query_start_ <= 1) return {};
  return std::string_view(href_).substr(query_start_, end - query_start_);
}

std::string_view Url::hash() const {
  if (!has_fragment_ || href_.size() - fragment_start_ <= 1) return {};
  return std::string_view(href_).substr(fragment_start_);
}

bool Url::has_host() const { return has_host_; }
bool Url::has_opaque_path() const { return opaque_path_; }

// https://url.spec.whatwg.org/#concept-url-origin
std::string Url::origin() const {
  switch (scheme_type_) {
    case SchemeType::kHttp:
    case SchemeType::kHttps:
    case SchemeType::kWs:
    case SchemeType::kWss:
    case SchemeType::kFtp: {
      std::string out(protocol());
      out += "//";
      out += host();
      return out;
    }
    case SchemeType::kFile: return "null";
    case SchemeType::kOther: break;
  }
  // A blob URL takes the origin of the URL in its path, but only when that is http or https.
  if (scheme() == "blob") {
    auto inner = Url::parse(pathname());
    if (inner && (inner->scheme_type_ == SchemeType::kHttp || inner->scheme_type_ == SchemeType::kHttps)) {
      return inner->origin();
    }
  }
  return "null";
}

}  // namespace norvale::url
