#include "web/internal/event_pump.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace pellora::internal {

namespace {

// The event pumps of the threads that registered one. A thread_local
// std::function would be simplest, but MinGW's GCC releases a thread_local
// object's storage before its destructor runs; so the thread keeps only a
// plain number and the pumps live here. The number is given out once per
// thread and never reused (a thread id may be), so a thread never finds
// the pump of one that ended. Never destroyed: a fetch may still be waiting
// while the process exits.
struct PumpRegistry {
  std::mutex mutex;
  std::uint64_t lastKey = 0;
  std::map<std::uint64_t, std::function<void()>> pumps;
};

PumpRegistry& Pumps() {
  static PumpRegistry* const registry = new PumpRegistry;
  return *registry;
}

thread_local std::uint64_t tPumpKey = 0;  // 0: this thread never registered

}  // namespace

std::function<void()> ThreadEventPump() {
  if (tPumpKey == 0) return {};
  PumpRegistry& registry = Pumps();
  std::lock_guard lock(registry.mutex);
  const auto found = registry.pumps.find(tPumpKey);
  return found != registry.pumps.end() ? found->second : std::function<void()>();
}

void SetThreadEventPumpForTesting(std::function<void()> pump) {
  PumpRegistry& registry = Pumps();
  std::lock_guard lock(registry.mutex);
  if (!pump) {
    if (tPumpKey != 0) registry.pumps.erase(tPumpKey);
    return;
  }
  if (tPumpKey == 0) tPumpKey = ++registry.lastKey;
  registry.pumps[tPumpKey] = std::move(pump);
}

}  // namespace pellora::internal
