// Windows only: puts a test CA into the current user's trusted root store,
// or takes it out again. Run under wine by the CTest fixture of the tests
// that serve TLS, so that the CA is trusted inside the build's wine prefix
// and nowhere else.
//
//   trust_test_ca add <ca.pem>      replaces any CA of the same subject
//   trust_test_ca remove <ca.pem>
//
// A path that starts with "/" is a Unix path, reached through wine's drive Z:.
#include <cstdio>
#include <string>

#include "support/root_store_windows.h"

int main(int argc, char** argv) {
  const std::string verb = argc == 3 ? argv[1] : "";
  if (verb != "add" && verb != "remove") {
    std::fprintf(stderr, "usage: trust_test_ca add|remove <ca.pem>\n");
    return 2;
  }
  std::string path = argv[2];
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  const bool ok = verb == "add" ? pellora::testing::TrustRootCertificate(path)
                                : pellora::testing::DistrustRootCertificate(path);
  if (!ok) std::fprintf(stderr, "trust_test_ca: could not %s %s\n", verb.c_str(), path.c_str());
  return ok ? 0 : 1;
}
