// Ports on 127.0.0.1 for tests, on every platform.
#pragma once

namespace pellora::testing {

// A port on 127.0.0.1 that was free a moment ago (nothing listens there once
// this returns), or 0 when no socket could be bound.
[[nodiscard]] int FreeLoopbackPort();

}  // namespace pellora::testing
