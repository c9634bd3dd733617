// The demo service's HTTP server: answers GET /10086/<number> on 127.0.0.1.
// Two implementations: cpp-httplib (loopback_server_httplib.cpp) where the
// library is installed, and a small Winsock server (loopback_server_winsock.cpp)
// for the Windows build, for which no cpp-httplib is installed.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pellora::demo {

class LoopbackServer {
 public:
  // `answer` gets the number (the path after "/10086/", percent-decoded) and
  // returns the JSON body; it may be called on several threads at once.
  explicit LoopbackServer(std::function<std::string(const std::string& number)> answer);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1:`port` (0: a free port); returns the port, or -1.
  int Bind(int port);
  // Serves until Stop; false when serving failed for any other reason.
  bool Listen();
  // Any thread: ends Listen soon. A Stop before Listen runs may be lost; ask
  // again until Listen has returned.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pellora::demo
