// Windows only: CryptoAPI's system store "ROOT" of the current user.
#include <windows.h>
// After windows.h.
#include <wincrypt.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "support/root_store_windows.h"

namespace pellora::testing {

namespace {

// The DER bytes of the first certificate of a PEM file; empty on failure.
std::vector<BYTE> ReadPem(const std::string& pemFile) {
  std::ifstream in(pemFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  DWORD size = 0;
  if (pem.empty() ||
      !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    return {};
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &size, nullptr, nullptr)) {
    return {};
  }
  der.resize(size);
  return der;
}

// Removes from `store` every certificate whose subject is that of `cert`.
void RemoveSameSubject(HCERTSTORE store, PCCERT_CONTEXT cert) {
  for (;;) {
    PCCERT_CONTEXT found = CertFindCertificateInStore(
        store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_NAME, &cert->pCertInfo->Subject, nullptr);
    if (found == nullptr) return;
    // Frees `found` whether or not it succeeds.
    if (!CertDeleteCertificateFromStore(found)) return;
  }
}

// Runs `change` on the user's root store and the certificate of `pemFile`.
template <typename Change>
bool WithRootStore(const std::string& pemFile, Change change) {
  const std::vector<BYTE> der = ReadPem(pemFile);
  if (der.empty()) return false;
  PCCERT_CONTEXT cert =
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  if (cert == nullptr) return false;
  bool ok = false;
  // The user's registry store itself, not the system store "ROOT" (a
  // collection with the machine's roots, through which wine neither removed
  // an older CA nor wrote the new one to the registry).
  if (HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                       CERT_SYSTEM_STORE_CURRENT_USER, L"Root")) {
    ok = change(store, cert);
    CertCloseStore(store, 0);
  }
  CertFreeCertificateContext(cert);
  return ok;
}

}  // namespace

bool TrustRootCertificate(const std::string& pemFile) {
  return WithRootStore(pemFile, [](HCERTSTORE store, PCCERT_CONTEXT cert) {
    RemoveSameSubject(store, cert);
    return CertAddCertificateContextToStore(store, cert, CERT_STORE_ADD_REPLACE_EXISTING,
                                            nullptr) != FALSE;
  });
}

bool DistrustRootCertificate(const std::string& pemFile) {
  return WithRootStore(pemFile, [](HCERTSTORE store, PCCERT_CONTEXT cert) {
    RemoveSameSubject(store, cert);
    return true;
  });
}

}  // namespace pellora::testing
