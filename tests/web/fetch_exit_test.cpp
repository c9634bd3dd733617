// A process that ends while fetch workers are still mid-request exits
// cleanly, by std::exit and by returning from main.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#endif

namespace pellora {
namespace {

// The exit code of the probe run with the argument `how`; -1 when it did not
// end by exiting.
int RunProbe(const std::string& how) {
  const std::string probe = PELLORA_FETCH_EXIT_PROBE;
#ifdef _WIN32
  return static_cast<int>(_spawnl(_P_WAIT, probe.c_str(), probe.c_str(), how.c_str(), nullptr));
#else
  const int status = std::system((probe + " " + how).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

TEST(FetchExit, ProcessExitsCleanlyWithWorkersInFlight) {
  // Each run ends while sixteen workers are mid-request; a crash in static
  // destruction or in a library's exit handler shows as a non-zero status.
  for (int run = 0; run < 10; ++run) {
    for (const std::string& how : {std::string("exit"), std::string("return")}) {
      EXPECT_EQ(RunProbe(how), 0) << how << " run " << run;
    }
  }
}

}  // namespace
}  // namespace pellora
