#include "values/detached_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pellora {
namespace {

// Counts finished pieces of work and lets a test wait for a number of them.
class DoneCounter {
 public:
  void Add() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  // True once `n` have finished; false if that takes longer than a generous
  // limit, which only a thread that never ran can cause.
  bool WaitFor(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(2), [&] { return count_ >= n; });
  }
  int Count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(DetachedThread, RunsTheWorkOnANewThread) {
  // Owned by the work too: the thread may still be returning from set_value
  // when this test ends.
  auto ranOn = std::make_shared<std::promise<std::thread::id>>();
  std::future<std::thread::id> id = ranOn->get_future();
  ASSERT_TRUE(StartDetachedThread([ranOn] { ranOn->set_value(std::this_thread::get_id()); }));
  EXPECT_NE(id.get(), std::this_thread::get_id());
}

TEST(DetachedThread, ThreadsThatEndAtOnceLeaveTheThreadLibrarySound) {
  // Threads whose work is over before their start returns, started from four
  // threads at once, with ordinary joined threads in between. A detach that
  // meets the thread's end corrupts MinGW's thread records: then threads
  // crash, never run or cannot be joined.
  constexpr int kStarters = 4;
  constexpr int kEach = 1250;
  // Shared, so a thread that runs after a failed wait finds it alive.
  const auto done = std::make_shared<DoneCounter>();
  std::vector<std::thread> starters;
  for (int s = 0; s < kStarters; ++s) {
    starters.emplace_back([done] {
      for (int i = 0; i < kEach; ++i) {
        EXPECT_TRUE(StartDetachedThread([done] { done->Add(); }));
        if (i % 10 == 0) std::thread([] {}).join();
      }
    });
  }
  for (std::thread& starter : starters) starter.join();
  EXPECT_TRUE(done->WaitFor(kStarters * kEach)) << done->Count() << " of " << kStarters * kEach;
}

}  // namespace
}  // namespace pellora
