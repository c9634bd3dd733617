// The event pump that HttpFetch runs while it waits, per thread. The product
// registers none: its fetches run on lookup threads that own no window. It is
// a seam for tests, which check that a waiting fetch keeps a thread's events
// flowing (the wait wakes up and pumps) as a window thread would need.
#pragma once

#include <functional>

namespace pellora::internal {

// The calling thread's pump, a copy (so it can run outside any lock and may
// itself change the registration); empty when the thread registered none.
[[nodiscard]] std::function<void()> ThreadEventPump();

// For tests only: registers, for the calling thread only, a function that
// dispatches the thread's pending events. While HttpFetch waits on such a
// thread it wakes every 10 ms and runs the pump after every wake-up (also the
// last); without a pump it blocks until the worker ends or the limit passes.
// An empty function removes the registration.
void SetThreadEventPumpForTesting(std::function<void()> pump);

}  // namespace pellora::internal
