// The program's one window: the number box, the query button, the log box
// and the one-second wait display.
#pragma once

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "app/lookup_host.h"
#include "app/lookup_window.h"
#include "app/window_layout.h"
#include "values/value_types.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pellora {

class ControlBridge;
class PeriodTimer;

// The geometry is window_layout.h's, in device-independent pixels. The
// window is placed once, centred on the whole primary screen, before it
// exists on screen, and never moved by the program after that. A window
// manager publishes its frame only after the window is mapped; from then on
// the client area is 398x325 less the frame (where there is no frame, as
// offscreen or on X without a window manager, it is 398x325 itself).
//
// The handlers themselves are LookupWindow's (lookup_window.h), shared with
// the Win32 window; this class supplies the Qt controls they work on.
class MainWindow : public QWidget, private WindowControls {
  Q_OBJECT

 public:
  // `lookupHost` is where every lookup started by this window is sent.
  explicit MainWindow(Text lookupHost = LookupHost(), QWidget* parent = nullptr);
  ~MainWindow() override;

  // The click of 按钮1: an empty number gets the message box and nothing
  // else; otherwise the wait display runs (period 1000) and a lookup thread
  // starts. Window thread only.
  void OnQueryClicked();

  // One tick of 时钟1: shows the counting wait message, then the slot's text
  // if there is one, or the failure message at the 30th tick. Window thread.
  void OnTimerTick();

  // Any thread other than the window's (or the window's own): the text of
  // 编辑框1 as code page 936 text. Waits until the window's thread has read
  // it; once the window is closing or gone, returns the empty text at once.
  [[nodiscard]] Text ReadNumberBox();
  // Any thread: replaces the whole text of 编辑框2 and waits until done; once
  // the window is closing or gone, returns at once and writes nothing.
  void WriteLogBox(std::string_view text);

  // Window thread: 编辑框2's text as code page 936 text, CR LF line ends.
  [[nodiscard]] Text LogText() const;
  // Window thread: ticks of the current wait (WaitCounter), 0 when idle.
  [[nodiscard]] int32_t WaitCount() const { return handlers_.WaitCount(); }
  // Lookup threads started by this window that have not returned yet.
  [[nodiscard]] int LookupsRunning() const { return handlers_.LookupsRunning(); }

  // The controls, named as on the form.
  QLabel* const 透明标签1;
  QLineEdit* const 编辑框1;
  QPushButton* const 按钮1;
  QGroupBox* const 分组框1;
  QPlainTextEdit* const 编辑框2;
  PeriodTimer* const 时钟1;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // WindowControls, for the handlers.
  Text NumberBoxText() override;
  void SetLogText(std::string_view text) override;
  void SetTimerPeriod(int milliseconds) override;
  void ShowInfoBox(std::string_view text) override;
  std::shared_ptr<CrossThreadControls> FromOtherThreads() override;
  bool StartThread(std::function<void()> work) override;
  // Sizes the client area so that client plus frame is 398x325; the frame's
  // top-left corner stays where it is.
  void FitToFrame();

  std::shared_ptr<ControlBridge> bridge_;
  std::shared_ptr<CrossThreadControls> crossThread_;
  LookupWindow handlers_;
  bool watching_ = false;
};

// Shows `text` (code page 936) under the title "信息：" with one OK button and
// no icon, owned by no window, modal for the application; returns when it is
// dismissed. Events, the timer's ticks among them, go on meanwhile.
void ShowInfoBox(std::string_view text);

}  // namespace pellora
