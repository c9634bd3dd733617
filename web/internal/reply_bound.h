// The most bytes one reply head, and one reply body, may take in memory.
// No legitimate reply comes near it; a peer that sends without end meets it
// long before the time-out and cannot exhaust memory. Kept apart from any
// HTTP client so that every back-end applies the same bound.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellora::internal {

inline constexpr std::size_t kReplyBoundCeiling = std::size_t{1} << 30;     // 1 GiB
inline constexpr std::size_t kReplyBoundFallback = std::size_t{512} << 20;  // 512 MiB

// The bound for a machine with `physicalBytes` of memory: a quarter of it,
// at most 1 GiB; 512 MiB when the size is unknown (0).
[[nodiscard]] std::size_t ReplyBoundFor(std::uint64_t physicalBytes);

// The machine's physical memory in bytes, or 0 when it cannot be learnt.
[[nodiscard]] std::uint64_t PhysicalMemoryBytes();

// The bound in force: the one set for tests, otherwise ReplyBoundFor of this
// machine (worked out once).
[[nodiscard]] std::size_t ReplyBound();

// True when `held` bytes plus `more` stay within `bound` (exactly at the
// bound still fits); never overflows.
[[nodiscard]] constexpr bool FitsReplyBound(std::size_t held, std::size_t more, std::size_t bound) {
  return held <= bound && more <= bound - held;
}

// For tests only: sets the bound for every later request of the process;
// 0 restores the machine's own.
void SetReplyBoundForTesting(std::size_t bytes);

}  // namespace pellora::internal
