// The exact bytes of the requests HttpFetch sends, recorded by a raw socket
// peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/hex.h"
#include "support/platform.h"
#include "support/raw_peer.h"
#include "web/http_fetch.h"
#include "web/internal/transport.h"
#include "web/request_text.h"

namespace pellora {
namespace {

using testing::HttpResponse;
using testing::kWinInet;
using testing::RawPeer;
using testing::RawReply;

const std::string kAccept =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, "
    "application/vnd.ms-powerpoint, application/msword, */*\r\n";
const std::string kDefaultUa = "User-Agent: " + std::string(kDefaultAgent) + "\r\n";

class RequestHead : public ::testing::Test {
 protected:
  void SetUp() override { internal::ClearCookieStoreForTesting(); }

  // The one request the peer received for a fetch with these settings.
  std::string Sent(const std::string& path, int method = 0, std::string_view headers = {},
                   std::string_view data = {}, std::string_view cookies = {}) {
    const ByteString body = HttpFetch(peer_.Url(path), method, {}, headers, data, cookies, 10);
    EXPECT_EQ(body, "ok");
    const auto requests = peer_.Requests();
    return requests.empty() ? std::string() : requests.back();
  }

  // `pattern` with its placeholders replaced by the lines for a fetch of `path`.
  std::string Expand(std::string pattern, const std::string& path) const {
    const std::pair<std::string, std::string> lines[] = {
        {"<host>", "Host: " + peer_.HostPort() + "\r\n"},
        {"<ua>", kDefaultUa},
        {"<accept>", kAccept},
        {"<referer>", "Referer: " + peer_.Url(path) + "\r\n"},
        {"<lang>", "Accept-Language: zh-cn\r\n"},
    };
    for (const auto& [placeholder, line] : lines) {
      for (std::size_t at = pattern.find(placeholder); at != std::string::npos;
           at = pattern.find(placeholder, at + line.size())) {
        pattern.replace(at, placeholder.size(), line);
      }
    }
    return pattern;
  }

