#include "web/internal/scheme.h"

#include <algorithm>
#include <string>

#include "values/ascii.h"
#include "web/request_text.h"
#include "web/url.h"

namespace pellora::internal {

bool IsSecureUrl(std::string_view url) { return StartsWithIgnoreCase(url, "https://"); }

int SecurePort(std::string_view url) {
  std::string_view authority = url.substr(url.size() < 8 ? url.size() : 8);
  return ParsePort(authority.substr(0, authority.find('/')), 443);
}

namespace {

// Host names are handed to the HTTP client inside a URL or as a name to
// resolve, so only the characters of a plain host name or IPv4 address are
// let through; anything else could change how that URL is read.
bool IsUsableHost(std::string_view host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return AsciiIsAlnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

// The path with its "." and ".." segments removed, as RFC 3986 (5.2.4) does.
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.substr(0, 4) == "/../" || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      out.resize(std::min(out.rfind('/'), out.size()));
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const std::size_t next = in.find('/', 1);
      const std::size_t n = next == std::string_view::npos ? in.size() : next;
      out += in.substr(0, n);
      in.remove_prefix(n);
    }
  }
  return out;
}

}  // namespace

bool SplitTarget(std::string_view url, RequestTarget& target) {
  target.secure = IsSecureUrl(url);
  target.host = UrlHost(url);
  target.port = target.secure ? SecurePort(url) : UrlPort(url);
  target.path = EncodeUnsafeUrlBytes(UrlPath(url));
  return IsUsableHost(target.host) && target.port >= 1 && target.port <= 65535;
}

std::string ResolveLocation(std::string_view base, std::string_view location) {
  if (HasHttpScheme(location)) return std::string(location);
  const std::size_t colon = location.find(':');
  if (colon != std::string_view::npos && location.find_first_of("/?#") > colon) return "";
  const std::size_t authorityAt = base.find("//") + 2;
  const std::size_t pathAt = std::min(base.find_first_of("/?#", authorityAt), base.size());
  const std::string_view scheme = base.substr(0, authorityAt - 2);
  const std::string_view origin = base.substr(0, pathAt);
  const std::string_view pathAndMore = base.substr(pathAt);
  const std::string_view path = pathAndMore.substr(0, pathAndMore.find_first_of("?#"));
  if (location.substr(0, 2) == "//") return std::string(scheme) + std::string(location);
  if (location.empty()) return std::string(base.substr(0, base.find('#')));
  if (location.front() == '#') {
    return std::string(base.substr(0, base.find('#'))) + std::string(location);
  }
  if (location.front() == '?')
    return std::string(origin) + std::string(path) + std::string(location);
  const std::size_t refEnd = std::min(location.find_first_of("?#"), location.size());
  std::string merged;
  if (location.front() == '/') {
    merged = std::string(location.substr(0, refEnd));
  } else {
    const std::size_t slash = path.rfind('/');
    merged = (slash == std::string_view::npos ? std::string("/")
                                              : std::string(path.substr(0, slash + 1))) +
             std::string(location.substr(0, refEnd));
  }
  return std::string(origin) + RemoveDotSegments(merged) + std::string(location.substr(refEnd));
}

}  // namespace pellora::internal
