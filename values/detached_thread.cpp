#include "values/detached_thread.h"

#include <future>
#include <system_error>
#include <thread>
#include <utility>

namespace pellora {

bool StartDetachedThread(std::function<void()> work) {
  // The new thread runs `work` only after it has been detached. MinGW's
  // thread library reads a thread's "detached" mark without its lock while
  // the thread ends, so a detach that meets the thread's own end frees the
  // thread's record twice; later threads then share a record, and one of
  // them crashes, never runs or cannot be joined. A thread held at the gate
  // cannot be ending.
  std::promise<void> gate;
  std::future<void> opened = gate.get_future();
  try {
    std::thread([opened = std::move(opened), work = std::move(work)]() mutable {
      opened.wait();
      work();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  gate.set_value();
  return true;
}

}  // namespace pellora
