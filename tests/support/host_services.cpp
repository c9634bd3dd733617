#include "support/host_services.h"

#include <cstdlib>
#include <fstream>

#include "support/socket_shim.h"

namespace pellora::testing {

namespace {

// The service's answer line, without its line feed; "" when it closed first.
std::string ReadLine(net::Socket s) {
  std::string line;
  char c = 0;
  while (net::Receive(s, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

}  // namespace

std::string HostServicesDir() {
  const char* dir = std::getenv("PELLORA_HOST_SERVICES");
  if (dir == nullptr || *dir == '\0') {
    throw std::runtime_error(
        "PELLORA_HOST_SERVICES is not set: run this test through CTest, whose fixture starts "
        "tests/support/host_services.py");
  }
  std::string path = dir;
#ifdef _WIN32
  // Wine's drive Z: is the Unix root.
  if (path.front() == '/') {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    path = "Z:" + path;
  }
#endif
  return path;
}

std::string HostServicesFile(std::string_view name) {
#ifdef _WIN32
  return HostServicesDir() + "\\" + std::string(name);
#else
  return HostServicesDir() + "/" + std::string(name);
#endif
}

HostService::HostService(const std::string& request) {
  int servicePort = 0;
  std::ifstream(HostServicesFile("port")) >> servicePort;
  if (servicePort <= 0) throw std::runtime_error("the host services are not running");
  control_ = net::ConnectLoopback(servicePort);
  if (control_ == net::kNoSocket) throw std::runtime_error("cannot reach the host services");
  const std::string answer =
      net::Send(control_, request + "\n", false) < 0 ? std::string() : ReadLine(control_);
  port_ = std::atoi(answer.c_str());
  if (port_ <= 0) {
    net::Close(control_);
    throw std::runtime_error("the host services refused \"" + request + "\": " + answer);
  }
}

HostService::~HostService() {
  // The service stops what it started, then says "closed" and hangs up.
  net::ShutdownWrite(control_);
  (void)ReadLine(control_);
  net::Close(control_);
}

std::string HostService::Tell(const std::string& line) {
  return net::Send(control_, line + "\n", false) < 0 ? std::string() : ReadLine(control_);
}

std::string HostService::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

TlsFront::TlsFront(std::string_view certificate, int backendPort)
    : HostService("tls " + std::string(certificate) + " " + std::to_string(backendPort)) {}

void TlsFront::Present(std::string_view certificate) {
  const std::string answer = Tell("present " + std::string(certificate));
  if (answer != "ok") throw std::runtime_error("the TLS front refused a change: " + answer);
}

std::string TlsFront::Url(std::string_view path) const {
  return "https://" + HostPort() + std::string(path);
}

}  // namespace pellora::testing
