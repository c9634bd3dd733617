// The window's handlers, free of any toolkit: the click of 按钮1, the ticks of
// 时钟1 and the wait display. Each front-end (Qt on Linux, Win32 on Windows)
// creates the controls and hands them in as a WindowControls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "values/value_types.h"

namespace pellora {

// 编辑框1 and 编辑框2 as a lookup thread reaches them. Each call is carried out
// on the window's thread while the caller waits; once the window is closing or
// gone a call returns at once (the empty text, or nothing written). Held by
// lookup threads through a std::shared_ptr, so it may outlive the window.
class CrossThreadControls {
 public:
  virtual ~CrossThreadControls() = default;
  // Any thread: 编辑框1's text, code page 936.
  [[nodiscard]] virtual Text ReadNumberBox() = 0;
  // Any thread: replaces the whole text of 编辑框2.
  virtual void WriteLogBox(std::string_view text) = 0;
};

// What the handlers need of a front-end. Every call is made on the window's
// thread.
class WindowControls {
 public:
  // 编辑框1's text, code page 936.
  [[nodiscard]] virtual Text NumberBoxText() = 0;
  // Replaces the whole text of 编辑框2 (code page 936, CR LF line breaks).
  virtual void SetLogText(std::string_view text) = 0;
  // The period of 时钟1 in milliseconds: 0 stops it; a positive period other
  // than the current one starts it afresh; the current period changes nothing.
  virtual void SetTimerPeriod(int milliseconds) = 0;
  // The modal message box "信息：" with `text`; returns once it is dismissed.
  virtual void ShowInfoBox(std::string_view text) = 0;
  // The controls as lookup threads reach them; the same object every time.
  [[nodiscard]] virtual std::shared_ptr<CrossThreadControls> FromOtherThreads() = 0;
  // Runs `work` on a new thread that nobody waits for; false when no thread
  // could be started (then `work` never runs).
  virtual bool StartThread(std::function<void()> work) = 0;

 protected:
  ~WindowControls() = default;
};

// OnQueryClicked, OnTimerTick and WaitCounter over one window's controls.
// Window thread only, except LookupsRunning.
class LookupWindow {
 public:
  // `controls` must outlive this object; `lookupHost` is where every lookup
  // started here is sent.
  LookupWindow(WindowControls& controls, Text lookupHost);

  // An empty number gets the message box and nothing else; otherwise the
  // timer runs with period 1000 and a lookup thread starts (RunLookup).
  void OnQueryClicked();

  // Adds one to WaitCounter and shows the counting wait message; then the
  // slot's text, if there is one, or at the 30th tick the failure message,
  // either of which stops the timer and sets WaitCounter to 0.
  void OnTimerTick();

  // WaitCounter: ticks of the current wait, 0 when idle.
  [[nodiscard]] int32_t WaitCount() const { return WaitCounter; }
  // Lookup threads started here that have not returned yet. Any thread.
  [[nodiscard]] int LookupsRunning() const { return running_->load(); }

 private:
  void StartLookup();

  WindowControls& controls_;
  const Text lookupHost_;
  std::shared_ptr<std::atomic<int>> running_;
  int32_t WaitCounter = 0;
};

// The wait message shown at a tick: the number is WaitCounter + 1.
[[nodiscard]] Text WaitMessage(int32_t waitCounter);

inline constexpr int kWaitPeriodMs = 1000;
inline constexpr int32_t kGiveUpTick = 30;

}  // namespace pellora
