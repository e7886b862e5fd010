// The failure messages of the URL parser. Pages receive these texts unchanged.
#pragma once

namespace norvale::url::error {

inline constexpr const char* kEmptyHost = "empty host";
inline constexpr const char* kIdnaError = "invalid international domain name";
inline constexpr const char* kInvalidPort = "invalid port number";
inline constexpr const char* kInvalidIpv4Address = "invalid IPv4 address";
inline constexpr const char* kInvalidIpv6Address = "invalid IPv6 address";
inline constexpr const char* kInvalidDomainCharacter = "invalid domain character";
inline constexpr const char* kRelativeUrlWithoutBase = "relative URL without a base";
inline constexpr const char* kRelativeUrlWithCannotBeABaseBase = "relative URL with a cannot-be-a-base base";
inline constexpr const char* kSetHostOnCannotBeABaseUrl =
    "a cannot-be-a-base URL doesn\u2019t have a host to set";
// Url keeps its component offsets as std::uint32_t, so a serialisation cannot exceed 2^32 bytes,
// which is 4 GiB.
inline constexpr const char* kOverflow = "URLs more than 4 GB are not supported";

}  // namespace norvale::url::error
