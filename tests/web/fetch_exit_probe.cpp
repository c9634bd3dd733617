// Starts fetches whose workers cannot finish (plain ones waiting for a reply,
// secure ones in the TLS handshake), lets every fetch time out at once, and
// ends the process while the workers are still running. Exits with 0 when
// the exit went cleanly. With the argument "return" it returns from main
// instead of calling std::exit.
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/socket_shim.h"
#include "web/http_fetch.h"

int main(int argc, char** argv) {
  // Listens but never accepts: connections complete in the backlog and no
  // request is ever answered.
  int port = 0;
  if (pellora::testing::net::ListenLoopback(16, port) == pellora::testing::net::kNoSocket) {
    return 3;
  }
  const std::string hostPort = "127.0.0.1:" + std::to_string(port) + "/";
  std::vector<std::thread> lookups;
  for (int i = 0; i < 16; ++i) {
    const std::string url = (i % 4 == 0 ? "http://" : "https://") + hostPort;
    lookups.emplace_back([url] { (void)pellora::HttpFetch(url, 0, {}, {}, {}, {}, 0); });
  }
  for (std::thread& t : lookups) t.join();
  if (argc > 1 && std::strcmp(argv[1], "return") == 0) return 0;
  std::exit(0);
}
