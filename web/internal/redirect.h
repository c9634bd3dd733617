// The hops of one request, the same for every HTTP client: the first hop
// from the request's texts, and the hop a followed redirect leads to. Pure
// functions, no network; the request worker runs the chain.
#pragma once

#include <string_view>

#include "web/internal/transport.h"

namespace pellora::internal {

// Redirects followed at most for one request: the 11th reply is the last.
inline constexpr int kMaxRedirects = 10;

// True for the statuses whose Location is followed: 301, 302, 303, 307, 308.
[[nodiscard]] bool IsFollowedRedirect(int status);

// The first hop of a request for `url` (see SplitTarget): POST when `verb` is
// "POST" (with `data` as its body), else GET; `headerText` as built by
// BuildHeaderText. A cookie text that is not blank keeps the cookie store out
// of every hop. False when the URL gives no usable target.
[[nodiscard]] bool FirstHop(std::string_view url, std::string_view verb,
                            std::string_view headerText, std::string_view data,
                            std::string_view cookies, Hop& first);

// The hop that the reply to `hop` (its `status` and `location`) leads to.
// False, and the chain ends, unless the status is followed, the Location
// (blanks trimmed) resolves against hop.url to an http or https URL
// (ResolveLocation) without its fragment, and that URL gives a usable target.
// After 301, 302 and 303 a POST becomes a GET without the data and without
// the header lines that describe it (WithoutBodyLines); 307 and 308 repeat
// it whole. Everything else goes on as it was.
[[nodiscard]] bool NextHop(const Hop& hop, int status, std::string_view location, Hop& next);

// The header text without its lines named Content-Type or Content-Length
// (IsHeaderLine); every other line, and its line end, as it stands.
[[nodiscard]] Text WithoutBodyLines(std::string_view headerText);

}  // namespace pellora::internal
