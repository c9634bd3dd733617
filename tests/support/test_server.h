// A LocalServer that answers every GET with one handler (or holds every
// reply back until released), counts the requests and keeps the last path:
// for tests of whole lookups. POSIX only, like LocalServer.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "support/local_server.h"

namespace pellora::testing {

class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit TestServer(Handler handler) : handler_(std::move(handler)) { Start(); }

  // A server that holds every reply back until Release() (or until `limit`
  // passes), then answers with `body`.
  struct HoldReplies {
    std::chrono::milliseconds limit;
    std::string body;
  };
  explicit TestServer(HoldReplies hold)
      : handler_([this, hold](const httplib::Request&, httplib::Response& response) {
          HoldUntilReleased(hold.limit);
          response.set_content(hold.body, "text/plain");
        }) {
    Start();
  }

  // Lets held replies go; then server_, the last member, stops the server
  // and joins its thread while the rest is still there.
  ~TestServer() { Release(); }

  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "127.0.0.1:<port>", ready for a lookup host. Port() <= 0: bind failed.
  [[nodiscard]] std::string Host() const { return server_.HostPort(); }
  [[nodiscard]] int Port() const { return server_.Port(); }
  [[nodiscard]] int Requests() const { return requests_.load(); }
  [[nodiscard]] std::string LastPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastPath_;
  }

  // Lets every held reply go, now and later.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    isReleased_ = true;
    released_.notify_all();
  }

 private:
  void Start() {
    httplib::Server& http = server_.Http();
    http.new_task_queue = [] { return new httplib::ThreadPool(128); };
    http.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        lastPath_ = request.path;
      }
      ++requests_;
      handler_(request, response);
    });
    try {
      server_.Start();
    } catch (const std::runtime_error&) {
      // Port() stays 0: the test sees that the bind failed.
    }
  }

  void HoldUntilReleased(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait_for(lock, limit, [this] { return isReleased_; });
  }

  Handler handler_;
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool isReleased_ = false;
  std::string lastPath_;
  LocalServer server_;  // last: goes first, while the handler's state is there
};

// A reply handler that sends `body` as it is.
inline TestServer::Handler Replying(std::string body) {
  return [body = std::move(body)](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/json");
  };
}

}  // namespace pellora::testing
