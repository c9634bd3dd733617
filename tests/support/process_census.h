// Counts of this process's threads and open handles, for checking that a
// piece of work left nothing running or open: /proc on Linux, the Toolhelp
// snapshot and the process's handle count on Windows.
#pragma once

namespace pellora::testing {

// Threads of the process, the calling one included; -1 when they cannot be
// counted.
[[nodiscard]] int ThreadCount();

// Open file descriptors (Linux) or kernel handles (Windows) of the process,
// not counting any used to count them; -1 when the system does not tell.
[[nodiscard]] int OpenHandleCount();

// One line saying why OpenHandleCount() gave -1.
[[nodiscard]] const char* HandlesNotCountedBecause();

}  // namespace pellora::testing
