// Windows only: the current user's store of trusted root certificates, which
// WinINet's certificate checks consult (under wine it lives in the prefix's
// registry, so a change stays inside that prefix).
#pragma once

#include <string>

namespace pellora::testing {

// Adds the certificate of the PEM file `pemFile`, first removing any with the
// same subject (an older one made for the same purpose). False on failure.
bool TrustRootCertificate(const std::string& pemFile);

// Removes every certificate with the same subject as the one in `pemFile`.
// False when the file or the store cannot be read.
bool DistrustRootCertificate(const std::string& pemFile);

}  // namespace pellora::testing
