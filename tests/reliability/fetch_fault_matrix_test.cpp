// The fetch against local peers that fail in the ways a server can: each
// fault ends in its defined result (a body or a prefix of it, the empty body,
// the time-out text; at the lookup the not-found text) within its time
// limit, and leaves no thread or socket of the fetch behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "fetch_settings.h"
#include "lookup/run_lookup.h"
#include "support/host_services.h"
#include "support/loopback.h"
#include "support/platform.h"
#include "support/process_census.h"
#include "support/raw_peer.h"
#include "support/wait.h"
#include "web/http_fetch.h"
#include "web/internal/reply_bound.h"
#include "web/internal/transport.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::HttpResponse;
using testing::OpenHandleCount;
using testing::RawPeer;
using testing::RawReply;
using testing::ThreadCount;
using testing::WaitUntil;

using Clock = std::chrono::steady_clock;

struct Timed {
  ByteString body;
  long long ms = 0;
};

Timed TimedFetch(const std::string& url, int timeoutSeconds, Text* headers = nullptr,
                 Text* cookies = nullptr) {
  const auto start = Clock::now();
  Timed t;
  t.body = HttpFetch(url, 0, {}, {}, {}, {}, timeoutSeconds, headers, 0, cookies);
  t.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return t;
}

// A reply that wine's WinINet reads without end: the fetch ends at its
// 5-second time-out with the time-out text and writes neither reply text.
Timed ExpectWineTimeOut(const std::string& url) {
  Text headers = "untouched";
  Text cookies = "untouched";
  const Timed t = TimedFetch(url, 5, &headers, &cookies);
  EXPECT_EQ(t.body, FetchTimeoutText());
  EXPECT_EQ(headers, "untouched");
  EXPECT_EQ(cookies, "untouched");
  return t;
}

std::string ClosedPortUrl() {
  return "http://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort()) + "/";
}

bool IsPrefix(const std::string& part, const std::string& whole) {
  return whole.compare(0, part.size(), part) == 0 && part.size() <= whole.size();
}

// Takes a census of threads and open handles (descriptors) before each test
// (after one warm-up fetch, so the HTTP client's process-wide state already
// exists) and checks afterwards that the fetch left nothing behind. Peers and
// servers live in the test body and are gone by then; a worker stopped at a
// time-out is given a few seconds to notice.
class FetchCensusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // One whole fetch first, so that the HTTP client's own threads (wine's
      // WinINet starts one to expire pooled connections) are in the census.
      RawPeer warm(RawReply{HttpResponse("warm")});
      (void)HttpFetch(warm.Url("/"), 0, {}, {}, {}, {}, 5);
    }
    threads_ = ThreadCount();
    handles_ = OpenHandleCount();
  }

  void TearDown() override {
    if (workerRunsOn_) return;
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads_; }, 5s))
        << ThreadCount() << " threads, " << threads_ << " before";
    // Idle keep-alive connections are the pool's, not left-overs.
    reliability::CloseIdleConnections();
    if (handles_ < 0) {
      std::printf("%s\n", testing::HandlesNotCountedBecause());
      return;
    }
    EXPECT_TRUE(WaitUntil([&] { return OpenHandleCount() <= handles_; }, 5s))
        << OpenHandleCount() << " handles open, " << handles_ << " before";
  }

  // For a worker given up on that runs on inside the HTTP client after the
  // test (wine's WinINet busy with a reply): the census is left out.
  void LetWorkerRunOn() { workerRunsOn_ = true; }

  // True once no more than `extra` threads beyond the census are running.
  bool ThreadsSettleAt(int extra, std::chrono::milliseconds limit) const {
    return WaitUntil([&] { return ThreadCount() <= threads_ + extra; }, limit);
  }

 private:
  int threads_ = 0;
  int handles_ = 0;
  bool workerRunsOn_ = false;
};

enum class Outcome {
  kExact,        // the body `expected`
  kPrefix,       // a prefix of `expected`, possibly empty
  kEmpty,        // the empty body
  kTimeoutText,  // the time-out text
};

struct FaultCase {
  const char* name;
  bool listen;     // false: nobody listens on the port
  RawReply reply;  // what the peer sends
  int timeoutSeconds;
  Outcome outcome;
  std::string expected;
  long long minMs;  // the fetch takes at least ...
  long long maxMs;  // ... and at most this long
  // Where wine's WinINet differs from Windows': how, in one line, and the
  // result it gives then.
  const char* wine = nullptr;
  Outcome wineOutcome = Outcome::kEmpty;
  std::string wineExpected{};
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

std::string Digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

RawReply Reply(std::string bytes, RawReply::End end = RawReply::End::kClose) {
  RawReply r;
  r.bytes = std::move(bytes);
  r.end = end;
  return r;
}

RawReply Drip(std::string bytes, std::chrono::milliseconds pause) {
  RawReply r = Reply(std::move(bytes));
  r.dripChunk = 1;
  r.dripPause = pause;
  return r;
}

const char kHtml[] = "<html><body><h1>500 Internal Server Error</h1></body></html>";

std::vector<FaultCase> FaultCases() {
  const std::string full = Digits(2000);
  const std::string head2000 = "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n";
  return {
      {"ConnectionRefused", false, {}, 10, Outcome::kEmpty, "", 0, 3000},
      {"ResetInTheMiddleOfTheBody", true,
       Reply(head2000 + full.substr(0, 1000), RawReply::End::kReset), 10, Outcome::kPrefix, full, 0,
       3000},
      {"ClosedBeforeTheBodyEnds", true, Reply(head2000 + full.substr(0, 10)), 10, Outcome::kExact,
       full.substr(0, 10), 0, 3000},
      {"DripsAByteASecondUntilTheTimeOut", true, Drip(HttpResponse(Digits(64)), 1000ms), 2,
       Outcome::kTimeoutText, "", 2000, 4000,
       "closing a handle does not cut short a receive that keeps getting bytes: the stopped "
       "worker ends when the peer hangs up",
       Outcome::kTimeoutText},
      {"SilentUntilTheTimeOut", true, Reply("", RawReply::End::kKeepOpen), 1, Outcome::kTimeoutText,
       "", 1000, 3000},
      {"ZeroTimeOutAnswersAtOnce", true, Reply("", RawReply::End::kKeepOpen), 0,
       Outcome::kTimeoutText, "", 0, 1000},
      // The chunks decoded before the broken size line are the body.
      {"BrokenChunkedEncoding", true,
       Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\nmore"), 10,
       Outcome::kExact, "hello", 0, 3000},
      {"ChunkSizeBeyondAnyNumber", true,
       Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
             "FFFFFFFFFFFFFFFFFFFFFFFF\r\nabc"),
       10, Outcome::kEmpty, "", 0, 3000,
       "a chunk size beyond any number is read as some size and the bytes after it passed on",
       Outcome::kPrefix, "abc"},
      {"ClosesWithoutAnswering", true, Reply(""), 10, Outcome::kEmpty, "", 0, 3000},
      {"ResetsWithoutAnswering", true, Reply("", RawReply::End::kReset), 10, Outcome::kEmpty, "", 0,
       3000},
      {"AnswersWithSomethingThatIsNotHttp", true, Reply("\x16\x03\x01garbage\r\n\r\n"), 10,
       Outcome::kEmpty, "", 0, 3000,
       "a first line that is no status line is taken for \"HTTP/1.0 200 OK\" and what follows "
       "it for the body",
       Outcome::kExact, "\r\n"},
      {"ServerErrorWithAnHtmlBody", true,
       Reply(HttpResponse(kHtml, "Content-Type: text/html\r\n", "500 Internal Server Error")), 10,
       Outcome::kExact, kHtml, 0, 3000},
  };
}

