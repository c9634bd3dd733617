// The call-on-the-window-thread protocol, free of any toolkit: the test's own
// thread plays the window's, serving a queue that the post function fills.
// The toolkits' post functions are tested with their windows
// (control_bridge_test.cpp, win32_window_test.cpp).
#include "app/window_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace pellora {
namespace {

// A window's queue. The thread that makes it is the window's thread.
class QueueWindow {
 public:
  QueueWindow()
      : calls(WindowCall::Create([this] { return std::this_thread::get_id() == owner_; },
                                 [this](PostedCall call) { return Post(std::move(call)); })) {}

  // Window thread: waits (up to 10 s) until `count` calls are queued; false
  // if they never come.
  bool WaitForPosted(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return posted_.wait_for(lock, std::chrono::seconds(10), [&] { return queue_.size() >= count; });
  }

  // Window thread: runs the calls queued so far, in order.
  void RunPosted() {
    for (PostedCall& call : TakeQueued()) call();
  }

  // Window thread: destroys the queued calls unrun, as a window that goes
  // drops its queue.
  void DropPosted() { (void)TakeQueued(); }

  size_t Queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }

  void RefusePosts() {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = true;
  }

  const std::shared_ptr<WindowCall> calls;

 private:
  bool Post(PostedCall call) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuse_) return false;
    queue_.push_back(std::move(call));
    posted_.notify_all();
    return true;
  }

  // Whole, so that no call is destroyed under the queue's lock: a toolkit
  // runs and deletes its posted events outside its own lock too.
  std::deque<PostedCall> TakeQueued() {
    std::deque<PostedCall> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(queue_);
    return taken;
  }

  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<PostedCall> queue_;
  bool refuse_ = false;
};

TEST(WindowCallTest, RunsTheWorkOnTheWindowThreadAndWaitsForIt) {
  QueueWindow window;
  std::thread::id ranOn;
  std::atomic<bool> returned{false};
  bool result = false;
  std::thread caller([&] {
    result = window.calls->Call([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  ASSERT_TRUE(window.WaitForPosted(1));
  EXPECT_FALSE(returned.load());  // it waits for the window's thread
  window.RunPosted();
  caller.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(WindowCallTest, CallOnTheWindowThreadRunsAtOnce) {
  QueueWindow window;
  bool ran = false;
  EXPECT_TRUE(window.calls->Call([&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(window.Queued(), 0u);
}

TEST(WindowCallTest, ShutdownReleasesAWaitingCallerWithoutRunningTheWork) {
  QueueWindow window;
  std::atomic<bool> ran{false};
  bool result = true;
  std::thread caller([&] { result = window.calls->Call([&] { ran = true; }); });
  ASSERT_TRUE(window.WaitForPosted(1));
  window.calls->Shutdown();
  caller.join();
  EXPECT_FALSE(result);
  window.RunPosted();  // delivered after all: must not run
  EXPECT_FALSE(ran.load());
}

TEST(WindowCallTest, CallAfterShutdownReturnsAtOnceWithoutPosting) {
  QueueWindow window;
  window.calls->Shutdown();
  window.calls->Shutdown();
  bool ran = false;
  bool result = true;
  std::thread([&] { result = window.calls->Call([&] { ran = true; }); }).join();
  EXPECT_FALSE(result);
  EXPECT_FALSE(ran);
  EXPECT_EQ(window.Queued(), 0u);
  // On the window's thread too.
  EXPECT_FALSE(window.calls->Call([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(WindowCallTest, RefusedPostReturnsAtOnce) {
  QueueWindow window;
  window.RefusePosts();
  bool ran = false;
  bool result = true;
  std::thread([&] { result = window.calls->Call([&] { ran = true; }); }).join();
  EXPECT_FALSE(result);
  EXPECT_FALSE(ran);
}

TEST(WindowCallTest, CallsDroppedWithTheQueueNeverRun) {
  constexpr size_t kCallers = 8;
  QueueWindow window;
  std::atomic<int> ran{0};
  std::vector<std::thread> callers;
  std::vector<char> results(kCallers, 1);
  for (size_t i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] { results[i] = window.calls->Call([&] { ++ran; }); });
  }
  ASSERT_TRUE(window.WaitForPosted(kCallers));
  window.calls->Shutdown();
  window.DropPosted();
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(ran.load(), 0);
  for (const char result : results) EXPECT_FALSE(result);
}

// The work may outlive the caller's wait: a caller released by Shutdown
// while its work is queued leaves the work to be dropped, and the WindowCall
// may go before the queue does.
TEST(WindowCallTest, QueuedCallOutlivesItsCallerAndTheWindowCall) {
  auto window = std::make_unique<QueueWindow>();
  auto kept = std::make_shared<int>(0);
  std::thread caller([&] { window->calls->Call([kept] { ++*kept; }); });
  ASSERT_TRUE(window->WaitForPosted(1));
  window->calls->Shutdown();
  caller.join();
  std::weak_ptr<int> watch = kept;
  kept.reset();
  EXPECT_FALSE(watch.expired());  // the queued call still holds the work
  window.reset();                 // the queue goes with the window
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace pellora
