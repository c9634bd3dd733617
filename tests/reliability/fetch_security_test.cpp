// Security checks of the fetch and the lookup: TLS verification stays on
// (an untrusted certificate, a name that does not match), cookies and
// redirects keep their rules over https, a proxy never sees a secure request
// (nor, without being asked for, a plain one), and whatever the user types
// as the number goes out as one well-formed request that carries no header
// of its own making.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "fetch_settings.h"
#include "lookup/run_lookup.h"
#include "support/host_services.h"
#include "support/platform.h"
#include "support/raw_peer.h"
#include "web/http_fetch.h"
#include "web/internal/transport.h"

namespace pellora {
namespace {

using reliability::TrustedCa;
using testing::HttpResponse;
using testing::RawPeer;
using testing::RawReply;
using testing::RequestHeader;
using testing::RequestTarget;
using testing::TlsFront;

RawReply Answer(std::string body, std::string extraHeaders = {}) {
  RawReply r;
  r.bytes = HttpResponse(body, extraHeaders);
  return r;
}

// Secure fetches trust the test CA for the test's duration.
class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override { reliability::Trust(TrustedCa::kTest); }
  void TearDown() override { reliability::Trust(TrustedCa::kDefault); }
};

// A TLS server with a certificate from the trusted test CA, answering
// "secure" to every request; `Plain()` records what reached it.
class SecureServer {
 public:
  SecureServer() : plain_(Answer("secure")), front_("server", plain_.Port()) {}
  [[nodiscard]] std::string Url() const { return front_.Url("/s"); }
  [[nodiscard]] const RawPeer& Plain() const { return plain_; }

 private:
  RawPeer plain_;
  TlsFront front_;
};

// Sets proxy variables of the environment for one scope.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& proxy) {
    for (const char* name : kNames) Set(name, proxy);
  }
  ~ProxyEnvironment() {
    for (const char* name : kNames) Set(name, "");
  }

 private:
  static void Set(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    if (value.empty()) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value.c_str(), 1);
    }
#endif
  }
  static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY"};
};

// Wine's WinINet ends the process on a secure request made through an
// Internet handle with a proxy for http (Windows' goes direct).
bool ProxiedSecureRequestsCrash() {
  if (!testing::UnderWine()) return false;
  std::printf(
      "wine difference: WinINet ends the process on a secure request while a proxy "
      "for http is set; those fetches are left out\n");
  return true;
}

using ProxySecurityTest = TlsTest;

TEST_F(ProxySecurityTest, SecureRequestsNeverGoThroughTheProxy) {
  RawPeer proxy(Answer("from the proxy"));
  SecureServer server;
  const bool withProxy = !ProxiedSecureRequestsCrash();
  if (withProxy) {
    EXPECT_EQ(HttpFetch(server.Url(), 0, proxy.HostPort(), {}, {}, {}, 10), "secure");
  }
  {
    ProxyEnvironment environment("http://" + proxy.HostPort());
    if (withProxy) {
      EXPECT_EQ(HttpFetch(server.Url(), 0, proxy.HostPort(), {}, {}, {}, 10), "secure");
    }
    EXPECT_EQ(HttpFetch(server.Url(), 0, {}, {}, {}, {}, 10), "secure");
  }
  EXPECT_TRUE(proxy.Requests().empty()) << proxy.Requests().front().substr(0, 200);
}

TEST_F(ProxySecurityTest, PlainRequestsUseTheProxyOnlyWhenGivenOne) {
  RawPeer proxy(Answer("from the proxy"));
  RawPeer origin(Answer("direct"));
  {
    ProxyEnvironment environment("http://" + proxy.HostPort());
    EXPECT_EQ(HttpFetch(origin.Url("/p"), 0, {}, {}, {}, {}, 10), "direct");
  }
  EXPECT_TRUE(proxy.Requests().empty());
  EXPECT_EQ(HttpFetch(origin.Url("/p"), 0, proxy.HostPort(), {}, {}, {}, 10), "from the proxy");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].rfind("GET " + origin.Url("/p") + " HTTP/1.1\r\n", 0), 0u)
      << proxy.Requests()[0].substr(0, 200);
}

// Through a real proxy (tinyproxy): a plain request reaches the origin by
// way of it (tinyproxy adds a Via line naming itself), a secure one goes
// direct although the same proxy is given.
TEST_F(ProxySecurityTest, TinyproxyCarriesPlainRequestsOnly) {
  const testing::HostProxy proxy;
  RawPeer origin(Answer("origin"));
  EXPECT_EQ(HttpFetch(origin.Url("/p"), 0, proxy.HostPort(), {}, {}, {}, 10), "origin");
  ASSERT_EQ(origin.Requests().size(), 1u);
  EXPECT_NE(RequestHeader(origin.Requests()[0], "Via").find("tinyproxy"), std::string::npos)
      << origin.Requests()[0];
  EXPECT_EQ(RequestHeader(origin.Requests()[0], "Accept-Language"), "zh-cn");
  if (ProxiedSecureRequestsCrash()) return;
  SecureServer server;
  EXPECT_EQ(HttpFetch(server.Url(), 0, proxy.HostPort(), {}, {}, {}, 10), "secure");
  ASSERT_EQ(server.Plain().Requests().size(), 1u);
  EXPECT_EQ(RequestHeader(server.Plain().Requests()[0], "Via"), "");
}

