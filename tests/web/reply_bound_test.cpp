// The bound on what one reply may hold in memory: how it follows from the
// machine's memory, and the overflow-safe check against it.
#include "web/internal/reply_bound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace pellora::internal {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(ReplyBound, AQuarterOfMemoryAtMostOneGibibyte) {
  const struct {
    std::uint64_t physical;
    std::uint64_t bound;
  } cases[] = {
      {0, 512 * kMiB},  // unknown: the fixed fallback
      {1 * kGiB, 256 * kMiB},
      {2 * kGiB, 512 * kMiB},
      {4 * kGiB, 1 * kGiB},
      {64 * kGiB, 1 * kGiB},
      {std::numeric_limits<std::uint64_t>::max(), 1 * kGiB},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplyBoundFor(c.physical), c.bound) << c.physical;
}

// What a reply over the bound does to a fetch (fails whole, keeps nothing)
// is checked against real peers in tests/reliability/fetch_fault_matrix_test.

TEST(ReplyBound, ThisMachineHoldsEveryLegitimateReply) {
  // The machine's memory size can be learnt, and the bound it gives lies far
  // above the 10 MB reply heads and the bodies the tests fetch.
  EXPECT_GT(PhysicalMemoryBytes(), 0u) << "the memory size of this machine could not be learnt";
  EXPECT_GE(ReplyBound(), 64 * kMiB);
}

TEST(ReplyBound, TestSettingAndRestore) {
  const std::size_t machine = ReplyBound();
  SetReplyBoundForTesting(1000);
  EXPECT_EQ(ReplyBound(), 1000u);
  SetReplyBoundForTesting(0);
  EXPECT_EQ(ReplyBound(), machine);
}

TEST(ReplyBound, FitsUpToTheBoundWithoutOverflow) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  const struct {
    std::size_t held, more, bound;
    bool fits;
  } cases[] = {
      {0, 0, 0, true},           {0, 10, 10, true},         {9, 1, 10, true},
      {9, 2, 10, false},         {11, 0, 10, false},        {1, kMax, 10, false},
      {kMax, kMax, kMax, false}, {kMax - 1, 1, kMax, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitsReplyBound(c.held, c.more, c.bound), c.fits)
        << c.held << " + " << c.more << " within " << c.bound;
  }
}

}  // namespace
}  // namespace pellora::internal
