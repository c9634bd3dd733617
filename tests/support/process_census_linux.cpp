// Linux: the entries of /proc/self/task and /proc/self/fd.
#include <dirent.h>

#include "support/process_census.h"

namespace pellora::testing {

namespace {

int CountEntries(const char* directory) {
  DIR* dir = ::opendir(directory);
  if (dir == nullptr) return -1;
  int n = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++n;
  }
  ::closedir(dir);
  return n;
}

}  // namespace

int ThreadCount() { return CountEntries("/proc/self/task"); }

// The listing itself holds one descriptor while it counts.
int OpenHandleCount() {
  const int n = CountEntries("/proc/self/fd");
  return n < 0 ? -1 : n - 1;
}

const char* HandlesNotCountedBecause() {
  return "/proc/self/fd cannot be read, so open descriptors are not counted";
}

}  // namespace pellora::testing
