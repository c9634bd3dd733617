#include "app/window_call.h"

#include <utility>

namespace pellora {

namespace {

// A toolkit hands a posted call to the window's thread through its own queue,
// whose locking a race detector may not see (Qt's mutexes are futexes of its
// own). Posting under this mutex, and taking it before a call reads or drops
// anything it carries, makes that hand-over visible. Recursive, because a
// moved-from call may be destroyed by the poster while it posts. The window's
// thread holds it only to take a call's job out, never together with another
// lock, so a poster, which holds a WindowCall's lock meanwhile, cannot
// deadlock with it.
std::recursive_mutex& HandoffMutex() {
  static auto* const mutex = new std::recursive_mutex;  // never destroyed: used up to exit
  return *mutex;
}

}  // namespace

struct PostedCall::Job {
  std::shared_ptr<WindowCall> calls;
  std::function<void()> work;
  bool finished = false;  // under calls->mutex_
};

PostedCall::PostedCall(std::shared_ptr<Job> job) : job_(std::move(job)) {}

PostedCall::PostedCall(PostedCall&& other) noexcept : job_(std::move(other.job_)) {}

std::shared_ptr<PostedCall::Job> PostedCall::TakeJob() {
  std::lock_guard<std::recursive_mutex> handedOver(HandoffMutex());
  return std::move(job_);
}

PostedCall::~PostedCall() { (void)TakeJob(); }

void PostedCall::operator()() {
  const std::shared_ptr<Job> job = TakeJob();
  if (!job) return;
  WindowCall& calls = *job->calls;
  {
    std::lock_guard<std::mutex> guard(calls.mutex_);
    if (!calls.open_) return;
  }
  // Shutdown runs on this same thread, so the calls stay open while the work
  // runs.
  job->work();
  std::lock_guard<std::mutex> guard(calls.mutex_);
  job->finished = true;
  calls.changed_.notify_all();
}

std::shared_ptr<WindowCall> WindowCall::Create(OnWindowThread onWindowThread, Post post) {
  return std::shared_ptr<WindowCall>(new WindowCall(std::move(onWindowThread), std::move(post)));
}

bool WindowCall::Call(std::function<void()> work) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!open_) return false;
  if (onWindowThread_()) {
    // Already on the window's thread: waiting for a posted call would hang.
    lock.unlock();
    work();
    return true;
  }
  // The posted call holds one reference, the caller another: whichever side
  // finishes last frees the job.
  auto job = std::make_shared<PostedCall::Job>();
  job->calls = shared_from_this();
  job->work = std::move(work);
  {
    std::lock_guard<std::recursive_mutex> posting(HandoffMutex());
    if (!post_(PostedCall(job))) return false;
  }
  changed_.wait(lock, [&] { return job->finished || !open_; });
  return job->finished;
}

void WindowCall::Shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
  changed_.notify_all();
}

}  // namespace pellora
