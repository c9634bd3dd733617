// The Win32 side of WindowCall: calls posted to a window as a private message.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "app/window_call.h"

namespace pellora {

// WindowCall's protocol (window_call.h) over the window's message queue. The
// window hands kMessage to Deliver, and calls Shutdown and then DropQueued
// while it still exists (WM_DESTROY).
class WindowBridge {
 public:
  // The private message the window hands to Deliver.
  static constexpr UINT kMessage = WM_APP + 1;

  [[nodiscard]] static std::shared_ptr<WindowBridge> Create(HWND window);

  // As WindowCall::Call; also false when the message queue is full.
  bool Call(std::function<void()> work) { return calls_->Call(std::move(work)); }

  // Window thread, on kMessage: runs the call the message carries.
  static void Deliver(LPARAM message);

  // As WindowCall::Shutdown; on the window's thread.
  void Shutdown() { calls_->Shutdown(); }

  // Window thread, after Shutdown: frees the calls still in `window`'s queue
  // without running them (Shutdown has already let their callers go).
  static void DropQueued(HWND window);

  explicit WindowBridge(std::shared_ptr<WindowCall> calls) : calls_(std::move(calls)) {}

 private:
  const std::shared_ptr<WindowCall> calls_;
};

}  // namespace pellora