  RawPeer peer_{RawReply{HttpResponse("ok")}};
};

// The whole head (and body) as it goes over the wire, for one fetch's
// settings. In `expected`, <host>, <ua>, <accept>, <referer> and <lang> stand
// for the lines the fetch adds itself (the Referer is the URL fetched).
struct HeadCase {
  const char* name;
  std::string path;
  int method;
  std::string headers;
  std::string data;
  std::string cookies;
  std::string expected;
  std::string expectedWinInet = {};  // where WinINet writes it otherwise; "" when the same
};

TEST_F(RequestHead, WholeHeadForEachSetting) {
  const HeadCase cases[] = {
      {"default-get", "/a/b?q=1", 0, "", "", "",
       "GET /a/b?q=1 HTTP/1.1\r\n<host><ua><accept><referer><lang>\r\n"},
      {"method-2-sends-get", "/m", 2, "", "", "",
       "GET /m HTTP/1.1\r\n<host><ua><accept><referer><lang>\r\n"},
      {"method-minus-1-sends-get", "/m", -1, "", "", "",
       "GET /m HTTP/1.1\r\n<host><ua><accept><referer><lang>\r\n"},
      {"post-with-data", "/form", 1, "", "a=1&b=%E4", "",
       "POST /form HTTP/1.1\r\n<host><ua><accept><referer><lang>"
       "Content-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 9\r\n\r\n"
       "a=1&b=%E4"},
      // WinINet gives every POST a length line of its own, 0 here.
      {"post-without-data-has-no-length-or-type", "/empty", 1, "", "", "",
       "POST /empty HTTP/1.1\r\n<host><ua><accept><referer><lang>\r\n",
       "POST /empty HTTP/1.1\r\n<host>Content-Length: 0\r\n<ua><accept><referer><lang>\r\n"},
      {"cookie-text-is-the-last-line", "/c", 0, "", "", "k=v; m=n",
       "GET /c HTTP/1.1\r\n<host><ua><accept><referer><lang>Cookie: k=v; m=n\r\n\r\n"},
      {"referer-no-removes-the-marker-and-the-referer", "/r", 0, "X-A: 1\r\nRefererNo", "", "",
       "GET /r HTTP/1.1\r\n<host><ua>X-A: 1\r\n<accept><lang>\r\n"},
      {"user-agent-from-the-header-text", "/u", 0, "User-Agent: Tool/2.0\r\nAccept: */*\r\n", "",
       "", "GET /u HTTP/1.1\r\n<host>User-Agent: Tool/2.0\r\nAccept: */*\r\n<referer><lang>\r\n"},
      // The defaults are appended right after "tail", so they join its line; no
      // agent of the client's own is added.
      {"user-agent-without-line-end-gives-an-empty-agent", "/t", 0, "X-A: 1\r\nUser-Agent: tail",
       "", "", "GET /t HTTP/1.1\r\n<host>X-A: 1\r\nUser-Agent: tail<accept><referer><lang>\r\n"},
      // WinINet writes every line as name, ": " and value.
      {"empty-header-values-are-sent-not-dropped", "/e", 0, "X-Empty:\r\nAccept:\r\n", "", "",
       "GET /e HTTP/1.1\r\n<host><ua>X-Empty:\r\nAccept:\r\n<referer><lang>\r\n",
       "GET /e HTTP/1.1\r\n<host><ua>X-Empty: \r\nAccept: \r\n<referer><lang>\r\n"},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& expected =
        kWinInet && !c.expectedWinInet.empty() ? c.expectedWinInet : c.expected;
    EXPECT_EQ(Sent(c.path, c.method, c.headers, c.data, c.cookies), Expand(expected, c.path));
  }
}

TEST_F(RequestHead, LargePostHasNoExpectLine) {
  const std::string data(3 << 20, 'd');
  const std::string sent = Sent("/big", 1, {}, data);
  EXPECT_EQ(sent.find("Expect"), std::string::npos);
  EXPECT_EQ(sent.size(), sent.find("\r\n\r\n") + 4 + data.size());
}

TEST_F(RequestHead, PathAsGivenWithUnsafeBytesEncoded) {
  const std::string sent = Sent("/\xd6\xd0/a b\t/%41/../x#frag");
  // WinINet takes "." and ".." segments out of the object name.
  EXPECT_EQ(sent.substr(0, sent.find("\r\n")), kWinInet
                                                   ? "GET /%D6%D0/a%20b%09/x#frag HTTP/1.1"
                                                   : "GET /%D6%D0/a%20b%09/%41/../x#frag HTTP/1.1");
}

// A typed number of any bytes (full-width digits, Chinese, a lead byte alone
// at the end, a GBK character whose second byte no other code page accepts,
// a backslash) reaches the service as the same request line and Referer on
// every ANSI code page and with every HTTP client. The windows build runs
// this program under three code pages (tests/web/CMakeLists.txt).
TEST_F(RequestHead, TypedNumberIsTheSameBytesOnEveryCodePage) {
#ifdef _WIN32
  // Set by the runs under other code pages, to show that they took effect.
  if (const char* expected = std::getenv("PELLORA_EXPECT_ANSI_CODE_PAGE")) {
    EXPECT_EQ(std::to_string(GetACP()), expected);
  }
#endif
  const struct {
    const char* name;
    std::string number;
    std::string sent;
  } cases[] = {
      {"full-width-digits", "\xa3\xb1\xa3\xb3\xa3\xb8", "%A3%B1%A3%B3%A3%B8"},
      {"chinese", "\xd6\xd0\xce\xc4", "%D6%D0%CE%C4"},
      {"lone-lead-byte", "138\xd6", "138%D6"},
      {"second-byte-below-0xa1", "\xb0\x80\x81\x40", "%B0%80%81@"},
      {"bytes-1252-leaves-undefined", "\x81\x8d\x8f\x90\x9d", "%81%8D%8F%90%9D"},
      {"lead-byte-before-percent", "\xa3%7F", "%A3%7F"},
      {"backslash", "1\\2", "1%5C2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sent = Sent("/10086/" + c.number);
    EXPECT_EQ(testing::Hex(sent.substr(0, sent.find("\r\n"))),
              testing::Hex("GET /10086/" + c.sent + " HTTP/1.1"));
    EXPECT_EQ(testing::Hex(testing::RequestHeader(sent, "Referer")),
              testing::Hex(peer_.Url("/10086/" + c.sent)));
  }
}

TEST_F(RequestHead, SchemeInAnyCaseOrNoneIsPlainHttp) {
  const std::string hostPort = peer_.HostPort();
  for (const std::string& url :
       {"HTTP://" + hostPort + "/s", hostPort + "/s", "Http://" + hostPort + "/s"}) {
    EXPECT_EQ(HttpFetch(url, 0, {}, {}, {}, {}, 10), "ok") << url;
    const auto requests = peer_.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().substr(0, 16), "GET /s HTTP/1.1\r") << url;
  }
}

TEST_F(RequestHead, HttpsInTheQueryStaysPlainHttpOnItsPort) {
  const std::string sent = Sent("/go?to=https://elsewhere/");
  EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "GET /go?to=https://elsewhere/ HTTP/1.1");
}

TEST_F(RequestHead, StoredCookiesAreSentUnlessACookieTextIsGiven) {
  RawPeer setter(RawReply{HttpResponse("ok", "Set-Cookie: sid=abc; path=/\r\n")});
  ASSERT_EQ(HttpFetch(setter.Url("/login"), 0, {}, {}, {}, {}, 10), "ok");

  // The store is keyed by host, so the cookie goes to every port of it.
  const std::string plain = Sent("/next");
  EXPECT_NE(plain.find("\r\nCookie: sid=abc\r\n"), std::string::npos) << plain;

  const std::string own = Sent("/own", 0, {}, {}, "mine=1");
  EXPECT_EQ(own.find("sid=abc"), std::string::npos) << own;
  EXPECT_NE(own.find("\r\nCookie: mine=1\r\n\r\n"), std::string::npos) << own;
}

// The request line of a request: its path between the verb and the version.
std::string RequestPath(const std::string& request) {
  const std::size_t from = request.find(' ') + 1;
  return request.substr(from, request.find(" HTTP/1.1\r\n") - from);
}

// The value of the request's Cookie line, or "" when it has none.
std::string CookieLine(const std::string& request) {
  const std::size_t at = request.find("\r\nCookie: ");
  if (at == std::string::npos) return "";
  const std::size_t from = at + 10;
  return request.substr(from, request.find("\r\n", from) - from);
}

// A peer whose answers depend on the path asked for: redirects with
// relative Location values and replies that set path cookies. Everything
// else gets "ok".
class PathPeer : public ::testing::Test {
 protected:
  void SetUp() override { internal::ClearCookieStoreForTesting(); }
  void TearDown() override { internal::ClearCookieStoreForTesting(); }

