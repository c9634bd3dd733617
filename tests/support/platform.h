// Which HTTP client the fetch uses and whether a test runs under wine, for
// the few checks where they differ.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace pellora::testing {

// The fetch goes through WinINet (Windows) rather than libcurl.
#ifdef _WIN32
inline constexpr bool kWinInet = true;
#else
inline constexpr bool kWinInet = false;
#endif

// True when this Windows program runs under wine (its ntdll exports
// wine_get_version); always false elsewhere.
inline bool UnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace pellora::testing
