// The two settings of the fetch that the reliability checks change, on
// either build: which CA secure fetches trust, and the pool of idle
// keep-alive connections.
#pragma once

namespace pellora::reliability {

enum class TrustedCa {
  kDefault,  // what the fetch trusts when told nothing
  kTest,     // the test CA (ca.pem of the host services)
  kOther,    // the other test CA (other-ca.pem), for checks that change it
};

// libcurl: the fetch's own CA setting, naming exactly that CA (kDefault: the
// system's bundle). WinINet trusts the system's root store, which holds the
// test CA from the fixture's set-up to its clean-up (under wine, the
// prefix's): nothing to do, and kOther is not to be had (std::logic_error).
void Trust(TrustedCa ca);

// Closes the fetch's idle keep-alive connections, so that a count of open
// handles sees none left by earlier fetches. WinINet offers no such call
// and keeps its pool: there it does nothing.
void CloseIdleConnections();

}  // namespace pellora::reliability
