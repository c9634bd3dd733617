#include "web/url.h"

#include "values/ascii.h"
#include "values/text_ops.h"

namespace pellora {
namespace {

// Length of a leading "https://" or "http://" in any letter case; 0 for none.
int HttpSchemeLength(std::string_view url) {
  if (StartsWithIgnoreCase(url, "https://")) return 8;
  if (StartsWithIgnoreCase(url, "http://")) return 7;
  return 0;
}

}  // namespace

bool HasHttpScheme(std::string_view url) { return HttpSchemeLength(url) != 0; }

int ParsePort(std::string_view authority, int absent) {
  const int colon = FindText(authority, ":");
  if (colon == -1) return absent;
  return TruncateToWhole(ToNumber(TextRight(authority, TextLength(authority) - colon)));
}

Text UrlHost(std::string_view url) {
  Text rest = ReplaceTextAt(url, 1, HttpSchemeLength(url));
  rest = ReplaceSubtext(rest, "https://");
  rest = ReplaceSubtext(rest, "http://");
  if (const int slash = FindText(rest, "/"); slash != -1) rest = TextLeft(rest, slash - 1);
  if (const int colon = FindText(rest, ":"); colon != -1) rest = TextLeft(rest, colon - 1);
  return ToLower(rest);
}

Text UrlPath(std::string_view url) {
  const Text host = UrlHost(url);
  // Searching from the first byte would find a host such as "t" or "http"
  // inside the scheme itself. A host that does not occur after the scheme
  // (an inner "http://" was removed from it) leaves -1, and the "/" search
  // then starts at the first byte of the URL.
  const int afterScheme = HttpSchemeLength(url) + 1;
  const int hostAt = host.empty() ? afterScheme : FindText(url, host, afterScheme, true);
  const int slash = FindText(url, "/", hostAt);
  if (slash == -1) return "/";
  return TextRight(url, TextLength(url) - slash + 1);
}

int UrlPort(std::string_view url) {
  Text authority;
  if (StartsWithIgnoreCase(url, "http://")) {
    const int slash = FindText(url, "/", 8);
    authority = slash == -1 ? ReplaceTextAt(url, 1, 7) : TextMid(url, 8, slash - 8);
  } else {
    const int slash = FindText(url, "/");
    authority = slash == -1 ? Text(url) : TextLeft(url, slash - 1);
  }
  return ParsePort(authority, 80);
}

}  // namespace pellora
