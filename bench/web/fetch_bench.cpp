// HttpFetch against a bare libcurl easy handle doing the same GET on a new
// thread, on 127.0.0.1: a small reply repeated on one host over http and
// https (the fetch keeps its connection alive, the bare handle connects
// afresh each time), the first fetch with no pooled connection, and a 64 MB
// body with the peak memory each needs (the rise of VmHWM over the resident
// size just before, after resetting the high-water mark). The small-reply
// figures also time the bare handle in the same loop, turn about, and report
// the fetch's time over the bare handle's as the counter "x_bare".
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/local_server.h"
#include "support/socket_shim.h"
#include "support/tls_files.h"
#include "web/http_fetch.h"
#include "web/internal/curl_support.h"

namespace {

constexpr std::size_t kBigBody = std::size_t{64} << 20;
constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr const char* kSmallReply = R"({"data":{"name":"x","bal":"1"}})";

pellora::testing::LocalServer& Server() {
  static pellora::testing::LocalServer* server = [] {
    auto* s = new pellora::testing::LocalServer;
    s->Http().Get("/small", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kSmallReply, "application/json");
    });
    // Streamed from one shared chunk, so the server adds little memory.
    static const std::string chunk(kChunk, 'b');
    s->Http().Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kBigBody, "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 const size_t n = std::min(length, kChunk - offset % kChunk);
                                 sink.write(chunk.data(), n);
                                 return true;
                               });
    });
    s->Start();
    return s;
  }();
  return *server;
}

// A small keep-alive HTTP/1.1 server for the small replies, plain or TLS:
// a thread per connection, blocking reads, each reply in one write, so that
// neither a server's polling nor Nagle's algorithm colours the figures.
// Made once and never stopped.
class SmallServer {
 public:
  explicit SmallServer(SSL_CTX* tls) : tls_(tls) {
    const pellora::testing::net::Socket listener =
        pellora::testing::net::ListenLoopback(128, port_);
    if (listener == pellora::testing::net::kNoSocket)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    listener_ = static_cast<int>(listener);
    std::thread([this] { Accept(); }).detach();
  }

  [[nodiscard]] std::string Url(const std::string& path) const {
    return (tls_ != nullptr ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) +
           path;
  }

 private:
  void Accept() {
    for (;;) {
      const int s = ::accept(listener_, nullptr, nullptr);
      if (s < 0) continue;
      const int on = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::thread([this, s] { Serve(s); }).detach();
    }
  }

  void Serve(int s) {
    SSL* ssl = nullptr;
    if (tls_ != nullptr) {
      ssl = SSL_new(tls_);
      SSL_set_fd(ssl, s);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        ::close(s);
        return;
      }
    }
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(std::strlen(kSmallReply)) + "\r\n\r\n" + kSmallReply;
    std::string pending;
    char buffer[4096];
    for (;;) {
      const std::size_t end = pending.find("\r\n\r\n");
      if (end != std::string::npos) {
        pending.erase(0, end + 4);
        const long sent = ssl != nullptr
                              ? SSL_write(ssl, reply.data(), static_cast<int>(reply.size()))
                              : ::send(s, reply.data(), reply.size(), MSG_NOSIGNAL);
        if (sent <= 0) break;
        continue;
      }
      const long n = ssl != nullptr ? SSL_read(ssl, buffer, sizeof buffer)
                                    : ::recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    if (ssl != nullptr) SSL_free(ssl);
    ::close(s);
  }

  SSL_CTX* tls_;
  int listener_ = -1;
  int port_ = 0;
};

const SmallServer& PlainSmallServer() {
  static const SmallServer* const server = new SmallServer(nullptr);
  return *server;
}

const SmallServer& TlsSmallServer() {
  static const SmallServer* const server = [] {
    const pellora::testing::TlsFiles& files = pellora::testing::TestTlsFiles();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, files.serverCert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, files.serverKey.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("cannot load the server certificate");
    }
    return new SmallServer(ctx);
  }();
  return *server;
}

