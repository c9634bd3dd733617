#include "app/win32/window_bridge.h"

#include <utility>

namespace pellora {

std::shared_ptr<WindowBridge> WindowBridge::Create(HWND window) {
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  return std::make_shared<WindowBridge>(
      WindowCall::Create([thread] { return GetCurrentThreadId() == thread; },
                         [window](PostedCall call) {
                           auto* carried = new PostedCall(std::move(call));
                           if (PostMessageW(window, kMessage, 0, reinterpret_cast<LPARAM>(carried)))
                             return true;
                           delete carried;
                           return false;
                         }));
}

void WindowBridge::Deliver(LPARAM message) {
  std::unique_ptr<PostedCall> call(reinterpret_cast<PostedCall*>(message));
  (*call)();
}

void WindowBridge::DropQueued(HWND window) {
  MSG message;
  while (PeekMessageW(&message, window, kMessage, kMessage, PM_REMOVE)) Deliver(message.lParam);
}

}  // namespace pellora
