#include "web/internal/scheme.h"

#include <algorithm>

#include "values/text_ops.h"
#include "web/request_text.h"
#include "web/url.h"

namespace pellora::internal {

bool StartsWithNoCase(std::string_view url, std::string_view prefix) {
  if (url.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = url[i];
    char b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

bool IsSecureUrl(std::string_view url) { return StartsWithNoCase(url, "https://"); }

int SecurePort(std::string_view url) {
  std::string_view authority = url.substr(url.size() < 8 ? url.size() : 8);
  authority = authority.substr(0, authority.find('/'));
  const std::size_t colon = authority.find(':');
  if (colon == std::string_view::npos) return 443;
  return TruncateToWhole(ToNumber(authority.substr(colon + 1)));
}

namespace {

// Host names are handed to the HTTP client inside a URL or as a name to
// resolve, so only the characters of a plain host name or IPv4 address are
// let through; anything else could change how that URL is read.
bool IsUsableHost(std::string_view host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

}  // namespace

bool SplitTarget(std::string_view url, RequestTarget& target) {
  target.secure = IsSecureUrl(url);
  target.host = UrlHost(url);
  target.port = target.secure ? SecurePort(url) : UrlPort(url);
  target.path = EncodeControlBytes(UrlPath(url));
  return IsUsableHost(target.host) && target.port >= 1 && target.port <= 65535;
}

}  // namespace pellora::internal