using TlsSecurityTest = TlsTest;

TEST_F(TlsSecurityTest, TrustedCertificateIsAccepted) {
  SecureServer server;
  Text headers;
  EXPECT_EQ(HttpFetch(server.Url(), 0, {}, {}, {}, {}, 10, &headers), "secure");
  EXPECT_EQ(headers.substr(0, 15), "HTTP/1.1 200 OK");
  ASSERT_EQ(server.Plain().Requests().size(), 1u);
  EXPECT_EQ(RequestTarget(server.Plain().Requests()[0]), "/s");
}

// A certificate from the trusted CA, but for another name: refused, and no
// request reaches the server.
TEST_F(TlsSecurityTest, NameMismatchIsRefused) {
  RawPeer plain(Answer("secret"));
  const TlsFront front("wrong-name", plain.Port());
  Text headers = "untouched";
  EXPECT_EQ(HttpFetch(front.Url("/"), 0, {}, {}, {}, {}, 10, &headers), "");
  EXPECT_EQ(headers, "");
  EXPECT_TRUE(plain.Requests().empty());
}

TEST_F(TlsSecurityTest, VerificationCannotBeTalkedOutOfByTheUrl) {
  RawPeer plain(Answer("secret"));
  const TlsFront rogue("rogue", plain.Port());
  // The scheme in capitals, a user name, and a path that looks like an
  // option: all still verified, all refused.
  const std::string hostPort = rogue.HostPort();
  for (const std::string& url :
       {"https://" + hostPort + "/", "HTTPS://" + hostPort + "/",
        "https://" + hostPort + "/?insecure=1", "https://user@" + hostPort + "/"}) {
    EXPECT_EQ(HttpFetch(url, 0, {}, {}, {}, {}, 10), "") << url;
  }
  EXPECT_TRUE(plain.Requests().empty());
}

// Over https as over http: a redirect not to be followed comes back as it
// is, the reply's cookies are kept for later requests, and a caller's cookie
// text replaces them. (The cookie names its path: the default path is the web
// tests' matter, and one where wine's WinINet differs.)
TEST_F(TlsSecurityTest, RedirectAndCookieSettingsHoldOverHttps) {
  internal::ClearCookieStoreForTesting();
  RawPeer plain([](const std::string& request) {
    RawReply r;
    if (RequestTarget(request) == "/r") {
      r.bytes = HttpResponse("", "Set-Cookie: s=1; path=/\r\nLocation: /c\r\n", "302 Found");
    } else {
      r.bytes = HttpResponse("cookie=" + RequestHeader(request, "Cookie"));
    }
    return r;
  });
  const TlsFront front("server", plain.Port());
  Text headers;
  Text cookies;
  EXPECT_EQ(HttpFetch(front.Url("/r"), 0, {}, {}, {}, {}, 10, &headers, 0, &cookies, false), "");
  EXPECT_EQ(headers.substr(0, 12), "HTTP/1.1 302");
  EXPECT_EQ(cookies, "s=1;");
  EXPECT_EQ(HttpFetch(front.Url("/c"), 0, {}, {}, {}, "own=1"), "cookie=own=1");
  EXPECT_EQ(HttpFetch(front.Url("/c")), "cookie=s=1");
  internal::ClearCookieStoreForTesting();
}

// A plain server's redirect to https is followed, and the secure hop is
// verified like any other.
TEST_F(TlsSecurityTest, RedirectFromHttpToHttpsIsFollowedAndVerified) {
  RawPeer secure(Answer("landed"));
  const TlsFront trusted("server", secure.Port());
  const TlsFront rogue("rogue", secure.Port());
  for (const TlsFront* target : {&trusted, &rogue}) {
    const std::string location = target->Url("/landed");
    RawPeer plain(RawReply{HttpResponse("", "Location: " + location + "\r\n", "302 Found")});
    EXPECT_EQ(HttpFetch(plain.Url("/up")), target == &trusted ? "landed" : "") << location;
  }
  ASSERT_EQ(secure.Requests().size(), 1u);
  EXPECT_EQ(RequestTarget(secure.Requests()[0]), "/landed");
}

