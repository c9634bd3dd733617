// Scheme tests on URL texts, in any letter case.
#pragma once

#include <string>
#include <string_view>

#include "values/value_types.h"

namespace pellora::internal {

// True when the URL begins with "https://" in any letter case.
[[nodiscard]] bool IsSecureUrl(std::string_view url);

// The port of an https:// URL: the number after the first ":" of the part
// between the scheme and the first "/", or 443 when that part has no ":".
// A port text that is no number gives 0.
[[nodiscard]] int SecurePort(std::string_view url);

// Where a request goes, as every HTTP client of the worker is told it.
struct RequestTarget {
  bool secure = false;  // IsSecureUrl
  Text host;            // UrlHost
  int port = 0;         // SecurePort when secure, else UrlPort
  Text path;            // UrlPath through EncodeUnsafeUrlBytes
};

// Splits `url` into `target`. False when the host is empty or holds anything
// but letters, digits, ".", "-" and "_" (a plain host name or IPv4 address),
// or the port lies outside 1 to 65535: such a request cannot be made.
[[nodiscard]] bool SplitTarget(std::string_view url, RequestTarget& target);

// The absolute URL that a Location value leads to from `base` (an absolute
// http or https URL), resolved as RFC 3986 says (a query alone replaces only
// the query; "." and ".." segments removed); "" when it leads to anything but
// an http or https URL.
[[nodiscard]] std::string ResolveLocation(std::string_view base, std::string_view location);

}  // namespace pellora::internal
