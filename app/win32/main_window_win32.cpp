#include "app/win32/main_window_win32.h"

#include <string>
#include <utility>

#include "app/debug_protocol.h"
#include "app/win32/wide_text.h"
#include "app/win32/window_bridge.h"
#include "app/window_layout.h"
#include "app/window_texts.h"
#include "values/detached_thread.h"

namespace pellora {

namespace {

constexpr wchar_t kClassName[] = L"PelloraMainWindow";
constexpr UINT_PTR kTimerId = 1;
// Control identifiers, clear of IDOK and IDCANCEL, which the dialog key
// handling sends for Enter and Esc.
enum : int { kLabelId = 100, kNumberBoxId, kButtonId, kGroupBoxId, kLogBoxId };
constexpr int kIconId = 1;  // the ICON resource in pellora.rc

// A control with its text, placed by LayOut.
HWND MakeControl(DWORD extendedStyle, const wchar_t* className, std::string_view text, DWORD style,
                 HWND parent, int id, HINSTANCE instance) {
  return CreateWindowExW(extendedStyle, className, ToWide(text).c_str(),
                         WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

MainWindow* WindowOf(HWND window) {
  return reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

// The two edit boxes as lookup threads reach them: every access runs on the
// window's thread through the bridge, and only while the window is open.
class MainWindow::CrossThread : public CrossThreadControls {
 public:
  CrossThread(std::shared_ptr<WindowBridge> bridge, MainWindow* window)
      : bridge_(std::move(bridge)), window_(window) {}

  Text ReadNumberBox() override {
    auto read = std::make_shared<Text>();
    MainWindow* window = window_;
    if (!bridge_->Call([window, read] { *read = window->NumberBoxText(); })) return Text();
    return std::move(*read);
  }

  void WriteLogBox(std::string_view text) override {
    MainWindow* window = window_;
    bridge_->Call([window, shown = Text(text)] { window->SetLogText(shown); });
  }

 private:
  const std::shared_ptr<WindowBridge> bridge_;
  MainWindow* const window_;  // touched only inside bridge calls
};

MainWindow::MainWindow(HINSTANCE instance, Text lookupHost, bool debug)
    : instance_(instance), debug_(debug), handlers_(*this, std::move(lookupHost)) {
  face_ = GetSysColorBrush(COLOR_BTNFACE);

  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconId));
  windowClass.hIconSm = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                 GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass.lpszClassName = kClassName;
  RegisterClassExW(&windowClass);

  // Fixed frame: no sizing border, no maximise box. Made on the primary
  // screen, then sized for that screen's DPI and centred on it.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  window_ = CreateWindowExW(0, kClassName, ToWide(kCaptionText).c_str(), style, 0, 0, kOuterWidth,
                            kOuterHeight, nullptr, nullptr, instance, this);
  bridge_ = WindowBridge::Create(window_);
  crossThread_ = std::make_shared<CrossThread>(bridge_, this);
  if (window_ == nullptr) return;
  dpi_ = WindowDpi(window_);
  CenterOnScreen();
  CreateControls();
  LayOut(dpi_);
}

MainWindow::~MainWindow() {
  if (bridge_) bridge_->Shutdown();
  if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
}

void MainWindow::CenterOnScreen() {
  // The outer size, frame and caption included, on the whole screen (not the
  // work area) of the display the window is on.
  RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
    screen = monitor.rcMonitor;
  }
  const int width = ScaleToDpi(kOuterWidth, dpi_);
  const int height = ScaleToDpi(kOuterHeight, dpi_);
  const int x = screen.left + (screen.right - screen.left - width) / 2;
  const int y = screen.top + (screen.bottom - screen.top - height) / 2;
  SetWindowPos(window_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::CreateControls() {
  // In this order, which is also the order of Tab: the label right before the
  // number box names the box for screen readers.
  透明标签1 = MakeControl(0, L"STATIC", NumberLabelText(), SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX,
                          window_, kLabelId, instance_);
  // Plain one-pixel borders (WS_BORDER), not the sunken client edge.
  编辑框1 = MakeControl(0, L"EDIT", "", WS_TABSTOP | WS_BORDER | ES_LEFT | ES_AUTOHSCROLL, window_,
                        kNumberBoxId, instance_);
  按钮1 = MakeControl(0, L"BUTTON", QueryButtonText(), WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER,
                      window_, kButtonId, instance_);
  // The group box holds the log box: it passes its children's notifications
  // and colour requests on to the window (GroupBoxProc), and lets the dialog
  // keys reach into it (WS_EX_CONTROLPARENT).
  分组框1 = MakeControl(WS_EX_CONTROLPARENT, L"BUTTON", LogGroupText(), BS_GROUPBOX | BS_LEFT,
                        window_, kGroupBoxId, instance_);
  groupBoxProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(分组框1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GroupBoxProc)));
  // Several lines that wrap at the box's width (no ES_AUTOHSCROLL), scroll
  // with the caret, have no scroll bars, and take Enter as a line break.
  编辑框2 =
      MakeControl(0, L"EDIT", "",
                  WS_TABSTOP | WS_BORDER | ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                  分组框1, kLogBoxId, instance_);
  logBoxProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(编辑框2, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LogBoxProc)));
  // No length limit of their own (0: the largest the control allows).
  SendMessageW(编辑框1, EM_SETLIMITTEXT, 0, 0);
  SendMessageW(编辑框2, EM_SETLIMITTEXT, 0, 0);
  focus_ = 编辑框1;
}

