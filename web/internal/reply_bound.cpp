#include "web/internal/reply_bound.h"

#include <algorithm>
#include <atomic>

namespace pellora::internal {

namespace {

std::atomic<std::size_t> gTestBound{0};

}  // namespace

std::size_t ReplyBoundFor(std::uint64_t physicalBytes) {
  if (physicalBytes == 0) return kReplyBoundFallback;
  return static_cast<std::size_t>(std::min<std::uint64_t>(physicalBytes / 4, kReplyBoundCeiling));
}

std::size_t ReplyBound() {
  const std::size_t forTests = gTestBound.load(std::memory_order_relaxed);
  if (forTests != 0) return forTests;
  static const std::size_t machine = ReplyBoundFor(PhysicalMemoryBytes());
  return machine;
}

void SetReplyBoundForTesting(std::size_t bytes) {
  gTestBound.store(bytes, std::memory_order_relaxed);
}

}  // namespace pellora::internal
