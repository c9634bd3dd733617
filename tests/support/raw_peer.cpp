#include "support/raw_peer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "support/socket_shim.h"

namespace pellora::testing {

namespace {

constexpr auto kSlice = std::chrono::milliseconds(20);
constexpr std::size_t kMaxRequest = std::size_t{256} << 20;

bool WaitReadable(net::Socket s, const std::atomic<bool>& stopping) {
  while (!stopping) {
    const net::Ready r = net::Wait(s, false, static_cast<int>(kSlice.count()));
    if (r == net::Ready::kYes) return true;
    if (r == net::Ready::kError) return false;
  }
  return false;
}

// Sleeps in short slices; false when the peer is stopping.
bool Pause(std::chrono::milliseconds total, const std::atomic<bool>& stopping) {
  const auto until = std::chrono::steady_clock::now() + total;
  while (std::chrono::steady_clock::now() < until) {
    if (stopping) return false;
    std::this_thread::sleep_for(
        std::min<std::chrono::nanoseconds>(kSlice, until - std::chrono::steady_clock::now()));
  }
  return !stopping;
}

bool SendAll(net::Socket s, std::string_view bytes) { return net::Send(s, bytes, false) >= 0; }

// Sends `pattern` over and over, in whole repetitions as the client sees
// them, until sending fails (the client hung up) or the peer stops.
void SendEndlessly(net::Socket s, std::string_view pattern, const std::atomic<bool>& stopping) {
  std::size_t at = 0;
  while (!stopping) {
    const net::Ready r = net::Wait(s, true, static_cast<int>(kSlice.count()));
    if (r == net::Ready::kError) return;
    if (r == net::Ready::kNo) continue;
    const long n = net::Send(s, pattern.substr(at), true);
    if (n < 0) return;
    at = (at + static_cast<std::size_t>(n)) % pattern.size();
  }
}

std::size_t AnnouncedLength(std::string_view head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return static_cast<std::size_t>(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
}

}  // namespace

std::string HttpResponse(std::string_view body, std::string_view extraHeaders,
                         std::string_view status) {
  std::string out = "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(extraHeaders);
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

std::string RequestMethod(std::string_view request) {
  return std::string(request.substr(0, request.find(' ')));
}

std::string RequestTarget(std::string_view request) {
  const std::size_t from = std::min(request.find(' '), request.size() - 1) + 1;
  const std::size_t end = std::min(request.find(' ', from), request.find("\r\n"));
  return std::string(request.substr(from, end == std::string_view::npos ? 0 : end - from));
}

std::string RequestHeader(std::string_view request, std::string_view name) {
  const std::string_view head = request.substr(0, request.find("\r\n\r\n") + 2);
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const std::size_t from = at + 2;
    const std::size_t end = head.find("\r\n", from);
    const std::string_view line = head.substr(from, end - from);
    const bool named = line.size() > name.size() && line[name.size()] == ':' &&
                       std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                         return std::tolower(static_cast<unsigned char>(a)) ==
                                std::tolower(static_cast<unsigned char>(b));
                       });
    if (named) {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    at = end;
  }
  return "";
}

std::string RequestBody(std::string_view request) {
  const std::size_t end = request.find("\r\n\r\n");
  return end == std::string_view::npos ? "" : std::string(request.substr(end + 4));
}

RawPeer::RawPeer(RawReply fixed)
    : RawPeer(Script([fixed = std::move(fixed)](const std::string&) { return fixed; })) {}

RawPeer::RawPeer(Script script) : script_(std::move(script)) {
  listener_ = net::ListenLoopback(64, port_);
  if (listener_ == net::kNoSocket)
    throw std::runtime_error("raw peer could not listen on 127.0.0.1");
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

RawPeer::~RawPeer() {
  stopping_ = true;
  acceptor_.join();
  for (std::thread& t : connections_) t.join();
  net::Close(listener_);
}

std::string RawPeer::Url(std::string_view path) const {
  return "http://" + HostPort() + std::string(path);
}

std::string RawPeer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> RawPeer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool RawPeer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool RawPeer::WaitForHangups(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return hangups_ >= count; });
}

void RawPeer::AcceptLoop() {
  while (WaitReadable(listener_, stopping_)) {
    const net::Socket s = net::Accept(listener_);
    if (s == net::kNoSocket) continue;
    connections_.emplace_back([this, s] { Serve(s); });
  }
}

void RawPeer::Serve(net::Socket fd) {
  std::string request;
  char buffer[16384];
  std::size_t headEnd = std::string::npos;
  std::size_t wanted = 0;
  bool complete = false;
  while (!complete && request.size() < kMaxRequest && WaitReadable(fd, stopping_)) {
    const long n = net::Receive(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
    if (headEnd == std::string::npos) {
      headEnd = request.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        headEnd += 4;
        wanted = headEnd + AnnouncedLength(std::string_view(request).substr(0, headEnd));
      }
    }
    complete = headEnd != std::string::npos && request.size() >= wanted;
  }
  if (!complete) {
    net::Close(fd);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  arrived_.notify_all();

  const RawReply reply = script_(request);
  bool alive = Pause(reply.delay, stopping_);
  if (alive) {
    if (reply.dripChunk == 0) {
      alive = SendAll(fd, reply.bytes);
    } else {
      std::string_view rest = reply.bytes;
      while (alive && !rest.empty()) {
        const std::size_t n = std::min(reply.dripChunk, rest.size());
        alive = SendAll(fd, rest.substr(0, n));
        rest.remove_prefix(n);
        if (!rest.empty()) alive = alive && Pause(reply.dripPause, stopping_);
      }
    }
  }
  if (alive && !reply.endless.empty()) {
    SendEndlessly(fd, reply.endless, stopping_);
    alive = false;
  }
  if (alive && reply.end == RawReply::End::kKeepOpen) {
    // Until the client hangs up or the peer stops.
    while (WaitReadable(fd, stopping_)) {
      if (net::Receive(fd, buffer, sizeof buffer) <= 0) {
        {
          std::lock_guard lock(mutex_);
          ++hangups_;
        }
        arrived_.notify_all();
        break;
      }
    }
  }
  if (reply.end == RawReply::End::kReset) {
    net::ResetOnClose(fd);
  } else {
    net::ShutdownWrite(fd);
  }
  net::Close(fd);
}

}  // namespace pellora::testing
