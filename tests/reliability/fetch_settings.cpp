#include "fetch_settings.h"

#include <stdexcept>

#include "support/host_services.h"

#ifdef _WIN32
#include "support/root_store_windows.h"
#else
#include "web/internal/curl_support.h"
#endif

namespace pellora::reliability {

#ifdef _WIN32

void Trust(TrustedCa ca) {
  const std::string other = testing::HostServicesFile("other-ca.pem");
  const bool done = ca == TrustedCa::kOther ? testing::TrustRootCertificate(other)
                                            : testing::DistrustRootCertificate(other);
  if (!done) throw std::runtime_error("cannot change the root store for " + other);
}

void CloseIdleConnections() {}

#else

void Trust(TrustedCa ca) {
  switch (ca) {
    case TrustedCa::kDefault:
      internal::SetTrustedCaFile("");
      break;
    case TrustedCa::kTest:
      internal::SetTrustedCaFile(testing::HostServicesFile("ca.pem"));
      break;
    case TrustedCa::kOther:
      internal::SetTrustedCaFile(testing::HostServicesFile("other-ca.pem"));
      break;
  }
}

void CloseIdleConnections() { internal::CloseIdleConnections(); }

#endif

}  // namespace pellora::reliability
