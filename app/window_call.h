// Runs work on the window's thread on behalf of other threads, and waits for
// it, without ever letting the window's end block those threads. Free of any
// toolkit: each front end says only how to post to its window's thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace pellora {

class WindowCall;

// One call on its way to the window's thread. The front end's post function
// moves it into the window's queue; the window's thread either runs it once
// or destroys it unrun (the queue went with the window), in either case
// without holding a lock that the post function takes. Move-only.
class PostedCall {
 public:
  PostedCall(PostedCall&& other) noexcept;
  PostedCall& operator=(PostedCall&&) = delete;
  ~PostedCall();

  // Window thread: runs the work unless the calls have closed meanwhile, and
  // releases the caller waiting for it. Once per call at most.
  void operator()();

 private:
  friend class WindowCall;
  struct Job;
  explicit PostedCall(std::shared_ptr<Job> job);
  std::shared_ptr<Job> TakeJob();
  std::shared_ptr<Job> job_;
};

// Shared (std::shared_ptr) between the window and every thread that calls
// into it, so it outlives both.
//
// Protocol: Call posts the work to the window's thread and waits. Shutdown,
// run on the window's thread before the window goes, closes the calls and
// wakes every waiting caller. While the calls are open the window exists (it
// goes only after Shutdown, and Shutdown needs the lock that Call holds while
// posting), so posting to it is safe; a call left in the queue when the
// window goes is never run, and its caller was woken by Shutdown.
class WindowCall : public std::enable_shared_from_this<WindowCall> {
 public:
  // True on the window's thread.
  using OnWindowThread = std::function<bool()>;
  // Hands a call to the window's queue without waiting for the window's
  // thread; false when the queue refused it (the call is then dropped).
  using Post = std::function<bool(PostedCall)>;

  [[nodiscard]] static std::shared_ptr<WindowCall> Create(OnWindowThread onWindowThread, Post post);

  // Any thread: runs `work` on the window's thread and returns true once it
  // has run (at once when called on that thread). Returns false at once,
  // without running `work`, when the calls are closed, close meanwhile or the
  // post is refused.
  bool Call(std::function<void()> work);

  // Window thread: closes the calls; later and waiting calls return false at
  // once. Safe to call more than once.
  void Shutdown();

 private:
  friend class PostedCall;
  WindowCall(OnWindowThread onWindowThread, Post post)
      : onWindowThread_(std::move(onWindowThread)), post_(std::move(post)) {}

  const OnWindowThread onWindowThread_;
  const Post post_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
};

}  // namespace pellora
