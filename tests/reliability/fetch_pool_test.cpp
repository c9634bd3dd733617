// The pool of keep-alive connections behind the fetch, against real servers
// on 127.0.0.1: connections are reused between fetches, a server that closes
// them (saying so or not) costs no failed request, the connection of an
// abandoned transfer is never handed out again, TLS stays verified on reused
// connections and sessions, and many fetches at once each get a connection
// of their own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "process_census.h"
#include "support/local_server.h"
#include "support/raw_peer.h"
#include "support/socket_shim.h"
#include "support/tls_files.h"
#include "support/wait.h"
#include "values/text_ops.h"
#include "web/http_fetch.h"
#include "web/internal/curl_support.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;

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
class KeepAlivePeer {
 public:
  using Script = std::function<Answer(int connection, int request)>;

  explicit KeepAlivePeer(Script script) : script_(std::move(script)) {
    const testing::net::Socket listener = testing::net::ListenLoopback(512, port_);
    if (listener == testing::net::kNoSocket) throw std::runtime_error("cannot listen on 127.0.0.1");
    listener_ = static_cast<int>(listener);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~KeepAlivePeer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (int s : open_) ::shutdown(s, SHUT_RDWR);
    }
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    for (std::thread& t : connections_) t.join();
  }

  KeepAlivePeer(const KeepAlivePeer&) = delete;
  KeepAlivePeer& operator=(const KeepAlivePeer&) = delete;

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
  void AcceptLoop() {
    for (;;) {
      const int s = ::accept(listener_, nullptr, nullptr);
      if (s < 0) return;
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(s);
        return;
      }
      open_.insert(s);
      const int connection = accepted_++;
      connections_.emplace_back([this, s, connection] { Serve(s, connection); });
    }
  }

  // The next request head, or false when the client hung up.
  static bool ReadHead(int s, std::string& pending) {
    for (;;) {
      const std::size_t end = pending.find("\r\n\r\n");
      if (end != std::string::npos) {
        pending.erase(0, end + 4);
        return true;
      }
      char buffer[4096];
      const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
  }

  void Serve(int s, int connection) {
    std::string pending;
    bool clientGone = false;
    for (int request = 0;; ++request) {
      if (!ReadHead(s, pending)) {
        clientGone = true;
        break;
      }
      {
        std::lock_guard lock(mutex_);
        requestConnections_.push_back(connection);
      }
      const Answer answer = script_(connection, request);
      if (answer.kind == Answer::Kind::kCloseWithoutReply) break;
      if (answer.kind == Answer::Kind::kHang) {
        clientGone = !ReadHead(s, pending);
        break;
      }
      if (::send(s, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL) < 0) break;
      if (answer.closeAfter) break;
    }
    std::lock_guard lock(mutex_);
    open_.erase(s);
    ::close(s);
    if (clientGone) hungUp_.insert(connection);
    changed_.notify_all();
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  int accepted_ = 0;
  std::set<int> open_;
  std::set<int> hungUp_;
  std::vector<int> requestConnections_;
  std::vector<std::thread> connections_;
};

Answer Reply(std::string_view body) { return {Answer::Kind::kReply, testing::HttpResponse(body)}; }

class FetchPoolTest : public ::testing::Test {
 protected:
  // Each test starts with an empty pool and leaves none behind.
  void SetUp() override { internal::CloseIdleConnections(); }
  void TearDown() override { internal::CloseIdleConnections(); }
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
    internal::CloseIdleConnections();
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
// check: once the trusted CA changes, the same server is refused although a
// verified connection to it sits idle in the pool.
TEST_F(FetchPoolTest, TlsReuseKeepsVerification) {
  const testing::TlsFiles& files = testing::TestTlsFiles();
  std::mutex mutex;
  std::set<int> clientPorts;
  int reached = 0;
  {
    testing::LocalServer server(files.serverCert, files.serverKey);
    server.Http().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex);
      clientPorts.insert(request.remote_port);
      ++reached;
      response.set_content("secure", "text/plain");
    });
    server.Start();
    internal::SetTrustedCaFile(files.caCert);
    EXPECT_EQ(HttpFetch(server.Url("/")), "secure");
    EXPECT_EQ(HttpFetch(server.Url("/")), "secure");
    internal::SetTrustedCaFile(files.rogueCert);
    EXPECT_EQ(HttpFetch(server.Url("/")), "");
    internal::SetTrustedCaFile(files.caCert);
    EXPECT_EQ(HttpFetch(server.Url("/")), "secure");
    internal::SetTrustedCaFile("");
    internal::CloseIdleConnections();
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(reached, 3);
  EXPECT_LE(clientPorts.size(), 2u);  // the first two fetches shared a connection
}

// Many fetches at once to one host: none shares a connection with another
// while it runs, and every one gets its own reply.
TEST_F(FetchPoolTest, TwoHundredConcurrentFetchesToOneHost) {
  constexpr int kFetches = 200;
  KeepAlivePeer peer([](int connection, int request) {
    return Reply(std::to_string(connection) + "/" + std::to_string(request));
  });
  const int fdsBefore = reliability::OpenFdCount();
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
  EXPECT_TRUE(
      testing::WaitUntil([&] { return reliability::OpenFdCount() <= fdsBefore + 2 * 16 + 8; }, 10s))
      << reliability::OpenFdCount() << " descriptors open, " << fdsBefore << " before";
}

}  // namespace
}  // namespace pellora
