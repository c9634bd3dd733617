// Runs work on the window's thread on behalf of lookup threads, and waits for
// it, without ever letting the window's end block those threads.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace pellora {

// Shared (std::shared_ptr) between the window and every thread that calls
// into it, so it outlives both.
//
// Protocol: Call posts a private message carrying the work to the window and
// waits. Shutdown, run on the window's thread while the window still exists
// (WM_DESTROY), marks the bridge closed and wakes every waiting caller. While
// the bridge is open the window exists (it is destroyed only after Shutdown,
// and Shutdown needs the lock that Call holds while posting), so posting to
// it is safe; a message left in the queue when the window goes is never
// delivered, and its caller was woken by Shutdown.
class WindowBridge : public std::enable_shared_from_this<WindowBridge> {
 public:
  // The private message the window hands to Deliver.
  static constexpr UINT kMessage = WM_APP + 1;

  [[nodiscard]] static std::shared_ptr<WindowBridge> Create(HWND window);

  // Any thread: runs `work` on the window's thread and returns true once it
  // has run (at once when called on that thread). Returns false at once,
  // without running `work`, when the bridge is closed or closes meanwhile.
  bool Call(std::function<void()> work);

  // Window thread, on kMessage: runs the work the message carries (unless the
  // bridge has closed) and releases its caller.
  static void Deliver(LPARAM message);

  // Window thread: closes the bridge; later and waiting calls return false at
  // once. Safe to call more than once.
  void Shutdown();

 private:
  struct Job;
  explicit WindowBridge(HWND window)
      : window_(window), thread_(GetWindowThreadProcessId(window, nullptr)) {}

  const HWND window_;
  const DWORD thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
};

}  // namespace pellora