  static RawReply Answer(const std::string& request) {
    const std::string path = RequestPath(request);
    const auto redirect = [](std::string_view location, std::string_view more = {}) {
      return RawReply{HttpResponse(
          "", "Location: " + std::string(location) + "\r\n" + std::string(more), "302 Found")};
    };
    if (path == "/c/a/b") return redirect("d2");
    if (path == "/c/x/dot") return redirect("../up");
    if (path == "/c/qa") return redirect("?page=2");
    if (path == "/c/set") return RawReply{HttpResponse("ok", "Set-Cookie: pth=1; path=/c/in\r\n")};
    if (path == "/d/sub/set") return RawReply{HttpResponse("ok", "Set-Cookie: dp=1\r\n")};
    if (path == "/f/sub/go") return redirect("/g/end", "Set-Cookie: fr=1\r\n");
    if (path == "/r/start") return redirect("/e/sub/set");
    if (path == "/e/sub/set") return RawReply{HttpResponse("ok", "Set-Cookie: dr=1\r\n")};
    return RawReply{HttpResponse("ok")};
  }

  // Fetches `path` and returns the path and the Cookie line of every request
  // the peer received for it.
  std::vector<std::pair<std::string, std::string>> Fetch(const std::string& path) {
    const std::size_t before = peer_.Requests().size();
    EXPECT_EQ(HttpFetch(peer_.Url(path), 0, {}, {}, {}, {}, 10), "ok") << path;
    std::vector<std::pair<std::string, std::string>> seen;
    const auto requests = peer_.Requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
      seen.emplace_back(RequestPath(requests[i]), CookieLine(requests[i]));
    }
    return seen;
  }

  // The Cookie line of a direct request for `path`.
  std::string CookieSentFor(const std::string& path) {
    const auto seen = Fetch(path);
    return seen.size() == 1 ? seen[0].second : "<" + std::to_string(seen.size()) + " requests>";
  }

  RawPeer peer_{RawPeer::Script(&PathPeer::Answer)};
};

TEST_F(PathPeer, RelativeLocationResolvesAgainstThePageAskedFor) {
  const struct {
    const char* start;
    const char* next;
  } cases[] = {
      {"/c/a/b", "/c/a/d2"},
      {"/c/x/dot", "/c/up"},
      {"/c/qa", "/c/qa?page=2"},
  };
  for (const auto& c : cases) {
    const auto seen = Fetch(c.start);
    ASSERT_EQ(seen.size(), 2u) << c.start;
    EXPECT_EQ(seen[0].first, c.start);
    EXPECT_EQ(seen[1].first, c.next) << c.start;
  }
}

TEST_F(PathPeer, PathCookieIsSentInsideItsPathOnly) {
  ASSERT_EQ(CookieSentFor("/c/set"), "");
  const struct {
    const char* path;
    const char* cookie;
  } cases[] = {
      {"/c/in", "pth=1"}, {"/c/in/x", "pth=1"}, {"/c/inx", ""}, {"/c", ""}, {"/", ""},
  };
  for (const auto& c : cases) {
    // wine's WinINet matches a cookie's path as a plain prefix of the path.
    if (testing::UnderWine() && std::string_view(c.path) == "/c/inx") continue;
    EXPECT_EQ(CookieSentFor(c.path), c.cookie) << c.path;
  }
}

TEST_F(PathPeer, CookieWithoutPathGetsTheDefaultPathOfItsUrl) {
  if (testing::UnderWine()) {
    GTEST_SKIP() << "wine's WinINet takes the whole request path as a cookie's default path";
  }
  // Set by the first reply of /d/sub/set: the default path is /d/sub.
  ASSERT_EQ(CookieSentFor("/d/sub/set"), "");
  // Set by a redirect reply for /f/sub/go: /f/sub.
  ASSERT_EQ(Fetch("/f/sub/go").size(), 2u);
  // Set by the reply after a redirect, for /e/sub/set: /e/sub.
  ASSERT_EQ(Fetch("/r/start").size(), 2u);
  const struct {
    const char* path;
    const char* cookie;
  } cases[] = {
      {"/d/sub", "dp=1"},
      {"/d/sub/page", "dp=1"},
      {"/d/other", ""},
      {"/d", ""},
      {"/f/sub/x", "fr=1"},
      {"/f/x", ""},
      {"/e/sub/x", "dr=1"},
      {"/e/x", ""},
      {"/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CookieSentFor(c.path), c.cookie) << c.path;
}

}  // namespace
}  // namespace pellora
