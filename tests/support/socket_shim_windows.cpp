// Windows only: Winsock 2.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "support/socket_shim.h"

namespace pellora::testing::net {

namespace {

void Startup() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET Raw(Socket s) { return static_cast<SOCKET>(s); }

// A TCP socket that child processes do not inherit.
SOCKET NewSocket() {
  return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                    WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port));
  return addr;
}

}  // namespace

Socket ListenLoopback(int backlog, int& port) {
  Startup();
  const SOCKET fd = NewSocket();
  if (fd == INVALID_SOCKET) return kNoSocket;
  sockaddr_in addr = LoopbackAddress(0);
  int len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    closesocket(fd);
    return kNoSocket;
  }
  port = ntohs(addr.sin_port);
  return static_cast<Socket>(fd);
}

Socket Accept(Socket listener) {
  const SOCKET fd = accept(Raw(listener), nullptr, nullptr);
  return fd == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(fd);
}

Socket ConnectLoopback(int port) {
  Startup();
  const SOCKET fd = NewSocket();
  if (fd == INVALID_SOCKET) return kNoSocket;
  sockaddr_in addr = LoopbackAddress(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    closesocket(fd);
    return kNoSocket;
  }
  return static_cast<Socket>(fd);
}

Ready Wait(Socket s, bool write, int ms) {
  WSAPOLLFD p{Raw(s), static_cast<SHORT>(write ? POLLOUT : POLLIN), 0};
  const int r = WSAPoll(&p, 1, ms);
  if (r < 0) return Ready::kError;
  if (r == 0) return Ready::kNo;
  if (write && (p.revents & (POLLERR | POLLHUP)) != 0) return Ready::kError;
  return Ready::kYes;
}

long Receive(Socket s, char* buffer, std::size_t size) {
  const int n = recv(Raw(s), buffer, static_cast<int>(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long Send(Socket s, std::string_view bytes, bool nonBlocking) {
  if (nonBlocking) {
    u_long on = 1;
    ioctlsocket(Raw(s), FIONBIO, &on);
  }
  std::size_t sent = 0;
  long result = 0;
  while (sent < bytes.size()) {
    const int n = send(Raw(s), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n == SOCKET_ERROR) {
      result = nonBlocking && WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
      break;
    }
    sent += static_cast<std::size_t>(n);
    if (nonBlocking) break;
  }
  if (nonBlocking) {
    u_long off = 0;
    ioctlsocket(Raw(s), FIONBIO, &off);
  }
  return result < 0 ? -1 : static_cast<long>(sent);
}

void ResetOnClose(Socket s) {
  linger hard{1, 0};
  setsockopt(Raw(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
}

void ShutdownWrite(Socket s) { shutdown(Raw(s), SD_SEND); }

void Close(Socket s) { closesocket(Raw(s)); }

}  // namespace pellora::testing::net
