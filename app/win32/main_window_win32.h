// The program's one window on Windows, built on the Win32 API with the ANSI
// functions: every text is code page 936, the program's own code page.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "app/lookup_window.h"
#include "app/window_layout.h"
#include "values/value_types.h"

namespace pellora {

class WindowBridge;

// The geometry is window_layout.h's, centred on the whole primary screen. The handlers are
// LookupWindow's, shared with the Qt window; this class supplies the Win32 controls.
class MainWindow : private WindowControls {
 public:
  // Creates the window and its controls (not shown yet). `debug`: the debug
  // remote control's output (debug_hook.h) on stdout.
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

  // The click of 按钮1 and one tick of 时钟1 (LookupWindow's). Window thread.
  void OnQueryClicked() { handlers_.OnQueryClicked(); }
  void OnTimerTick() { handlers_.OnTimerTick(); }
  // Window thread: ticks of the current wait (WaitCounter), 0 when idle.
  [[nodiscard]] int32_t WaitCount() const { return handlers_.WaitCount(); }
  // Window thread: 时钟1's period, 0 while stopped.
  [[nodiscard]] int TimerPeriod() const { return period_; }
  // Lookup threads started by this window that have not returned yet.
  [[nodiscard]] int LookupsRunning() const { return handlers_.LookupsRunning(); }
  // Any thread: 编辑框1's text, read on the window's thread; the empty text
  // at once once the window is closing or gone.
  [[nodiscard]] Text ReadNumberBox();
  // Any thread: replaces 编辑框2's text on the window's thread and waits;
  // writes nothing and returns at once once the window is closing or gone.
  void WriteLogBox(std::string_view text);

  // The private message a debug command arrives by (lParam: a heap
  // std::string the window frees).
  static constexpr UINT kDebugCommand = WM_APP + 2;

  // The controls, named as on the form.
  HWND 透明标签1 = nullptr;
  HWND 编辑框1 = nullptr;
  HWND 按钮1 = nullptr;
  HWND 分组框1 = nullptr;
  HWND 编辑框2 = nullptr;

 private:
  class CrossThread;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK GroupBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK LogBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void RunDebugCommand(std::string_view line);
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
  HFONT font_ = nullptr;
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

// Reads a window's whole text (code page 936). Window thread.
[[nodiscard]] Text WindowText(HWND window);

}  // namespace pellora
