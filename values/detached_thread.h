// Threads that nobody waits for.
#pragma once

#include <functional>

namespace pellora {

// Runs `work` on a new thread that is never joined; false when no thread could
// be started (then `work` never runs). Safe however quickly `work` returns.
bool StartDetachedThread(std::function<void()> work);

}  // namespace pellora
