// POSIX only: runs the Qt program as a child process and reads its wait status.
// Stress of the window side: the program closed again and again while twenty
// lookups are in flight. (The result slot's stress is result_slot_stress_test.)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/raw_peer.h"
#include "support/wait.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing::MsSince;

std::vector<std::string> WindowEnv(const std::string& host) {
  return {"QT_QPA_PLATFORM=offscreen", "PELLORA_DEBUG=1", "PELLORA_LOOKUP_HOST=" + host};
}

// Fifty times: start the program, start twenty lookups against a server that
// never answers, close the window. Each run ends within a second, status 0.
TEST(ShutdownStressTest, FiftyClosesWithTwentyLookupsInFlight) {
  constexpr int kRuns = 50;
  constexpr int kLookups = 20;
  long long slowest = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    testing::RawReply silent;
    silent.end = testing::RawReply::End::kKeepOpen;
    testing::RawPeer server(silent);
    testing::ChildProcess window(PELLORA_BINARY, {}, WindowEnv(server.HostPort()));
    ASSERT_FALSE(
        window.ReadLineUntil([](const std::string& l) { return l.rfind("shown ", 0) == 0; }, 10000)
            .empty())
        << "the window did not come up";
    window.WriteLine("type 13800138000");
    for (int i = 0; i < kLookups; ++i) window.WriteLine("click");
    ASSERT_TRUE(server.WaitForRequests(kLookups, 10s)) << server.Requests().size() << " requests";

    const auto start = Clock::now();
    window.WriteLine("close");
    const int status = window.WaitExit(5000);
    const long long took = MsSince(start);
    ASSERT_NE(status, -1) << "still running 5 s after the close";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(took, 1000);
    slowest = std::max(slowest, took);
  }
  std::printf("shutdown: %d runs, slowest exit %lld ms\n", kRuns, slowest);
}

}  // namespace
}  // namespace pellora