void MainWindow::LayOut(UINT dpi) {
  dpi_ = dpi;
  const struct {
    HWND control;
    ControlRect rect;
  } places[] = {{透明标签1, kLabelRect},
                {编辑框1, kNumberBoxRect},
                {按钮1, kButtonRect},
                {分组框1, kGroupBoxRect},
                {编辑框2, kLogBoxRect}};
  OwnedFont font = GuiFontForDpi(dpi);
  for (const auto& place : places) {
    const ControlRect rect = ScaleToDpi(place.rect, dpi);
    SetWindowPos(place.control, nullptr, rect.left, rect.top, rect.width, rect.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(place.control, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  }
  font_ = std::move(font);  // the old font goes once no control uses it
}

void MainWindow::Show(int how) {
  ShowWindow(window_, how);
  UpdateWindow(window_);
  SetFocus(focus_);
  if (debug_) {
    RECT outer = {};
    GetWindowRect(window_, &outer);
    PrintDebugLine(
        DebugShownLine(outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top));
  }
}

bool MainWindow::TakeKey(const MSG& message) {
  // No control claims Esc: wherever the focus is, it closes the window.
  if (message.message != WM_KEYDOWN || message.wParam != VK_ESCAPE) return false;
  if (message.hwnd != window_ && !IsChild(window_, message.hwnd)) return false;
  PostMessageW(window_, WM_CLOSE, 0, 0);
  return true;
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  MainWindow* self = WindowOf(window);
  if (self == nullptr || self->window_ != window) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->Handle(message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::GroupBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = GetParent(box);
  switch (message) {
    case WM_COMMAND:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      return SendMessageW(window, message, wParam, lParam);
    default:
      break;
  }
  return CallWindowProcW(WindowOf(window)->groupBoxProc_, box, message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::LogBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  MainWindow* self = WindowOf(GetAncestor(box, GA_ROOT));
  LRESULT result = CallWindowProcW(self->logBoxProc_, box, message, wParam, lParam);
  // Tab moves the focus on, as in a dialog, instead of going into the text;
  // Enter still breaks the line.
  if (message == WM_GETDLGCODE) {
    const auto* key = reinterpret_cast<const MSG*>(lParam);
    if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_TAB) {
      result &= ~static_cast<LRESULT>(DLGC_WANTMESSAGE | DLGC_WANTTAB);
    }
    result &= ~static_cast<LRESULT>(DLGC_WANTTAB);
  }
  return result;
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if (id == kButtonId && code == BN_CLICKED) {
        handlers_.OnQueryClicked();
      } else if (id == kLogBoxId && code == EN_CHANGE && debug_ && !writingLog_) {
        PrintLog();  // typed by the user
      }
      // IDOK (Enter) and IDCANCEL from the dialog keys do nothing.
      return 0;
    }
    case WM_TIMER:
      if (wParam == kTimerId) handlers_.OnTimerTick();
      return 0;
    case WM_CTLCOLOREDIT: {
      auto* dc = reinterpret_cast<HDC>(wParam);
      const bool logBox = reinterpret_cast<HWND>(lParam) == 编辑框2;
      SetTextColor(dc, logBox ? RGB(255, 0, 0) : RGB(0, 0, 0));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(face_);
    }
    case WM_CTLCOLORSTATIC: {  // the label and the group box's title
      auto* dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(face_);
    }
    case WM_ACTIVATE:
      // Keeps the focused control across deactivation, as a dialog does.
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focused = GetFocus();
        if (focused != nullptr && IsChild(window_, focused)) focus_ = focused;
      } else if (focus_ != nullptr) {
        SetFocus(focus_);
      }
      return 0;
    case WM_GETDPISCALEDSIZE: {
      // Moved to a display of another DPI: the outer size at that DPI, so
      // that the suggested rectangle of WM_DPICHANGED is exactly that.
      const UINT dpi = static_cast<UINT>(wParam);
      auto* size = reinterpret_cast<SIZE*>(lParam);
      size->cx = ScaleToDpi(kOuterWidth, dpi);
      size->cy = ScaleToDpi(kOuterHeight, dpi);
      return TRUE;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      LayOut(LOWORD(wParam));
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WindowBridge::kMessage:
      WindowBridge::Deliver(lParam);
      return 0;
    case kDebugCommand: {
      std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(lParam));
      RunDebugCommand(*line);
      return 0;
    }
    case WM_DESTROY:
      // From here on a lookup thread asking for a control gets nothing and
      // waits for nothing, so it can never hold up the end of the program.
      bridge_->Shutdown();
      WindowBridge::DropQueued(window_);
      DropQueuedDebugCommands();
      KillTimer(window_, kTimerId);
      period_ = 0;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

Text MainWindow::NumberBoxText() { return WindowText(编辑框1); }

void MainWindow::SetLogText(std::string_view text) {
  writingLog_ = true;
  SetWindowTextW(编辑框2, ToWide(text).c_str());
  writingLog_ = false;
  if (debug_) PrintLog();
}

void MainWindow::SetTimerPeriod(int milliseconds) {
  if (milliseconds <= 0) {
    KillTimer(window_, kTimerId);
    period_ = 0;
    return;
  }
  // SetTimer restarts a running timer even for the same period.
  if (milliseconds == period_) return;
  period_ = milliseconds;
  SetTimer(window_, kTimerId, static_cast<UINT>(milliseconds), nullptr);
}

void MainWindow::ShowInfoBox(std::string_view text) {
  // Owned by no window, modal for this thread's windows; one OK button and no
  // icon. Its own message loop goes on dispatching, the timer's ticks too.
  MessageBoxW(nullptr, ToWide(text).c_str(), ToWide(InfoTitleText()).c_str(), MB_OK | MB_TASKMODAL);
}

std::shared_ptr<CrossThreadControls> MainWindow::FromOtherThreads() { return crossThread_; }

bool MainWindow::StartThread(std::function<void()> work) {
  return StartDetachedThread(std::move(work));
}

// The log box as shown, straight from UTF-16: what the user typed into it
// comes out whole, even characters that code page 936 lacks.
void MainWindow::PrintLog() { PrintDebugLine(DebugLogLine(WideToUtf8(WindowTextW(编辑框2)))); }

void MainWindow::DropQueuedDebugCommands() {
  MSG message;
  while (PeekMessageW(&message, window_, kDebugCommand, kDebugCommand, PM_REMOVE)) {
    delete reinterpret_cast<std::string*>(message.lParam);
  }
}

void MainWindow::RunDebugCommand(std::string_view line) {
  const DebugCommand command = ParseDebugCommand(line);
  switch (command.kind) {
    case DebugCommandKind::kType:
      // As typed on the keyboard: the characters themselves, whatever the
      // code page.
      SetWindowTextW(编辑框1, Utf8ToWide(command.text).c_str());
      break;
    case DebugCommandKind::kClick:
      SendMessageW(按钮1, BM_CLICK, 0, 0);
      break;
    case DebugCommandKind::kEsc: {
      // Through the message loop, as a real key press would come.
      HWND focused = GetFocus();
      PostMessageW(focused != nullptr ? focused : window_, WM_KEYDOWN, VK_ESCAPE, 0);
      break;
    }
    case DebugCommandKind::kClose:
      PostMessageW(window_, WM_CLOSE, 0, 0);
      break;
    case DebugCommandKind::kNone:
      break;
  }
}

}  // namespace pellora
