// The machine's memory size on Windows.
#include <windows.h>

#include "web/internal/reply_bound.h"

namespace pellora::internal {

std::uint64_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

}  // namespace pellora::internal