// The header names a lookup request may carry.
bool KnownHeader(const std::string& line) {
  for (const char* name :
       {"Host: ", "User-Agent: ", "Accept: ", "Referer: ", "Accept-Language: "}) {
    if (line.rfind(name, 0) == 0) return true;
  }
  return false;
}

// Checks that `request` is exactly one request head: a request line with
// three parts and a target under /10086/ (or, for WinINet, `resolvedTarget`
// when that is not empty) without blanks or control bytes, then known header
// lines without stray line breaks, among them one Host line naming
// `hostPort`, then the empty line, nothing more.
void ExpectOneWellFormedRequest(const std::string& request, const std::string& hostPort,
                                const std::string& resolvedTarget) {
  ASSERT_GE(request.size(), 4u);
  EXPECT_EQ(request.find("\r\n\r\n"), request.size() - 4) << "more than one head: " << request;
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < request.size() - 4) {
    const size_t end = request.find("\r\n", at);
    lines.push_back(request.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_FALSE(lines.empty());
  const std::string& first = lines[0];
  if (testing::kWinInet && !resolvedTarget.empty()) {
    EXPECT_EQ(first, "GET " + resolvedTarget + " HTTP/1.1");
  } else {
    ASSERT_EQ(first.rfind("GET /10086/", 0), 0u) << first;
  }
  ASSERT_GE(first.size(), 9u);
  EXPECT_EQ(first.substr(first.size() - 9), " HTTP/1.1") << first;
  const std::string target = first.substr(4, first.size() - 13);
  for (unsigned char c : target) {
    EXPECT_TRUE(c > 0x20 && c != 0x7F) << "byte " << int(c) << " in the target " << target;
  }
  int hosts = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(KnownHeader(lines[i])) << "header of its own: " << lines[i];
    EXPECT_EQ(lines[i].find_first_of("\r\n"), std::string::npos) << lines[i];
    if (lines[i].rfind("Host: ", 0) == 0) {
      ++hosts;
      EXPECT_EQ(lines[i], "Host: " + hostPort);
    }
  }
  EXPECT_EQ(hosts, 1);
}

struct TypedNumber {
  const char* name;
  std::string number;
  // WinINet resolves the dot segments of the path it is given, so a number
  // that climbs out of /10086/ is asked for at the resolved path on the same
  // host (libcurl sends the path as it stands): that path, or "".
  std::string winInetTarget{};
};

void PrintTo(const TypedNumber& typed, std::ostream* out) { *out << typed.name; }

class TypedNumberTest : public ::testing::TestWithParam<TypedNumber> {};

TEST_P(TypedNumberTest, GoesOutAsOneWellFormedRequest) {
  RawPeer peer(
      Answer("{\"data\":{\"name\":\"x\",\"bal\":\"1\",\"poi\":\"2\",\"con\":\"3\",\"tips\":null},"
             "\"time\":1}"));
  const std::string number = GetParam().number;
  Text stored;
  LookupHooks hooks;
  hooks.host = peer.HostPort();
  hooks.readNumber = [&] { return number; };
  hooks.storeResult = [&](Text text) { stored = std::move(text); };
  RunLookup(hooks);

  const std::vector<std::string> requests = peer.Requests();
  ASSERT_LE(requests.size(), 1u);
  if (requests.empty()) {
    EXPECT_EQ(stored, NotFoundText());
  } else {
    ExpectOneWellFormedRequest(requests[0], peer.HostPort(), GetParam().winInetTarget);
    if (HasFailure()) std::printf("the request:\n%s\n", requests[0].c_str());
    const std::string label = "\xca\xd6\xbb\xfa\xba\xc5\xa3\xba";  // 手机号：
    EXPECT_TRUE(stored == NotFoundText() || stored.rfind(label + number, 0) == 0);
  }
}

std::vector<TypedNumber> TypedNumbers() {
  return {
      {"Plain", "13800138000"},
      {"Blanks", " 138 0013 8000 "},
      {"Hash", "138#00"},
      {"Query", "138?x=1&y=2"},
      {"Percent", "100%"},
      {"PercentEncodedLineBreak", "138%0d%0aX-Injected:%201"},
      {"DotDot", "/../../etc/passwd", "/etc/passwd"},
      {"DotDotAlone", "/.."},
      {"NonAscii", "\xd6\xd0\xce\xc4\xba\xc5\xc2\xeb"},
      {"LineBreakAndHeader", "138\r\nX-Injected: 1"},
      {"LineFeedAndHost", "138\nHost: elsewhere"},
      {"SecondRequest", "1 HTTP/1.1\r\nHost: a\r\n\r\nGET /second HTTP/1.1\r\nX-Injected: 1"},
      {"TabAndDelete", "1\t2\x7f"},
      {"VeryLong", std::string(16384, '9')},
  };
}

INSTANTIATE_TEST_SUITE_P(Numbers, TypedNumberTest, ::testing::ValuesIn(TypedNumbers()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellora
