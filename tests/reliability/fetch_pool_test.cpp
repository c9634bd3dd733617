// The pool of keep-alive connections behind the fetch, against real servers
// on 127.0.0.1: connections are reused between fetches, a server that closes
// them (saying so or not) costs no failed request, the connection of an
// abandoned transfer is never handed out again, TLS stays verified on reused
// connections and sessions, and many fetches at once each get a connection
// of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fetch_settings.h"
#include "support/host_services.h"
#include "support/platform.h"
#include "support/process_census.h"
#include "support/raw_peer.h"
#include "support/socket_shim.h"
#include "support/wait.h"
#include "values/text_ops.h"
#include "web/http_fetch.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
namespace net = testing::net;

// What the peer does with one request.
struct Answer {
  enum class Kind {
    kReply,              // send `bytes`, then keep the connection unless closeAfter
    kCloseWithoutReply,  // close at once, as a server whose idle time-out struck
    kHang,               // answer never; wait for the client to hang up
  };
  Kind kind = Kind::kReply;
  std::string bytes{};
  bool closeAfter = false;
};

// A keep-alive HTTP/1.1 peer: one thread per connection, any number of
// requests (heads only, no bodies) per connection, each answered as the
// script says for (connection number, request number on that connection).
// Its threads wait in short slices, so that stopping needs no call that
// only some systems let cut a wait short.
class KeepAlivePeer {
 public:
  using Script = std::function<Answer(int connection, int request)>;

  explicit KeepAlivePeer(Script script) : script_(std::move(script)) {
    listener_ = net::ListenLoopback(512, port_);
    if (listener_ == net::kNoSocket) throw std::runtime_error("cannot listen on 127.0.0.1");
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~KeepAlivePeer() {
    stopping_ = true;
    acceptor_.join();
    for (std::thread& t : connections_) t.join();
    net::Close(listener_);
  }

  KeepAlivePeer(const KeepAlivePeer&) = delete;
  KeepAlivePeer& operator=(const KeepAlivePeer&) = delete;

  [[nodiscard]] int Port() const { return port_; }

  [[nodiscard]] std::string Url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The connection that carried each request, in order of arrival.
  [[nodiscard]] std::vector<int> RequestConnections() const {
    std::lock_guard lock(mutex_);
    return requestConnections_;
  }

  [[nodiscard]] int Connections() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }

  // Waits until the client has hung up on `connection`; false after `limit`.
  bool WaitForHangup(int connection, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return hungUp_.count(connection) > 0; });
  }

 private:
  // True once `s` can be read; false when the peer is stopping.
  bool WaitReadable(net::Socket s) const {
    while (!stopping_) {
      const net::Ready r = net::Wait(s, false, 20);
      if (r == net::Ready::kYes) return true;
      if (r == net::Ready::kError) return false;
    }
    return false;
  }

  void AcceptLoop() {
    while (WaitReadable(listener_)) {
      const net::Socket s = net::Accept(listener_);
      if (s == net::kNoSocket) continue;
      std::lock_guard lock(mutex_);
      const int connection = accepted_++;
      connections_.emplace_back([this, s, connection] { Serve(s, connection); });
    }
  }

  enum class Head { kRead, kHungUp, kStopping };

  // The next request head.
  Head ReadHead(net::Socket s, std::string& pending) const {
    for (;;) {
      const std::size_t end = pending.find("\r\n\r\n");
      if (end != std::string::npos) {
        pending.erase(0, end + 4);
        return Head::kRead;
      }
      if (!WaitReadable(s)) return stopping_ ? Head::kStopping : Head::kHungUp;
      char buffer[4096];
      const long n = net::Receive(s, buffer, sizeof buffer);
      if (n <= 0) return Head::kHungUp;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
  }

  void Serve(net::Socket s, int connection) {
    std::string pending;
    bool clientGone = false;
    for (int request = 0;; ++request) {
      const Head head = ReadHead(s, pending);
      if (head != Head::kRead) {
        clientGone = head == Head::kHungUp;
        break;
      }
      {
        std::lock_guard lock(mutex_);
        requestConnections_.push_back(connection);
      }
      const Answer answer = script_(connection, request);
      if (answer.kind == Answer::Kind::kCloseWithoutReply) break;
      if (answer.kind == Answer::Kind::kHang) {
        clientGone = ReadHead(s, pending) == Head::kHungUp;
        break;
      }
      if (net::Send(s, answer.bytes, false) < 0) break;
      if (answer.closeAfter) break;
    }
    net::Close(s);
    std::lock_guard lock(mutex_);
    if (clientGone) hungUp_.insert(connection);
    changed_.notify_all();
  }

  Script script_;
  net::Socket listener_ = net::kNoSocket;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int accepted_ = 0;
  std::set<int> hungUp_;
  std::vector<int> requestConnections_;
  std::vector<std::thread> connections_;
};

Answer Reply(std::string_view body) { return {Answer::Kind::kReply, testing::HttpResponse(body)}; }

class FetchPoolTest : public ::testing::Test {
 protected:
  // Each test starts with an empty pool and leaves none behind.
  void SetUp() override { reliability::CloseIdleConnections(); }
  void TearDown() override { reliability::CloseIdleConnections(); }
};

TEST_F(FetchPoolTest, FetchesToOneHostShareOneConnection) {
  KeepAlivePeer peer([](int, int request) { return Reply("reply " + std::to_string(request)); });
  for (int i = 0; i < 5; ++i) {
    // Every fetch is a request to the server, none is answered from a cache.
    EXPECT_EQ(HttpFetch(peer.Url("/same")), "reply " + std::to_string(i));
  }
  EXPECT_EQ(peer.Connections(), 1);
  EXPECT_EQ(peer.RequestConnections().size(), 5u);
}

// However the server ends a keep-alive connection, every fetch gets its
// reply: a closed connection is not reused, and a reused one that dies
// before any reply byte is retried once on a fresh connection.
TEST_F(FetchPoolTest, ServerThatClosesConnectionsCostsNoFailedRequest) {
  struct Case {
    const char* name;
    KeepAlivePeer::Script script;
    int connections;  // the peer accepts exactly this many for four fetches
  };
  const Case cases[] = {
      {"replies with Connection: close",
       [](int, int) {
         return Answer{Answer::Kind::kReply, testing::HttpResponse("body", "Connection: close\r\n"),
                       true};
       },
       4},
      {"closes silently after each reply",
       [](int, int) {
         return Answer{Answer::Kind::kReply, testing::HttpResponse("body"), true};
       },
       4},
      {"closes an idle connection as the next request arrives",
       [](int, int request) {
         return request == 0 ? Reply("body") : Answer{Answer::Kind::kCloseWithoutReply};
       },
       4},
  };
  for (const Case& c : cases) {
    reliability::CloseIdleConnections();
    KeepAlivePeer peer(c.script);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(HttpFetch(peer.Url("/"), 0, {}, {}, {}, {}, 20), "body") << c.name << " #" << i;
    }
    EXPECT_EQ(peer.Connections(), c.connections) << c.name;
  }
}

// A redirect chain whose every hop lands on a pooled connection that the
// server closes as the request arrives: each hop is retried on a new
// connection however many hops before it were. (libcurl counts such retries
// per handle, not per request, and gives up after five with a send error.)
TEST_F(FetchPoolTest, EveryHopOfARedirectChainSurvivesADeadPooledConnection) {
  constexpr int kHops = 9;
  KeepAlivePeer peer([](int connection, int request) {
    if (request > 0) return Answer{Answer::Kind::kCloseWithoutReply};
    if (connection + 1 == kHops) return Reply("done");
    const std::string next = "/hop/" + std::to_string(connection + 1);
    return Answer{Answer::Kind::kReply,
                  testing::HttpResponse("", "Location: " + next + "\r\n", "302 Found")};
  });
  EXPECT_EQ(HttpFetch(peer.Url("/hop/0")), "done");
  EXPECT_EQ(peer.Connections(), kHops);
}

// A transfer given up at the time-out closes its connection: the next fetch
// never lands on it, and the server sees the client hang up.
TEST_F(FetchPoolTest, ConnectionOfAnAbandonedTransferIsNeverReused) {
  KeepAlivePeer peer([](int connection, int request) {
    if (connection == 0 && request == 1) return Answer{Answer::Kind::kHang};
    return Reply("ok");
  });
  EXPECT_EQ(HttpFetch(peer.Url("/")), "ok");
  EXPECT_EQ(HttpFetch(peer.Url("/"), 0, {}, {}, {}, {}, 1), ToBytes(FetchTimeoutText()));
  EXPECT_TRUE(peer.WaitForHangup(0, 20s));
  EXPECT_EQ(HttpFetch(peer.Url("/")), "ok");
  EXPECT_EQ(HttpFetch(peer.Url("/")), "ok");
  const std::vector<int> carried = peer.RequestConnections();
  ASSERT_EQ(carried.size(), 4u);
  EXPECT_EQ(carried[1], 0);
  EXPECT_NE(carried[2], 0);
  EXPECT_EQ(carried[3], carried[2]);  // a sound connection is still reused
}

// Over TLS a reused connection or session never skips the certificate
// check: once the trust changes, the same server is refused although a
// verified connection to it sits idle in the pool (libcurl), or a TLS
// session with it could be resumed (WinINet, which would reuse a pooled
// connection whatever happened since: there the peer closes each connection
// after its reply, so that every fetch makes a new one).
TEST_F(FetchPoolTest, TlsReuseKeepsVerification) {
  KeepAlivePeer peer([](int, int) {
    return Answer{Answer::Kind::kReply, testing::HttpResponse("secure"), testing::kWinInet};
  });
  // WinINet trusts the system's root store. A test does not change it while
  // it runs: on Windows adding a root for the user asks the user to confirm,
  // and under wine a change made while the process runs is not seen. There
  // the server changes its certificate instead, to one that no trusted CA
  // signed.
  const bool serverSide = testing::kWinInet;
  {
    testing::TlsFront server(serverSide ? "server" : "other-server", peer.Port());
    const auto trustOther = [&](bool other) {
      if (serverSide) {
        server.Present(other ? "server" : "rogue");
      } else {
        reliability::Trust(other ? reliability::TrustedCa::kOther : reliability::TrustedCa::kTest);
      }
    };
    trustOther(true);
    EXPECT_EQ(HttpFetch(server.Url("/")), "secure");
    EXPECT_EQ(HttpFetch(server.Url("/")), "secure");
    trustOther(false);
    EXPECT_EQ(HttpFetch(server.Url("/")), "");
    trustOther(true);
    EXPECT_EQ(HttpFetch(server.Url("/")), "secure");
    reliability::Trust(reliability::TrustedCa::kDefault);
    reliability::CloseIdleConnections();
  }
  const std::vector<int> carried = peer.RequestConnections();
  EXPECT_EQ(carried.size(), 3u);
  // Each TLS connection is one connection to the peer behind the front;
  // libcurl's first two fetches shared one.
  const std::size_t connections = std::set<int>(carried.begin(), carried.end()).size();
  if (testing::kWinInet) {
    EXPECT_EQ(connections, 3u);
  } else {
    EXPECT_LE(connections, 2u);
  }
}

// Many fetches at once to one host: none shares a connection with another
// while it runs, and every one gets its own reply.
TEST_F(FetchPoolTest, TwoHundredConcurrentFetchesToOneHost) {
  constexpr int kFetches = 200;
  KeepAlivePeer peer([](int connection, int request) {
    return Reply(std::to_string(connection) + "/" + std::to_string(request));
  });
  const int handlesBefore = testing::OpenHandleCount();
  std::vector<std::thread> threads;
  std::vector<ByteString> bodies(kFetches);
  for (int i = 0; i < kFetches; ++i) {
    threads.emplace_back([&, i] { bodies[i] = HttpFetch(peer.Url("/"), 0, {}, {}, {}, {}, 120); });
  }
  for (std::thread& t : threads) t.join();
  // Each (connection, request) pair answers once: a body seen twice would
  // mean two transfers read the same connection at once.
  const std::set<ByteString> distinct(bodies.begin(), bodies.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kFetches));
  EXPECT_EQ(distinct.count(""), 0u);
  EXPECT_EQ(peer.RequestConnections().size(), static_cast<std::size_t>(kFetches));
  // Afterwards the pool keeps a bounded number of idle connections (each
  // one descriptor here and one on the peer's side), not one per fetch.
  if (handlesBefore < 0) {
    std::printf("%s\n", testing::HandlesNotCountedBecause());
    return;
  }
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return testing::OpenHandleCount() <= handlesBefore + 2 * 16 + 8; }, 10s))
      << testing::OpenHandleCount() << " handles open, " << handlesBefore << " before";
}

}  // namespace
}  // namespace pellora
