// The program's one window: the number box, the query button, the log box
// and the one-second wait display.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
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

class PeriodTimer;
class WindowCall;

// The geometry is window_layout.h's, in device-independent pixels. The
// window is placed once, centred on the whole primary screen, before it
// exists on screen, and never moved by the program after that. A window
// manager publishes its frame only after the window is mapped; from then on
// the client area is 398x325 less the frame (where there is no frame, as on
// X without a window manager, it is 398x325 itself).
//
// The window supplies the Qt controls; what a click and a tick do is
// LookupWindow's (lookup_window.h), shared with the Win32 window. A screen
// reader finds the window by its caption and each control by its text: the
// number box by its label, the log box by its group box's title.
class MainWindow : public QWidget, private WindowControls {
  Q_OBJECT

 public:
  // `lookupHost` is where every lookup started by this window is sent.
  explicit MainWindow(Text lookupHost = LookupHost(), QWidget* parent = nullptr);
  ~MainWindow() override;

  // The click of 按钮1 and the tick of 时钟1, handed to LookupWindow.
  void OnQueryClicked();
  void OnTimerTick();

  // Window thread: 编辑框2's text as code page 936 text, CR LF line ends.
  [[nodiscard]] Text LogText() const;
  // Window thread: ticks of the current wait (WaitCounter), 0 when idle.
  [[nodiscard]] int32_t WaitCount() const { return handlers_.WaitCount(); }
  // Lookup threads started by this window that have not returned yet.
  [[nodiscard]] int LookupsRunning() const { return handlers_.LookupsRunning(); }

  // Test seam: 编辑框1 and 编辑框2 as the lookup threads this window starts
  // reach them (what the handlers get from FromOtherThreads).
  [[nodiscard]] std::shared_ptr<CrossThreadControls> CrossThreadControlsForTesting() {
    return crossThread_;
  }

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
  // The constructor's steps.
  void SetUpFrame();
  void SetUpNumberRow();
  void SetUpLogGroup();
  void SetUpTimer();
  void SetUpFocusOrder();
  void PlaceCentred();
  void ReleaseLookupsAtQuit();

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

  std::shared_ptr<WindowCall> bridge_;
  std::shared_ptr<CrossThreadControls> crossThread_;
  LookupWindow handlers_;
  bool watching_ = false;
};

// Shows `text` (code page 936) under the title "信息：" with one OK button and
// no icon, owned by no window, modal for the application; returns when it is
// dismissed. Events, the timer's ticks among them, go on meanwhile.
void ShowInfoBox(std::string_view text);

}  // namespace pellora
