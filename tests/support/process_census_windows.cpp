// Windows: the threads of a Toolhelp snapshot that belong to this process,
// and GetProcessHandleCount.
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include "support/platform.h"
#include "support/process_census.h"

namespace pellora::testing {

int ThreadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  const DWORD self = GetCurrentProcessId();
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int n = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++n;
  }
  CloseHandle(snapshot);
  return n;
}

// A running process always holds handles: 0 means the count is not kept.
int OpenHandleCount() {
  DWORD n = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &n) && n > 0 ? static_cast<int>(n) : -1;
}

const char* HandlesNotCountedBecause() {
  return UnderWine() ? "wine difference: GetProcessHandleCount answers 0, so open handles are "
                       "not counted"
                     : "GetProcessHandleCount fails, so open handles are not counted";
}

}  // namespace pellora::testing