class FetchFaultMatrixTest : public FetchCensusTest,
                             public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FetchFaultMatrixTest, EndsInItsDefinedResultInTime) {
  FaultCase c = GetParam();
  const bool wine = c.wine != nullptr && testing::UnderWine();
  if (wine) {
    std::printf("wine difference: %s\n", c.wine);
    c.outcome = c.wineOutcome;
    c.expected = c.wineExpected;
  }
  Timed t;
  if (c.listen) {
    RawPeer peer(c.reply);
    t = TimedFetch(peer.Url("/fault"), c.timeoutSeconds);
    if (c.outcome == Outcome::kTimeoutText && !wine) {
      // The peer goes on dripping or waiting; the abandoned worker must stop
      // by itself all the same. Only the peer's accept loop remains then.
      EXPECT_TRUE(ThreadsSettleAt(1, 3s)) << "the stopped worker is still running";
    }
  } else {
    t = TimedFetch(ClosedPortUrl(), c.timeoutSeconds);
  }
  switch (c.outcome) {
    case Outcome::kExact:
      EXPECT_EQ(t.body, c.expected);
      break;
    case Outcome::kPrefix:
      EXPECT_TRUE(IsPrefix(t.body, c.expected)) << "body of " << t.body.size() << " bytes";
      break;
    case Outcome::kEmpty:
      EXPECT_EQ(t.body, "");
      break;
    case Outcome::kTimeoutText:
      EXPECT_EQ(t.body, FetchTimeoutText());
      break;
  }
  EXPECT_GE(t.ms, c.minMs);
  EXPECT_LE(t.ms, c.maxMs);
}

INSTANTIATE_TEST_SUITE_P(Faults, FetchFaultMatrixTest, ::testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// 10 MB of reply headers, each line under a name of its own. libcurl takes
// no head that large, so the head never completes: the fetch ends soon with
// no body and the 2048 blanks of headers not to be had, holding on to none
// of the megabytes. WinINet takes a head of any size within the reply bound:
// the body and the whole head come back, in time.
TEST_F(FetchCensusTest, TenMegabytesOfReplyHeaders) {
  RawPeer peer([](const std::string&) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    const std::string filler = ": " + std::string(1000, 'f') + "\r\n";
    for (int n = 0; head.size() < (10u << 20); ++n) {
      head += "X-Filler-" + std::to_string(n) + filler;
    }
    return Reply(head + "Content-Length: 2\r\n\r\nok");
  });
  if (testing::UnderWine()) {
    std::printf(
        "wine difference: WinINet takes minutes over 10 MB of header lines (it searches "
        "all it has for each), so the fetch ends at its time-out and the worker runs on\n");
    EXPECT_LT(ExpectWineTimeOut(peer.Url("/big")).ms, 7000);
    LetWorkerRunOn();
    return;
  }
  Text headers = "untouched";
  Text cookies = "untouched";
  const Timed t = TimedFetch(peer.Url("/big"), 30, &headers, &cookies);
  // Checked as truth values: a failure must not print megabytes.
  if (testing::kWinInet) {
    EXPECT_EQ(t.body, "ok");
    EXPECT_TRUE(headers.size() > (10u << 20) && headers.rfind("HTTP/1.1 200 OK\r\n", 0) == 0)
        << headers.size() << " bytes: " << headers.substr(0, 60);
  } else {
    EXPECT_TRUE(t.body.empty()) << t.body.substr(0, 80);
    EXPECT_TRUE(headers == std::string(2048, ' ')) << headers.substr(0, 60);
  }
  EXPECT_EQ(cookies, "");
  EXPECT_LT(t.ms, 30000);
}

// A 0x1A byte in the reply headers ends the header text for the cookie
// gathering: the cookies before it are kept, the reading ends, the body
// comes back whole.
TEST_F(FetchCensusTest, SubstituteByteInReplyHeaders) {
  RawPeer peer(Reply(HttpResponse("body",
                                  "Set-Cookie: a=1; path=/\r\n"
                                  "X-Odd: \x1a\r\n"
                                  "Set-Cookie: b=2; path=/\r\n")));
  Text cookies;
  const Timed t = TimedFetch(peer.Url("/sub"), 10, nullptr, &cookies);
  EXPECT_EQ(t.body, "body");
  EXPECT_EQ(cookies, "a=1;");
  EXPECT_LT(t.ms, 3000);
}

// Every request is answered with a redirect to the next one: the fetch
// gives up after a bounded number of hops, long before its time-out.
TEST_F(FetchCensusTest, EndlessRedirectLoop) {
  std::atomic<int> hops{0};
  RawPeer peer([&](const std::string&) {
    const int n = ++hops;
    return Reply(
        HttpResponse("moved", "Location: /loop/" + std::to_string(n) + "\r\n", "302 Found"));
  });
  const Timed t = TimedFetch(peer.Url("/loop/0"), 20);
  EXPECT_TRUE(t.body.empty() || t.body == "moved") << t.body.substr(0, 80);
  EXPECT_NE(t.body, FetchTimeoutText());
  EXPECT_LE(hops.load(), 11);
  EXPECT_LT(t.ms, 10000);
}

