#include "fetch_settings.h"

#include <stdexcept>

#include "support/host_services.h"

#ifndef _WIN32
#include "web/internal/curl_support.h"
#endif

namespace pellora::reliability {

#ifdef _WIN32

void Trust(TrustedCa ca) {
  if (ca == TrustedCa::kOther) throw std::logic_error("WinINet trusts the system's root store");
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
