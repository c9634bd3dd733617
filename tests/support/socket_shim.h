// The few TCP socket calls the raw peer needs, over BSD sockets or Winsock:
// one file per platform (socket_shim_posix.cpp, socket_shim_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pellora::testing::net {

// A socket; kNoSocket when there is none.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A socket listening on 127.0.0.1 on a free port (written to `port`), or
// kNoSocket.
[[nodiscard]] Socket ListenLoopback(int backlog, int& port);
// The next connection waiting on `listener`, or kNoSocket.
[[nodiscard]] Socket Accept(Socket listener);
// A connection to 127.0.0.1:port, or kNoSocket.
[[nodiscard]] Socket ConnectLoopback(int port);

enum class Ready { kYes, kNo, kError };
// Waits up to `ms` until the socket can be read (or, with `write`, written);
// kError also for a hung-up peer when waiting to write.
[[nodiscard]] Ready Wait(Socket s, bool write, int ms);

// Bytes received (0 at the peer's orderly close), or -1 on error.
[[nodiscard]] long Receive(Socket s, char* buffer, std::size_t size);
// Sends as much as the socket takes now (`nonBlocking`) or all of it; the
// count sent, or -1 on error (a would-block send counts 0).
[[nodiscard]] long Send(Socket s, std::string_view bytes, bool nonBlocking);

// The next close sends a TCP reset instead of an orderly end.
void ResetOnClose(Socket s);
void ShutdownWrite(Socket s);
void Close(Socket s);

}  // namespace pellora::testing::net
