// Only where cpp-httplib is built with OpenSSL.
#include <stdexcept>

#include "support/local_server.h"

namespace pellora::testing {

LocalServer::LocalServer(const std::string& certFile, const std::string& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), tls_(true) {
  if (!server_->is_valid()) throw std::runtime_error("TLS server could not load " + certFile);
}

}  // namespace pellora::testing
