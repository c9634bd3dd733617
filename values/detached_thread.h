// Threads that nobody waits for.
//
// Such a thread may still be running while the process exits, and a normal
// exit destroys statics. So whatever it may reach beyond its own values (a
// table or text built once, a lock, a shared slot) is built on first use and
// never destroyed; each such object points here. What only the window's
// thread reads may be an ordinary static.
#pragma once

#include <functional>

namespace pellora {

// Runs `work` on a new thread that is never joined; false when no thread could
// be started (then `work` never runs). Safe however quickly `work` returns.
bool StartDetachedThread(std::function<void()> work);

}  // namespace pellora
