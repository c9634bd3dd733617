// Stress of the result slot, the one text handed from the lookup threads to
// the window: eight threads and a million operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/result_slot.h"

namespace pellora {
namespace {

// Four threads store numbered texts, four take them, a million operations
// in all. Every text taken was stored whole, none is taken twice, and from
// any one storer a taker sees the texts in the order they were stored (an
// older text can only have been replaced, never come back).
TEST(ResultSlotStressTest, EightThreadsAMillionOperations) {
  constexpr int kStorers = 4;
  constexpr int kTakers = 4;
  constexpr int kPerThread = 1'000'000 / (kStorers + kTakers);
  (void)TakeResult();

  std::atomic<bool> go{false};
  std::vector<std::vector<std::string>> taken(kTakers);
  std::vector<std::thread> threads;
  for (int s = 0; s < kStorers; ++s) {
    threads.emplace_back([&, s] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kPerThread; ++i) {
        StoreResult(std::to_string(s) + ":" + std::to_string(i) + ":" + std::string(i % 40, 'x'));
      }
    });
  }
  for (int t = 0; t < kTakers; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kPerThread; ++i) {
        Text text = TakeResult();
        if (!text.empty()) taken[t].push_back(std::move(text));
      }
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  const Text last = TakeResult();
  if (!last.empty()) taken[0].push_back(last);
  EXPECT_EQ(TakeResult(), "");

  std::set<std::string> seen;
  size_t total = 0;
  for (int t = 0; t < kTakers; ++t) {
    std::vector<int> newest(kStorers, -1);
    for (const std::string& text : taken[t]) {
      ++total;
      EXPECT_TRUE(seen.insert(text).second) << "handed out twice: " << text.substr(0, 20);
      int s = -1, i = -1, n = 0;
      ASSERT_EQ(std::sscanf(text.c_str(), "%d:%d:%n", &s, &i, &n), 2) << text;
      ASSERT_TRUE(s >= 0 && s < kStorers && i >= 0 && i < kPerThread) << text;
      EXPECT_EQ(text.size() - static_cast<size_t>(n), static_cast<size_t>(i % 40)) << "torn";
      EXPECT_GT(i, newest[s]) << "an older text came back: " << text.substr(0, 20);
      newest[s] = std::max(newest[s], i);
    }
  }
  EXPECT_GT(total, 0u);
  std::printf("result slot: %zu of %d stored texts taken, the rest replaced\n", total,
              kStorers * kPerThread);
}

}  // namespace
}  // namespace pellora
