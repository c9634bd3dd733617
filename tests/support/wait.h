// Waiting for a condition in tests, and measuring how long something took.
// (Tests with a Qt event loop use WaitUntil in tests/app/qt_wait.h, which
// keeps the loop's events flowing while it waits.)
#pragma once

#include <chrono>
#include <thread>

namespace pellora::testing {

// Polls `done()` every 10 ms for up to `limit`; returns its last value.
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Milliseconds of the steady clock since `start`.
inline long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace pellora::testing
