#include "support/loopback.h"

#include "support/socket_shim.h"

namespace pellora::testing {

int FreeLoopbackPort() {
  int port = 0;
  const net::Socket listener = net::ListenLoopback(1, port);
  if (listener == net::kNoSocket) return 0;
  net::Close(listener);
  return port;
}

}  // namespace pellora::testing
