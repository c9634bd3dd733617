// POSIX only: BSD sockets and poll (accept4, SOCK_CLOEXEC and MSG_NOSIGNAL: Linux, BSDs).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/socket_shim.h"

namespace pellora::testing::net {

Socket ListenLoopback(int backlog, int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return kNoSocket;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

Socket Accept(Socket listener) {
  const int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? kNoSocket : fd;
}

Socket ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return kNoSocket;
  }
  return fd;
}

Ready Wait(Socket s, bool write, int ms) {
  pollfd p{static_cast<int>(s), static_cast<short>(write ? POLLOUT : POLLIN), 0};
  const int r = poll(&p, 1, ms);
  if (r < 0) return errno == EINTR ? Ready::kNo : Ready::kError;
  if (r == 0) return Ready::kNo;
  if (write && (p.revents & (POLLERR | POLLHUP)) != 0) return Ready::kError;
  return Ready::kYes;
}

long Receive(Socket s, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = recv(static_cast<int>(s), buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

long Send(Socket s, std::string_view bytes, bool nonBlocking) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(static_cast<int>(s), bytes.data() + sent, bytes.size() - sent,
                           MSG_NOSIGNAL | (nonBlocking ? MSG_DONTWAIT : 0));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (nonBlocking && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return -1;
    }
    sent += static_cast<std::size_t>(n);
    if (nonBlocking) break;
  }
  return static_cast<long>(sent);
}

void ResetOnClose(Socket s) {
  linger hard{1, 0};
  setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

void ShutdownWrite(Socket s) { shutdown(static_cast<int>(s), SHUT_WR); }

void Close(Socket s) { close(static_cast<int>(s)); }

}  // namespace pellora::testing::net
