#include "app/win32/window_bridge.h"

#include <utility>

namespace pellora {

struct WindowBridge::Job {
  std::shared_ptr<WindowBridge> bridge;
  std::function<void()> work;
  bool finished = false;  // under bridge->mutex_
};

std::shared_ptr<WindowBridge> WindowBridge::Create(HWND window) {
  return std::shared_ptr<WindowBridge>(new WindowBridge(window));
}

bool WindowBridge::Call(std::function<void()> work) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!open_) return false;
  if (GetCurrentThreadId() == thread_) {
    // Already on the window's thread: waiting for a posted call would hang.
    lock.unlock();
    work();
    return true;
  }
  // The message holds one reference, the caller another: whichever side
  // finishes last frees the job.
  auto job = std::make_shared<Job>();
  job->bridge = shared_from_this();
  job->work = std::move(work);
  auto* carried = new std::shared_ptr<Job>(job);
  if (!PostMessageA(window_, kMessage, 0, reinterpret_cast<LPARAM>(carried))) {
    delete carried;  // the queue is full: the call is dropped like a failed read
    return false;
  }
  changed_.wait(lock, [&] { return job->finished || !open_; });
  return job->finished;
}

void WindowBridge::Deliver(LPARAM message) {
  std::unique_ptr<std::shared_ptr<Job>> carried(reinterpret_cast<std::shared_ptr<Job>*>(message));
  const std::shared_ptr<Job>& job = *carried;
  WindowBridge& bridge = *job->bridge;
  {
    std::lock_guard<std::mutex> guard(bridge.mutex_);
    if (!bridge.open_) return;
  }
  // Shutdown runs on this same thread, so the bridge stays open while the
  // work runs.
  job->work();
  std::lock_guard<std::mutex> guard(bridge.mutex_);
  job->finished = true;
  bridge.changed_.notify_all();
}

void WindowBridge::Shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
  changed_.notify_all();
}

}  // namespace pellora
