// Servers that the build machine runs for a test on 127.0.0.1, asked for
// from tests/support/host_services.py (which the CTest fixture of the tests
// that use it starts and stops): a TLS front before a plain server of the
// test, and tinyproxy. A Windows test program under wine can neither serve
// TLS nor start a Linux program; through this service both builds run the
// same checks against the same servers.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pellora::testing {

// The service's state folder as this program opens files (under wine, the
// Unix path on drive Z:), from PELLORA_HOST_SERVICES. Throws
// std::runtime_error when the variable is unset (the test was not started by
// CTest, whose fixture sets it).
[[nodiscard]] std::string HostServicesDir();

// A file of the state folder: the certificates ("ca.pem", "server.pem",
// "rogue.pem", "wrong-name.pem", "other-ca.pem", "other-server.pem", each
// with its ".key"), as this program opens it.
[[nodiscard]] std::string HostServicesFile(std::string_view name);

// One thing asked of the service, kept until the object goes: the destructor
// closes the request and waits until the service has stopped it. Throws
// std::runtime_error with the service's reason when it cannot be had.
class HostService {
 public:
  explicit HostService(const std::string& request);
  ~HostService();
  HostService(const HostService&) = delete;
  HostService& operator=(const HostService&) = delete;

  [[nodiscard]] int Port() const { return port_; }
  // "127.0.0.1:<port>".
  [[nodiscard]] std::string HostPort() const;

 protected:
  // Sends one more line on the request's connection; the service's answer.
  std::string Tell(const std::string& line);

 private:
  std::intptr_t control_ = -1;
  int port_ = 0;
};

// A TLS server on 127.0.0.1 with the certificate `certificate` ("server",
// "rogue", "wrong-name", "other-server") that relays each connection it
// accepts, decrypted, to a connection of its own to 127.0.0.1:backendPort.
class TlsFront : public HostService {
 public:
  TlsFront(std::string_view certificate, int backendPort);
  // "https://127.0.0.1:<port>" + path.
  [[nodiscard]] std::string Url(std::string_view path = "/") const;
  // Presents `certificate` to the connections accepted from now on (those
  // already made keep theirs). Throws std::runtime_error on failure.
  void Present(std::string_view certificate);
};

// Debian's tinyproxy on 127.0.0.1, allowing 127.0.0.1 only.
class HostProxy : public HostService {
 public:
  HostProxy() : HostService("proxy") {}
};

}  // namespace pellora::testing
