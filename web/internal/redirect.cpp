#include "web/internal/redirect.h"

#include <algorithm>
#include <string>
#include <utility>

#include "values/text_ops.h"
#include "web/request_text.h"

namespace pellora::internal {

namespace {

// The hop for `target`, with its URL written out in full.
bool HopFor(std::string_view url, Hop& hop) {
  if (!SplitTarget(url, hop.target)) return false;
  hop.url = ConcatText({hop.target.secure ? "https://" : "http://", hop.target.host, ":",
                        std::to_string(hop.target.port), hop.target.path});
  return true;
}

}  // namespace

bool IsFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool FirstHop(std::string_view url, std::string_view verb, std::string_view headerText,
              std::string_view data, std::string_view cookies, Hop& first) {
  if (!HopFor(url, first)) return false;
  first.post = verb == "POST";
  first.headerText = Text(headerText);
  first.data = first.post ? data : std::string_view();
  first.cookieStore = TrimBoth(cookies).empty();
  return true;
}

bool NextHop(const Hop& hop, int status, std::string_view location, Hop& next) {
  if (!IsFollowedRedirect(status)) return false;
  const Text trimmed = TrimBoth(location);
  if (trimmed.empty()) return false;
  std::string url = ResolveLocation(hop.url, trimmed);
  // The fragment belongs to the client, never to a request.
  url.resize(std::min(url.find('#'), url.size()));
  if (url.empty() || !HopFor(url, next)) return false;
  next.post = hop.post;
  next.headerText = hop.headerText;
  next.data = hop.data;
  next.cookieStore = hop.cookieStore;
  if (hop.post && status != 307 && status != 308) {
    // As browsers do: the request after a 301, 302 or 303 is a GET without
    // the body and without the lines that describe it.
    next.post = false;
    next.data = {};
    next.headerText = WithoutBodyLines(hop.headerText);
  }
  return true;
}

Text WithoutBodyLines(std::string_view headerText) {
  Text out;
  std::size_t from = 0;
  while (from < headerText.size()) {
    std::size_t end = headerText.find('\n', from);
    end = end == std::string_view::npos ? headerText.size() : end + 1;
    const std::string_view line = headerText.substr(from, end - from);
    if (!IsHeaderLine(line, "Content-Type") && !IsHeaderLine(line, "Content-Length")) out += line;
    from = end;
  }
  return out;
}

}  // namespace pellora::internal