size_t Append(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

std::string BareCurlGet(const std::string& url, const std::string& caFile = {}) {
  std::string body;
  std::thread worker([&] {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
  });
  worker.join();
  return body;
}

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
  }
  return 0;
}

// Resets the high-water mark to the present resident size; returns that.
long ResetPeakKb() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusKb("VmRSS:");
}

using Clock = std::chrono::steady_clock;

// Times HttpFetch and the bare handle turn about (only the fetch counts for
// the benchmark's own figure); `before` runs untimed before each fetch.
template <typename Before>
void SmallAgainstBare(benchmark::State& state, const std::string& url, const std::string& caFile,
                      Before before) {
  curl_global_init(CURL_GLOBAL_ALL);
  pellora::internal::SetTrustedCaFile(caFile);
  Clock::duration fetchTime{};
  Clock::duration bareTime{};
  for (auto _ : state) {
    state.PauseTiming();
    before();
    const auto bareStart = Clock::now();
    const std::string bare = BareCurlGet(url, caFile);
    bareTime += Clock::now() - bareStart;
    state.ResumeTiming();
    const auto fetchStart = Clock::now();
    const pellora::ByteString body = pellora::HttpFetch(url);
    fetchTime += Clock::now() - fetchStart;
    if (body != kSmallReply || bare != kSmallReply) state.SkipWithError("wrong body");
  }
  state.counters["x_bare"] =
      std::chrono::duration<double>(fetchTime) / std::chrono::duration<double>(bareTime);
}

// The same host again and again: the fetch reuses its kept-alive connection.
void BM_SmallGet_Repeated(benchmark::State& state) {
  SmallAgainstBare(state, PlainSmallServer().Url("/small"), {}, [] {});
}
BENCHMARK(BM_SmallGet_Repeated)->UseRealTime()->Unit(benchmark::kMicrosecond);

// As above over TLS: the fetch skips the connect and the handshake.
void BM_SmallGetTls_Repeated(benchmark::State& state) {
  SmallAgainstBare(state, TlsSmallServer().Url("/small"), pellora::testing::TestTlsFiles().caCert,
                   [] {});
}
BENCHMARK(BM_SmallGetTls_Repeated)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The first fetch to a host: no pooled connection, so both connect.
void BM_SmallGet_Cold(benchmark::State& state) {
  SmallAgainstBare(state, PlainSmallServer().Url("/small"), {},
                   [] { pellora::internal::CloseIdleConnections(); });
}
BENCHMARK(BM_SmallGet_Cold)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SmallGet_BareCurl(benchmark::State& state) {
  const std::string url = PlainSmallServer().Url("/small");
  curl_global_init(CURL_GLOBAL_ALL);
  for (auto _ : state) {
    benchmark::DoNotOptimize(BareCurlGet(url));
  }
}
BENCHMARK(BM_SmallGet_BareCurl)->UseRealTime()->Unit(benchmark::kMicrosecond);

template <typename Fetch>
void BigBody(benchmark::State& state, Fetch fetch) {
  const std::string url = Server().Url("/big");
  double worstRatio = 0;
  for (auto _ : state) {
    const long before = ResetPeakKb();
    const std::string body = fetch(url);
    const long peak = StatusKb("VmHWM:");
    state.PauseTiming();
    if (body.size() != kBigBody || body.find_first_not_of('b') != std::string::npos) {
      state.SkipWithError("wrong body");
    }
    state.ResumeTiming();
    worstRatio = std::max(worstRatio, (peak - before) * 1024.0 / kBigBody);
  }
  state.counters["peak_x_body"] = worstRatio;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBody));
}

void BM_Body64MB_HttpFetch(benchmark::State& state) {
  BigBody(state, [](const std::string& url) { return pellora::HttpFetch(url); });
}
BENCHMARK(BM_Body64MB_HttpFetch)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_Body64MB_BareCurl(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_ALL);
  BigBody(state, [](const std::string& url) { return BareCurlGet(url); });
}
BENCHMARK(BM_Body64MB_BareCurl)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
