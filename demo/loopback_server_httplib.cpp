#include <httplib.h>

#include "demo/loopback_server.h"

namespace pellora::demo {

struct LoopbackServer::Impl {
  httplib::Server server;
};

LoopbackServer::LoopbackServer(std::function<std::string(const std::string&)> answer)
    : impl_(std::make_unique<Impl>()) {
  impl_->server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // The reply's head and body go out in separate writes; without this a
  // client reusing the connection would wait for its delayed ACK each time.
  impl_->server.set_tcp_nodelay(true);
  impl_->server.Get(R"(/10086/(.*))", [answer = std::move(answer)](const httplib::Request& request,
                                                                   httplib::Response& response) {
    response.set_content(answer(request.matches[1].str()), "application/json; charset=utf-8");
  });
}

LoopbackServer::~LoopbackServer() = default;

int LoopbackServer::Bind(int port) {
  if (port == 0) return impl_->server.bind_to_any_port("127.0.0.1");
  return impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
}

bool LoopbackServer::Listen() { return impl_->server.listen_after_bind(); }

void LoopbackServer::Stop() { impl_->server.stop(); }

}  // namespace pellora::demo
