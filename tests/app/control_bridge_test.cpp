#include "app/control_bridge.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include "qt_wait.h"

// Qt's side of the call protocol: posting through a QObject's event queue.
// The protocol itself is tested in window_call_test.cpp.
namespace pellora {
namespace {

using testing::Pump;
using testing::WaitUntil;

TEST(ControlBridgeTest, RunsTheWorkOnTheContextThreadAndWaitsForIt) {
  QObject context;
  auto bridge = MakeControlBridge(&context);
  std::atomic<bool> returned{false};
  bool ranOnContextThread = false;
  bool result = false;
  std::thread caller([&] {
    result =
        bridge->Call([&] { ranOnContextThread = QThread::currentThread() == context.thread(); });
    returned = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
  caller.join();
  EXPECT_TRUE(result);
  EXPECT_TRUE(ranOnContextThread);
}

TEST(ControlBridgeTest, CallOnTheContextThreadRunsAtOnce) {
  QObject context;
  auto bridge = MakeControlBridge(&context);
  bool ran = false;
  EXPECT_TRUE(bridge->Call([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(ControlBridgeTest, ContextDestroyedWithWorkQueuedIsSafe) {
  auto context = std::make_unique<QObject>();
  auto bridge = MakeControlBridge(context.get());
  std::atomic<int> ran{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) callers.emplace_back([&] { bridge->Call([&] { ++ran; }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  bridge->Shutdown();
  context.reset();  // drops the queued work
  for (std::thread& t : callers) t.join();
  Pump(20);
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace pellora
