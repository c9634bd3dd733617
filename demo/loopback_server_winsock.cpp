// A small HTTP/1.1 server over Winsock: one thread per connection, one
// request per connection (the reply says "Connection: close").
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <string>

#include "demo/loopback_server.h"
#include "values/detached_thread.h"

namespace pellora::demo {

namespace {

constexpr size_t kHeadLimit = 64 * 1024;  // larger request heads get 431

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX sequences decoded; a malformed one is kept as it is.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

void SendAll(SOCKET peer, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int chunk = static_cast<int>(std::min<size_t>(bytes.size() - sent, 1 << 20));
    const int n = send(peer, bytes.data() + sent, chunk, 0);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::string Reply(int status, const char* reason, const std::string& type,
                  const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

void Serve(SOCKET peer, const std::function<std::string(const std::string&)>& answer) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kHeadLimit) {
      SendAll(peer, Reply(431, "Request Header Fields Too Large", "text/plain", ""));
      return;
    }
    const int n = recv(peer, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  // "GET <target> HTTP/1.x"
  const size_t lineEnd = head.find("\r\n");
  const std::string line = head.substr(0, lineEnd);
  const size_t firstBlank = line.find(' ');
  const size_t lastBlank = line.rfind(' ');
  const std::string method = line.substr(0, firstBlank);
  std::string target;
  if (firstBlank != std::string::npos && lastBlank > firstBlank) {
    target = line.substr(firstBlank + 1, lastBlank - firstBlank - 1);
  }
  const size_t query = target.find('?');
  const std::string path = PercentDecoded(target.substr(0, query));
  constexpr std::string_view kPrefix = "/10086/";
  if (method != "GET" || path.compare(0, kPrefix.size(), kPrefix) != 0) {
    SendAll(peer, Reply(404, "Not Found", "text/plain", ""));
    return;
  }
  SendAll(peer,
          Reply(200, "OK", "application/json; charset=utf-8", answer(path.substr(kPrefix.size()))));
}

}  // namespace

struct LoopbackServer::Impl {
  std::function<std::string(const std::string&)> answer;
  std::atomic<SOCKET> listener{INVALID_SOCKET};
  std::atomic<bool> stopping{false};
  bool started = false;
};

LoopbackServer::LoopbackServer(std::function<std::string(const std::string&)> answer)
    : impl_(std::make_unique<Impl>()) {
  impl_->answer = std::move(answer);
  WSADATA data;
  impl_->started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

LoopbackServer::~LoopbackServer() {
  Stop();
  if (impl_->started) WSACleanup();
}

int LoopbackServer::Bind(int port) {
  if (!impl_->started) return -1;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return -1;
  // No other program may take the port over while it is ours.
  BOOL exclusive = TRUE;
  setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  int length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, SOMAXCONN) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closesocket(listener);
    return -1;
  }
  impl_->listener = listener;
  return ntohs(address.sin_port);
}

bool LoopbackServer::Listen() {
  const SOCKET listener = impl_->listener;
  if (listener == INVALID_SOCKET) return false;
  while (true) {
    const SOCKET peer = accept(listener, nullptr, nullptr);
    if (peer == INVALID_SOCKET) return impl_->stopping.load();
    // Connections are served on threads nobody waits for; each holds only
    // the answer function, which lives as long as the process.
    const bool started = pellora::StartDetachedThread([peer, answer = impl_->answer] {
      Serve(peer, answer);
      shutdown(peer, SD_SEND);
      closesocket(peer);
    });
    if (!started) closesocket(peer);
  }
}

void LoopbackServer::Stop() {
  impl_->stopping = true;
  const SOCKET listener = impl_->listener.exchange(INVALID_SOCKET);
  if (listener != INVALID_SOCKET) closesocket(listener);  // ends a waiting accept
}

}  // namespace pellora::demo
