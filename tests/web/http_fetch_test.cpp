// HttpFetch against real servers on 127.0.0.1: bodies and reply heads,
// redirects, cookies, decoding, time-outs, failures and misbehaving peers,
// concurrent fetches. TLS, a real proxy and exiting with workers in flight
// are in http_fetch_posix_test.cpp.
#include "web/http_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/platform.h"
#include "support/raw_peer.h"
#include "support/wait.h"
#include "values/memory_stream.h"
#include "web/exchange_block.h"
#include "web/internal/event_pump.h"
#include "web/internal/transport.h"
#include "web/request_worker.h"

namespace pellora {
namespace {

using Clock = std::chrono::steady_clock;
using testing::HttpResponse;
using testing::MsSince;
using testing::RawPeer;
using testing::RawReply;

const ByteString kTimeout = FetchTimeoutText();

// 3 MB of every byte value, zero bytes included, in a pattern that a
// misplaced or repeated piece would break.
const std::string& LargeBody() {
  static const std::string body = [] {
    std::string b(3 << 20, '\0');
    std::uint32_t x = 12345;
    for (char& c : b) {
      x = x * 1103515245U + 12345U;
      c = static_cast<char>(x >> 24);
    }
    return b;
  }();
  return body;
}

// The large body in chunks of 100000 bytes, with no Content-Length: its size
// is known only at its end.
const std::string& LargeChunkedReply() {
  static const std::string reply = [] {
    std::string r = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string& body = LargeBody();
    char size[32];
    for (std::size_t at = 0; at < body.size(); at += 100'000) {
      const std::size_t n = std::min<std::size_t>(100'000, body.size() - at);
      std::snprintf(size, sizeof size, "%zx\r\n", n);
      r += size;
      r.append(body, at, n);
      r += "\r\n";
    }
    return r + "0\r\n\r\n";
  }();
  return reply;
}

RawReply Redirect(std::string_view location, std::string_view body = {},
                  std::string_view status = "302 Found", std::string_view more = {}) {
  return RawReply{HttpResponse(
      body, std::string(more) + "Location: " + std::string(location) + "\r\n", status)};
}

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override { internal::ClearCookieStoreForTesting(); }

  // The routes most tests use.
  RawReply Answer(const std::string& request) {
    const std::string method = testing::RequestMethod(request);
    const std::string path = testing::RequestTarget(request);
    const std::string cookie = testing::RequestHeader(request, "Cookie");
    if (method == "GET") {
      if (path == "/hello") return RawReply{HttpResponse("hello")};
      if (path == "/bytes") return RawReply{HttpResponse(std::string("a\0b\xff", 4))};
      if (path == "/utf8") return RawReply{HttpResponse("\xe4\xb8\xad\xe6\x96\x87")};
      if (path == "/big5") return RawReply{HttpResponse("\xa4\xa4\xb5\xd8")};
      if (path == "/redirect") return Redirect("/hello", "moved");
      if (path == "/to-ftp") return Redirect("ftp://127.0.0.1/file", "not followed");
      if (path == "/loop") {
        ++loopHits_;
        return Redirect("/loop");
      }
      if (path == "/set") return RawReply{HttpResponse("set", "Set-Cookie: sid=abc; path=/\r\n")};
      if (path == "/set-http-only") {
        return RawReply{HttpResponse("set", "Set-Cookie: ho=1; path=/; HttpOnly\r\n")};
      }
      if (path == "/login") {
        return Redirect("/whoami", {}, "302 Found", "Set-Cookie: session=chain; path=/\r\n");
      }
      if (path == "/whoami") return RawReply{HttpResponse("cookie=" + cookie)};
      if (path == "/after-twenty-pumps") {
        // Bounded, so a fault cannot hold the server forever.
        twentyPumps_.wait_for(std::chrono::seconds(60));
        return RawReply{HttpResponse("late")};
      }
      if (path == "/slow") {
        return RawReply{.bytes = HttpResponse("late"), .delay = std::chrono::milliseconds(1500)};
      }
      if (path.rfind("/echo/", 0) == 0) {
        const std::string n = path.substr(6);
        return RawReply{
            HttpResponse("echo " + n + " " + cookie, "Set-Cookie: n" + n + "=" + n + "\r\n")};
      }
      if (path == "/large") return RawReply{HttpResponse(LargeBody())};
      if (path == "/large-chunked") return RawReply{LargeChunkedReply()};
    }
    if (method == "POST" && path == "/post-303") return Redirect("/method", {}, "303 See Other");
    if (method == "POST" && path == "/post-307") {
      return Redirect("/method", {}, "307 Temporary Redirect");
    }
    if ((method == "GET" || method == "POST") && path == "/method") {
      return RawReply{HttpResponse(method + " [" + testing::RequestBody(request) + "] " +
                                   testing::RequestHeader(request, "Content-Length"))};
    }
    return RawReply{HttpResponse("not found", {}, "404 Not Found")};
  }

  std::atomic<int> loopHits_{0};
  std::promise<void> pumpedTwenty_;
  std::shared_future<void> twentyPumps_ = pumpedTwenty_.get_future().share();
  RawPeer server_{RawPeer::Script([this](const std::string& request) { return Answer(request); })};
};

TEST_F(FetchTest, BodyAndRawReplyHeaders) {
  Text headers = "untouched";
  Text cookies = "untouched";
  EXPECT_EQ(HttpFetch(server_.Url("/hello"), 0, {}, {}, {}, {}, 10, &headers, 0, &cookies),
            "hello");
  EXPECT_EQ(headers.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_NE(headers.find("\r\nContent-Length: 5\r\n"), std::string::npos);
  EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");
  EXPECT_EQ(cookies, "");
}

TEST_F(FetchTest, UnconvertedBodyKeepsEveryByte) {
  EXPECT_EQ(HttpFetch(server_.Url("/bytes")), std::string("a\0b\xff", 4));
}

TEST_F(FetchTest, LargeBodyComesBackByteForByte) {
  // Large bodies travel through the exchange stream as buffers of their own;
  // both a sized and a chunked reply must arrive whole and in order.
  EXPECT_TRUE(HttpFetch(server_.Url("/large")) == LargeBody());
  EXPECT_TRUE(HttpFetch(server_.Url("/large-chunked")) == LargeBody());
}

TEST_F(FetchTest, BlankUrlReturnsEmptyAtOnce) {
  // Every wait for a worker runs the thread's event pump at least once, so a
  // pump that never runs shows that no request was started or waited for.
  int pumped = 0;
  internal::SetThreadEventPumpForTesting([&pumped] { ++pumped; });
  EXPECT_EQ(HttpFetch("   "), "");
  EXPECT_EQ(HttpFetch(""), "");
  internal::SetThreadEventPumpForTesting({});
  EXPECT_EQ(pumped, 0);
}

TEST_F(FetchTest, Decoding) {
  EXPECT_EQ(HttpFetch(server_.Url("/utf8"), 0, {}, {}, {}, {}, 10, nullptr, 1), "\xd6\xd0\xce\xc4");
  EXPECT_EQ(HttpFetch(server_.Url("/big5"), 0, {}, {}, {}, {}, 10, nullptr, 2), "\xd6\xd0\xbb\xaa");
  EXPECT_EQ(HttpFetch(server_.Url("/utf8"), 0, {}, {}, {}, {}, 10, nullptr, 3),
            "\xe4\xb8\xad\xe6\x96\x87");
}

TEST_F(FetchTest, RedirectFollowedOrNot) {
  Text headers;
  EXPECT_EQ(HttpFetch(server_.Url("/redirect"), 0, {}, {}, {}, {}, 10, &headers), "hello");
  EXPECT_EQ(headers.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(headers.find("302"), std::string::npos) << headers;

  EXPECT_EQ(HttpFetch(server_.Url("/redirect"), 0, {}, {}, {}, {}, 10, &headers, 0, nullptr, false),
            "moved");
  EXPECT_EQ(headers.substr(0, 20), "HTTP/1.1 302 Found\r\n");
  EXPECT_NE(headers.find("\r\nLocation: /hello\r\n"), std::string::npos) << headers;
}

TEST(FetchMisbehaving, RedirectThatBreaksOffIsNotFollowed) {
  // A redirect whose body ends before its announced length is the last hop.
  RawPeer peer([](const std::string& request) {
    if (testing::RequestTarget(request) == "/next") return RawReply{HttpResponse("followed")};
    return RawReply{"HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 10\r\n\r\nabc"};
  });
  Text headers;
  EXPECT_EQ(HttpFetch(peer.Url("/start"), 0, {}, {}, {}, {}, 10, &headers), "abc");
  EXPECT_EQ(headers.substr(0, 20), "HTTP/1.1 302 Found\r\n");
  EXPECT_EQ(peer.Requests().size(), 1u);
}

TEST_F(FetchTest, RedirectToAnotherSchemeIsNotFollowed) {
  Text headers;
  EXPECT_EQ(HttpFetch(server_.Url("/to-ftp"), 0, {}, {}, {}, {}, 10, &headers), "not followed");
  EXPECT_EQ(headers.substr(0, 12), "HTTP/1.1 302");
}

TEST_F(FetchTest, EndlessRedirectLoopEnds) {
  Text headers;
  EXPECT_EQ(HttpFetch(server_.Url("/loop"), 0, {}, {}, {}, {}, 10, &headers), "");
  EXPECT_EQ(loopHits_.load(), 11);
  EXPECT_EQ(headers.substr(0, 12), "HTTP/1.1 302");
}

TEST_F(FetchTest, PostRedirects) {
  // After a 303 the next request is a GET without the body or its lines;
  // a 307 repeats the POST with its body.
  EXPECT_EQ(HttpFetch(server_.Url("/post-303"), 1, {}, {}, "x=1"), "GET [] ");
  EXPECT_EQ(HttpFetch(server_.Url("/post-307"), 1, {}, {}, "x=1"), "POST [x=1] 3");
}

TEST_F(FetchTest, CookieSetByOneReplyIsSentByTheNext) {
  Text cookies;
  EXPECT_EQ(HttpFetch(server_.Url("/set"), 0, {}, {}, {}, {}, 10, nullptr, 0, &cookies), "set");
  EXPECT_EQ(cookies, "sid=abc;");
  EXPECT_EQ(HttpFetch(server_.Url("/whoami")), "cookie=sid=abc");
}

TEST_F(FetchTest, CookieSetDuringARedirectChainIsKept) {
  Text cookies;
  EXPECT_EQ(HttpFetch(server_.Url("/login"), 0, {}, {}, {}, {}, 10, nullptr, 0, &cookies),
            "cookie=session=chain");
  // Only the final reply's Set-Cookie lines are gathered.
  EXPECT_EQ(cookies, "");
  EXPECT_EQ(HttpFetch(server_.Url("/whoami")), "cookie=session=chain");
}

TEST_F(FetchTest, CookieTextKeepsTheStoreOut) {
  ASSERT_EQ(HttpFetch(server_.Url("/set")), "set");
  EXPECT_EQ(HttpFetch(server_.Url("/whoami"), 0, {}, {}, {}, "own=1"), "cookie=own=1");
  // Nor does the client carry a cookie from one hop of a chain to the next.
  internal::ClearCookieStoreForTesting();
  EXPECT_EQ(HttpFetch(server_.Url("/login"), 0, {}, {}, {}, "own=1"), "cookie=own=1");
  EXPECT_EQ(HttpFetch(server_.Url("/whoami")), "cookie=");
}

TEST_F(FetchTest, CookieTextStillStoresTheFinalReplysCookies) {
  EXPECT_EQ(HttpFetch(server_.Url("/set"), 0, {}, {}, {}, "own=1"), "set");
  EXPECT_EQ(HttpFetch(server_.Url("/whoami")), "cookie=sid=abc");
}

TEST_F(FetchTest, HttpOnlyCookieIsStoredAndSent) {
  // Once stored by the client itself, once by the worker (a cookie text keeps
  // the client's own store out of the request).
  for (const char* cookies : {"", "own=1"}) {
    internal::ClearCookieStoreForTesting();
    EXPECT_EQ(HttpFetch(server_.Url("/set-http-only"), 0, {}, {}, {}, cookies), "set") << cookies;
    EXPECT_EQ(HttpFetch(server_.Url("/whoami")), "cookie=ho=1") << cookies;
  }
}

TEST_F(FetchTest, TimeOutZeroReturnsAtOnce) {
  // The wait wakes (and pumps) every 10 ms until the limit: a single pump
  // means it gave up at its first wake-up, without waiting for the reply.
  int pumped = 0;
  internal::SetThreadEventPumpForTesting([&pumped] { ++pumped; });
  Text headers = "untouched";
  Text cookies = "untouched";
  EXPECT_EQ(HttpFetch(server_.Url("/hello"), 0, {}, {}, {}, {}, 0, &headers, 1, &cookies),
            kTimeout);
  internal::SetThreadEventPumpForTesting({});
  EXPECT_EQ(pumped, 1);
  EXPECT_EQ(headers, "untouched");
  EXPECT_EQ(cookies, "untouched");
  EXPECT_EQ(HttpFetch(server_.Url("/hello"), 0, {}, {}, {}, {}, -5), kTimeout);
}

TEST_F(FetchTest, SlowServerHitsTheLimitAndTheTextIsNotConverted) {
  for (int decoding : {0, 1, 2}) {
    const auto start = Clock::now();
    EXPECT_EQ(HttpFetch(server_.Url("/slow"), 0, {}, {}, {}, {}, 1, nullptr, decoding), kTimeout);
    const long long ms = MsSince(start);
    EXPECT_GE(ms, 1000);
    EXPECT_LT(ms, 1400);
  }
}

TEST_F(FetchTest, EventPumpRunsAfterEveryWakeUp) {
  // The server answers only once the pump has run twenty times: the body
  // comes back only if the wait keeps waking up and pumping while it waits.
  int pumped = 0;
  internal::SetThreadEventPumpForTesting([this, &pumped] {
    if (++pumped == 20) pumpedTwenty_.set_value();
  });
  EXPECT_EQ(HttpFetch(server_.Url("/after-twenty-pumps"), 0, {}, {}, {}, {}, 60), "late");
  const int afterReply = pumped;
  EXPECT_GE(afterReply, 20);
  EXPECT_EQ(HttpFetch(server_.Url("/hello"), 0, {}, {}, {}, {}, 0), kTimeout);
  EXPECT_EQ(pumped, afterReply + 1);  // a limit of 0 still pumps once
  internal::SetThreadEventPumpForTesting({});
  EXPECT_EQ(HttpFetch(server_.Url("/hello")), "hello");
  EXPECT_EQ(pumped, afterReply + 1);
}

TEST_F(FetchTest, EventPumpBelongsToItsThreadAlone) {
  std::atomic<int> pumped{0};
  // Registered by a thread that ends without removing it.
  std::thread([&pumped] {
    internal::SetThreadEventPumpForTesting([&pumped] { ++pumped; });
  }).join();
  for (int i = 0; i < 4; ++i) {
    std::thread([this] {
      EXPECT_EQ(HttpFetch(server_.Url("/hello"), 0, {}, {}, {}, {}, 0), kTimeout);
    }).join();
  }
  EXPECT_EQ(HttpFetch(server_.Url("/hello"), 0, {}, {}, {}, {}, 0), kTimeout);
  EXPECT_EQ(pumped.load(), 0);
}

TEST_F(FetchTest, SixteenFetchesAtOnceKeepTheirOwnResults) {
  constexpr int kCount = 16;
  std::vector<ByteString> bodies(kCount);
  std::vector<Text> cookies(kCount);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCount; ++i) {
    threads.emplace_back([&, i] {
      const std::string n = std::to_string(i);
      bodies[i] = HttpFetch(server_.Url("/echo/" + n), 0, {}, {}, {}, "mine=" + n, 20, nullptr, 0,
                            &cookies[i]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kCount; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(bodies[i], "echo " + n + " mine=" + n);
    EXPECT_EQ(cookies[i], "n" + n + "=" + n + ";");
  }
}

TEST(FetchFailure, RefusedConnectionGivesEmptyTexts) {
  RawPeer* peer = new RawPeer(RawReply{});
  const std::string hostPort = peer->HostPort();
  delete peer;  // nobody listens there any more
  for (const std::string scheme : {"http://", "https://"}) {
    Text headers = "untouched";
    Text cookies = "untouched";
    EXPECT_EQ(HttpFetch(scheme + hostPort + "/x", 0, {}, {}, {}, "k=v", 10, &headers, 0, &cookies),
              "")
        << scheme;
    EXPECT_EQ(headers, "") << scheme;
    EXPECT_EQ(cookies, "") << scheme;
  }
}

TEST(FetchFailure, UnusableHostOrPortGivesEmptyTexts) {
  for (const char* url :
       {"http://bad host/", "http://h:99999/", "http://h:0/", "http:///x", "http://user@host/"}) {
    Text headers = "untouched";
    EXPECT_EQ(HttpFetch(url, 0, {}, {}, {}, {}, 10, &headers), "") << url;
    EXPECT_EQ(headers, "") << url;
  }
}

TEST(FetchFailure, ResetBeforeAnyReplyGivesBlankHeaders) {
  RawPeer peer(RawReply{.bytes = "", .end = RawReply::End::kReset});
  Text headers;
  EXPECT_EQ(HttpFetch(peer.Url("/"), 0, {}, {}, {}, {}, 10, &headers), "");
  EXPECT_EQ(headers, std::string(2048, ' '));
}

TEST(FetchMisbehaving, DrippedReplyArrivesWhole) {
  RawPeer peer(RawReply{.bytes = HttpResponse("dripped body", "Set-Cookie: d=1\r\n"),
                        .dripChunk = 3,
                        .dripPause = std::chrono::milliseconds(2)});
  Text cookies;
  EXPECT_EQ(HttpFetch(peer.Url("/"), 0, {}, {}, {}, "x=1", 10, nullptr, 0, &cookies),
            "dripped body");
  EXPECT_EQ(cookies, "d=1;");
}

TEST(FetchMisbehaving, HugeHeadersComeBackWholeWithTheirCookies) {
  std::string extra;
  for (int i = 0; i < 200; ++i)
    extra += "X-Pad-" + std::to_string(i) + ": " + std::string(100, 'p') + "\r\n";
  extra += "Set-Cookie: after=pad; path=/\r\nSet-Cookie: bare=1\r\n";
  RawPeer peer(RawReply{.bytes = HttpResponse("ok", extra)});
  Text headers;
  Text cookies;
  EXPECT_EQ(HttpFetch(peer.Url("/"), 0, {}, {}, {}, "x=1", 10, &headers, 0, &cookies), "ok");
  EXPECT_GT(headers.size(), 20000u);
  EXPECT_NE(headers.find("X-Pad-199: "), std::string::npos);
  EXPECT_EQ(cookies, "after=pad;bare=1;");
}

TEST(FetchMisbehaving, SubstituteByteEndsTheCookieLines) {
  RawPeer peer(
      RawReply{.bytes = HttpResponse(
                   "ok", "Set-Cookie: a=1; path=/\r\nX-Odd: \x1a\r\nSet-Cookie: b=2\r\n")});
  Text headers;
  Text cookies;
  EXPECT_EQ(HttpFetch(peer.Url("/"), 0, {}, {}, {}, "x=1", 10, &headers, 0, &cookies), "ok");
  EXPECT_NE(headers.find("X-Odd: \x1a\r\n"), std::string::npos);
  EXPECT_EQ(cookies, "a=1;");
}

TEST(FetchMisbehaving, BrokenChunkedBodyEndsWithWhatArrived) {
  RawPeer peer(RawReply{.bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "5\r\nfirst\r\nzz\r\nnever"});
  EXPECT_EQ(HttpFetch(peer.Url("/"), 0, {}, {}, {}, {}, 10), "first");
}

TEST(FetchMisbehaving, SilentPeerTimesOutAndTheWorkerLetsGo) {
  std::atomic<int> served{0};
  RawPeer peer([&served](const std::string&) {
    ++served;
    return RawReply{.bytes = "", .end = RawReply::End::kKeepOpen};
  });
  const auto start = Clock::now();
  EXPECT_EQ(HttpFetch(peer.Url("/"), 0, {}, {}, {}, {}, 1), kTimeout);
  EXPECT_LT(MsSince(start), 1400);
  EXPECT_EQ(served.load(), 1);
  // The worker is told to stop and hangs up on its own, within about a
  // second, while the peer still holds the connection open.
  EXPECT_TRUE(peer.WaitForHangups(1, std::chrono::milliseconds(2500)));
}

// A port on 127.0.0.1 where nobody listens any more.
std::string ClosedHostPort() {
  RawPeer* gone = new RawPeer(RawReply{});
  const std::string hostPort = gone->HostPort();
  delete gone;
  return hostPort;
}

TEST(ProxyFetch, PlainRequestAsksTheProxyForTheAbsoluteUrl) {
  RawPeer proxy(RawReply{HttpResponse("from the proxy")});
  const std::string origin = ClosedHostPort();  // only the proxy can answer
  EXPECT_EQ(HttpFetch("http://" + origin + "/p?q=1", 0, proxy.HostPort(), {}, {}, {}, 10),
            "from the proxy");
  const std::vector<std::string> requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& sent = requests[0];
  EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "GET http://" + origin + "/p?q=1 HTTP/1.1");
  EXPECT_NE(sent.find("\r\nAccept-Language: zh-cn\r\n"), std::string::npos) << sent;
}

TEST(ProxyFetch, SecureRequestNeverGoesThroughTheProxy) {
  if (testing::UnderWine()) {
    GTEST_SKIP() << "wine's WinINet aborts on a secure request while a proxy for http is set";
  }
  RawPeer proxy(RawReply{HttpResponse("from the proxy")});
  // It fails on the closed port instead.
  EXPECT_EQ(HttpFetch("https://" + ClosedHostPort() + "/s", 0, proxy.HostPort(), {}, {}, {}, 10),
            "");
  EXPECT_TRUE(proxy.Requests().empty());
}

TEST(WorkerStop, RunsTheActionOnceAndNeverAfterItIsCleared) {
  int runs = 0;
  WorkerStop registeredFirst;
  registeredFirst.SetAction([&runs] { ++runs; });
  EXPECT_FALSE(registeredFirst.Raised());
  registeredFirst.Raise();
  registeredFirst.Raise();
  EXPECT_TRUE(registeredFirst.Raised());
  EXPECT_EQ(runs, 1);

  WorkerStop raisedFirst;
  raisedFirst.Raise();
  raisedFirst.SetAction([&runs] { ++runs; });  // runs at once
  EXPECT_EQ(runs, 2);

  WorkerStop cleared;
  cleared.SetAction([&runs] { ++runs; });
  cleared.ClearAction();
  cleared.Raise();
  EXPECT_TRUE(cleared.Raised());
  EXPECT_EQ(runs, 2);
}

// Runs the worker on a block written into a fresh stream, as the fetch does,
// and returns the block it wrote back.
ByteStringArray ThroughTheWorker(const ByteStringArray& request) {
  const StreamHandle stream = OpenMemoryStream();
  ByteStringArray block(kExchangeSlotCount);
  EXPECT_TRUE(StreamWriteData(stream, request));
  RequestWorker(stream);
  EXPECT_TRUE(StreamSeekToStart(stream));
  EXPECT_TRUE(StreamReadData(stream, block));
  CloseStream(stream);
  return block;
}

TEST(RequestWorkerBlock, FailureLeavesEmptySlotsAndKeepsTheRest) {
  RawPeer* peer = new RawPeer(RawReply{});
  const std::string url = peer->Url("/x");
  delete peer;
  const ByteStringArray block =
      ThroughTheWorker(MakeExchangeBlock(url, 0, "", "X: 1\r\n", "d", "k=v", true));
  EXPECT_EQ(block[kSlotUrlOrBody], "");
  EXPECT_EQ(block[kSlotVerbOrReplyCookies], "");
  EXPECT_EQ(block[kSlotProxy], "");
  EXPECT_EQ(block[kSlotHeaders], "X: 1\r\n");
  EXPECT_EQ(block[kSlotPostData], "d");
  EXPECT_EQ(block[kSlotCookiesOrReplyHeaders], "");
  EXPECT_EQ(block[kSlotAllowRedirect], "\xd5\xe6");
}

TEST(RequestWorkerBlock, OtherVerbIsNeverSent) {
  RawPeer peer(RawReply{HttpResponse("ok")});
  ByteStringArray request = MakeExchangeBlock(peer.Url("/"), 0, "", "", "", "", true);
  request[kSlotVerbOrReplyCookies] = "PUT";
  const ByteStringArray block = ThroughTheWorker(request);
  EXPECT_EQ(block[kSlotUrlOrBody], "");
  EXPECT_EQ(block[kSlotCookiesOrReplyHeaders], std::string(2048, ' '));
  EXPECT_EQ(block[kSlotVerbOrReplyCookies], "");
  EXPECT_TRUE(peer.Requests().empty());
}

TEST(RequestWorkerBlock, UnreadableBlockWritesNothing) {
  const StreamHandle stream = OpenMemoryStream();
  ByteStringArray five(5);
  five[1] = "http://127.0.0.1:1/";
  ASSERT_TRUE(StreamWriteData(stream, five));
  RequestWorker(stream);
  ByteStringArray again(5);
  ASSERT_TRUE(StreamSeekToStart(stream));
  ASSERT_TRUE(StreamReadData(stream, again));
  EXPECT_EQ(again[1], "http://127.0.0.1:1/");
  CloseStream(stream);
}

}  // namespace
}  // namespace pellora