// What one reply may hold is bounded, here at a small size: a body or a
// head beyond the bound ends the request as a failed one (empty body, no
// headers, no cookies, nothing stored), up to it the body is kept whole.
class ReplyBoundTest : public FetchCensusTest {
 protected:
  static constexpr std::size_t kBound = std::size_t{64} << 10;

  void SetUp() override {
    internal::SetReplyBoundForTesting(kBound);
    internal::ClearCookieStoreForTesting();
    FetchCensusTest::SetUp();
  }
  void TearDown() override {
    FetchCensusTest::TearDown();
    internal::SetReplyBoundForTesting(0);
    internal::ClearCookieStoreForTesting();
  }

  // True when a later request to this host carries no cookie from the store.
  static bool NothingStored() {
    RawPeer echo(Reply(HttpResponse("ok")));
    const ByteString body = HttpFetch(echo.Url("/after"), 0, {}, {}, {}, {}, 10);
    const auto requests = echo.Requests();
    return body == "ok" && requests.size() == 1 &&
           requests[0].find("\r\nCookie:") == std::string::npos;
  }
};

TEST_F(ReplyBoundTest, BodyUpToTheBoundIsKeptWholeBeyondItNothing) {
  const struct {
    const char* name;
    std::size_t size;
    bool announced;  // Content-Length, or the end of the body at the close
  } cases[] = {
      {"just-under", kBound - 1, true},
      {"at-the-bound", kBound, true},
      {"one-over", kBound + 1, true},
      {"just-under-until-close", kBound - 1, false},
      {"one-over-until-close", kBound + 1, false},
  };
  for (const auto& c : cases) {
    const std::string body = Digits(c.size);
    const std::string cookie = "Set-Cookie: big=1; path=/\r\n";
    RawPeer peer(Reply(c.announced ? HttpResponse(body, cookie)
                                   : "HTTP/1.1 200 OK\r\n" + cookie + "\r\n" + body));
    Text headers;
    Text cookies;
    const Timed t = TimedFetch(peer.Url("/body"), 30, &headers, &cookies);
    if (c.size <= kBound) {
      // Checked as truth values: a failure must not print the body.
      EXPECT_TRUE(t.body == body) << c.name << ": " << t.body.size() << " bytes";
      EXPECT_EQ(cookies, "big=1;") << c.name;
    } else {
      EXPECT_TRUE(t.body.empty()) << c.name << ": " << t.body.size() << " bytes";
      EXPECT_EQ(headers, "") << c.name;
      EXPECT_EQ(cookies, "") << c.name;
      EXPECT_TRUE(NothingStored()) << c.name;
    }
    internal::ClearCookieStoreForTesting();
  }
}

// A peer that never stops sending: the fetch ends at the bound, not at the
// time-out, and keeps nothing.
TEST_F(ReplyBoundTest, EndlessBodyOrHeadEndsAsAFailedRequest) {
  const struct {
    const char* name;
    std::string start;
    std::string endless;
  } cases[] = {
      {"endless-body", "HTTP/1.1 200 OK\r\nSet-Cookie: endless=1; path=/\r\n\r\n",
       std::string(4096, 'x')},
      {"endless-body-chunked",
       "HTTP/1.1 200 OK\r\nSet-Cookie: endless=1; path=/\r\n"
       "Transfer-Encoding: chunked\r\n\r\n",
       "1000\r\n" + std::string(4096, 'x') + "\r\n"},
      {"endless-head", "HTTP/1.1 200 OK\r\nSet-Cookie: endless=1; path=/\r\n",
       "X-Filler: " + std::string(90, 'f') + "\r\n"},
  };
  for (const auto& c : cases) {
    RawReply reply = Reply(c.start);
    reply.endless = c.endless;
    RawPeer peer(reply);
    if (testing::UnderWine() && std::string_view(c.name) == "endless-head") {
      std::printf(
          "wine difference: WinINet reads a reply head without end, so an endless head "
          "ends at the fetch's time-out\n");
      ExpectWineTimeOut(peer.Url("/stream"));
      EXPECT_TRUE(NothingStored()) << c.name;
      continue;
    }
    Text headers = "untouched";
    Text cookies = "untouched";
    const Timed t = TimedFetch(peer.Url("/stream"), 60, &headers, &cookies);
    // Neither the bytes nor the time-out text.
    EXPECT_TRUE(t.body.empty()) << c.name << ": " << t.body.substr(0, 80);
    EXPECT_EQ(headers, "") << c.name;
    EXPECT_EQ(cookies, "") << c.name;
    EXPECT_TRUE(NothingStored()) << c.name;
  }
}

