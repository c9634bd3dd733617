// The program's one window on Windows, built on the Win32 API. Its texts stay
// code page 936 (the handlers' and the lookup's); they meet Windows as UTF-16
// through the W functions, so the window reads the same on every ANSI code
// page. Per-monitor DPI aware: window_layout.h's geometry and the GUI font are
// scaled to the DPI of the display the window is on.
#pragma once

#include <windows.h>

#include <memory>
#include <string_view>

#include "app/lookup_window.h"
#include "app/win32/display_scale.h"
#include "values/value_types.h"

namespace pellora {

class WindowBridge;

// The handlers are LookupWindow's, shared with the Qt window; this class
// supplies the Win32 controls.
class MainWindow : private WindowControls {
 public:
  // Creates the window and its controls (not shown yet), at the size of its
  // display's DPI and centred on that display's whole screen. `debug`: the
  // debug remote control's output (debug_hook.h) on stdout.
  MainWindow(HINSTANCE instance, Text lookupHost, bool debug);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  [[nodiscard]] HWND Handle() const { return window_; }
  // Shows the window; with debugging on, reports "shown" once it is there.
  void Show(int how);

  // The keys the message loop gives the window before anything else sees
  // them: true when `message` was Esc for this window or one of its
  // controls, which closes the window.
  bool TakeKey(const MSG& message);

  // The private message a debug command arrives by (lParam: a heap
  // std::string the window frees).
  static constexpr UINT kDebugCommand = WM_APP + 2;

  // The controls, named as on the form. The label comes right before the
  // number box in the window's z-order, so screen readers (MSAA) give the
  // box the label's text as its name.
  HWND 透明标签1 = nullptr;
  HWND 编辑框1 = nullptr;
  HWND 按钮1 = nullptr;
  HWND 分组框1 = nullptr;
  HWND 编辑框2 = nullptr;

  // Test seam, used by the tests alone: the handlers, 时钟1's period (0 while
  // stopped), the DPI the window is laid out for, and the two edit boxes as
  // lookup threads reach them.
  [[nodiscard]] LookupWindow& HandlersForTest() { return handlers_; }
  [[nodiscard]] int TimerPeriodForTest() const { return period_; }
  [[nodiscard]] UINT DpiForTest() const { return dpi_; }
  [[nodiscard]] CrossThreadControls& OtherThreadsForTest() { return *crossThread_; }

 private:
  class CrossThread;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK GroupBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK LogBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  // Sizes the window for dpi_ and centres it on its display's whole screen.
  void CenterOnScreen();
  void CreateControls();
  // Places the controls and sets their font for `dpi`.
  void LayOut(UINT dpi);
  void RunDebugCommand(std::string_view line);
  // As the window goes: frees the debug commands still in its queue.
  void DropQueuedDebugCommands();
  void PrintLog();

  // WindowControls, for the handlers.
  Text NumberBoxText() override;
  void SetLogText(std::string_view text) override;
  void SetTimerPeriod(int milliseconds) override;
  void ShowInfoBox(std::string_view text) override;
  std::shared_ptr<CrossThreadControls> FromOtherThreads() override;
  bool StartThread(std::function<void()> work) override;

  HINSTANCE const instance_;
  const bool debug_;
  HWND window_ = nullptr;
  UINT dpi_ = kBaseDpi;
  OwnedFont font_;  // the GUI font at dpi_, set on every control
  HBRUSH face_ = nullptr;
  WNDPROC groupBoxProc_ = nullptr;
  WNDPROC logBoxProc_ = nullptr;
  std::shared_ptr<WindowBridge> bridge_;
  std::shared_ptr<CrossThreadControls> crossThread_;
  LookupWindow handlers_;
  int period_ = 0;        // 时钟1's period; 0 while stopped
  HWND focus_ = nullptr;  // the control that gets the focus back on activation
  bool writingLog_ = false;
};

}  // namespace pellora