// A server whose certificate no one vouches for is refused: no request
// reaches it and the body is empty. The same server with a trusted
// certificate answers, so the refusal is the verification's doing.
TEST_F(FetchCensusTest, InvalidTlsCertificateIsRefused) {
  reliability::Trust(reliability::TrustedCa::kTest);
  RawPeer backend(Reply(HttpResponse("fine")));
  {
    const testing::TlsFront rogue("rogue", backend.Port());
    const Timed t = TimedFetch(rogue.Url("/"), 10);
    EXPECT_EQ(t.body, "");
    EXPECT_EQ(backend.Requests().size(), 0u);
  }
  {
    const testing::TlsFront trusted("server", backend.Port());
    EXPECT_EQ(TimedFetch(trusted.Url("/"), 10).body, "fine");
    EXPECT_EQ(backend.Requests().size(), 1u);
  }
  reliability::Trust(reliability::TrustedCa::kDefault);
}

// At the lookup, every reply from which no name can be cut (and every
// failure of the fetch) ends in the not-found text, never in an empty text.
struct BadReply {
  const char* name;
  std::string reply;  // the raw bytes the peer sends
};

class LookupFaultTest : public FetchCensusTest, public ::testing::WithParamInterface<BadReply> {};

TEST_P(LookupFaultTest, EndsInTheNotFoundText) {
  RawPeer peer(Reply(GetParam().reply));
  Text stored = "nothing stored";
  int stores = 0;
  LookupHooks hooks;
  hooks.host = peer.HostPort();
  hooks.readNumber = [] { return Text("13800138000"); };
  hooks.storeResult = [&](Text text) {
    stored = std::move(text);
    ++stores;
  };
  RunLookup(hooks);
  EXPECT_EQ(stores, 1);
  EXPECT_EQ(stored, NotFoundText());
}

std::vector<BadReply> BadReplies() {
  return {
      {"ServerErrorWithAnHtmlBody",
       HttpResponse(kHtml, "Content-Type: text/html\r\n", "500 Internal Server Error")},
      {"BodyIsNotJson", HttpResponse("Service temporarily unavailable")},
      {"JsonNull", HttpResponse("null")},
      {"DataIsNull", HttpResponse("{\"data\":null,\"time\":1}")},
      {"TruncatedJson", HttpResponse("{\"data\":{\"name\":\"\\u5f20")},
      {"EmptyBody", HttpResponse("")},
      {"BlanksBetweenTokens", HttpResponse("{\"data\": {\"name\": \"x\", \"bal\": \"1\"}}")},
      {"InvalidEscapes", HttpResponse("{\"data\":{\"name\":\"\\u12\\x\\\", \"bal\":\"")},
      {"BinaryBody", HttpResponse(std::string("\x00\xff\xfe{\"data\"", 10))},
      {"NoAnswerAtAll", ""},
  };
}

INSTANTIATE_TEST_SUITE_P(Replies, LookupFaultTest, ::testing::ValuesIn(BadReplies()),
                         [](const auto& info) { return std::string(info.param.name); });

// A lookup whose fetch timed out gets the time-out text as its body, which
// holds no name either.
TEST(LookupTimeoutTest, TimeOutTextEndsInTheNotFoundText) {
  EXPECT_EQ(LookupResultText(FetchTimeoutText(), [] { return Text("1"); }), NotFoundText());
}

}  // namespace
}  // namespace pellora
