#include "app/win32/main_window_win32.h"

#include <cstdio>
#include <string>
#include <utility>

#include "app/debug_protocol.h"
#include "app/win32/window_bridge.h"
#include "app/window_texts.h"
#include "codepage/codepage.h"
#include "values/detached_thread.h"

namespace pellora {

namespace {

constexpr char kClassName[] = "PelloraMainWindow";
constexpr UINT_PTR kTimerId = 1;
// Control identifiers, clear of IDOK and IDCANCEL, which the dialog key
// handling sends for Enter and Esc.
enum : int { kLabelId = 100, kNumberBoxId, kButtonId, kGroupBoxId, kLogBoxId };
constexpr int kIconId = 1;  // the ICON resource in pellora.rc

std::string Terminated(std::string_view text) { return std::string(text); }

HWND MakeControl(DWORD extendedStyle, const char* className, std::string_view text, DWORD style,
                 const ControlRect& rect, HWND parent, int id, HINSTANCE instance) {
  return CreateWindowExA(extendedStyle, className, Terminated(text).c_str(),
                         WS_CHILD | WS_VISIBLE | style, rect.left, rect.top, rect.width,
                         rect.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         instance, nullptr);
}

void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

Text WindowText(HWND window) {
  const int length = GetWindowTextLengthA(window);
  if (length <= 0) return Text();
  std::string buffer(static_cast<size_t>(length) + 1, '\0');
  const int copied = GetWindowTextA(window, buffer.data(), length + 1);
  buffer.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return buffer;
}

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
  font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));

  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconId));
  windowClass.hIconSm = static_cast<HICON>(
      LoadImageA(instance, MAKEINTRESOURCEA(kIconId), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                 GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass.lpszClassName = kClassName;
  RegisterClassExA(&windowClass);

  // Fixed frame: no sizing border, no maximise box. Created at its outer
  // size, centred on the whole screen (not the work area).
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - kOuterWidth) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - kOuterHeight) / 2;
  window_ = CreateWindowExA(0, kClassName, Terminated(kCaptionText).c_str(), style, x, y,
                            kOuterWidth, kOuterHeight, nullptr, nullptr, instance, this);
  bridge_ = WindowBridge::Create(window_);
  crossThread_ = std::make_shared<CrossThread>(bridge_, this);
  CreateControls();
}

MainWindow::~MainWindow() {
  if (bridge_) bridge_->Shutdown();
  if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
}

void MainWindow::CreateControls() {
  透明标签1 = MakeControl(0, "STATIC", NumberLabelText(), SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX,
                          kLabelRect, window_, kLabelId, instance_);
  // Plain one-pixel borders (WS_BORDER), not the sunken client edge.
  编辑框1 = MakeControl(0, "EDIT", "", WS_TABSTOP | WS_BORDER | ES_LEFT | ES_AUTOHSCROLL,
                        kNumberBoxRect, window_, kNumberBoxId, instance_);
  按钮1 = MakeControl(0, "BUTTON", QueryButtonText(), WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER,
                      kButtonRect, window_, kButtonId, instance_);
  // The group box holds the log box: it passes its children's notifications
  // and colour requests on to the window (GroupBoxProc), and lets the dialog
  // keys reach into it (WS_EX_CONTROLPARENT).
  分组框1 = MakeControl(WS_EX_CONTROLPARENT, "BUTTON", LogGroupText(), BS_GROUPBOX | BS_LEFT,
                        kGroupBoxRect, window_, kGroupBoxId, instance_);
  groupBoxProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(分组框1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GroupBoxProc)));
  // Several lines that wrap at the box's width (no ES_AUTOHSCROLL), scroll
  // with the caret, have no scroll bars, and take Enter as a line break.
  编辑框2 =
      MakeControl(0, "EDIT", "",
                  WS_TABSTOP | WS_BORDER | ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                  kLogBoxRect, 分组框1, kLogBoxId, instance_);
  logBoxProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(编辑框2, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LogBoxProc)));
  // No length limit of their own (0: the largest the control allows).
  SendMessageA(编辑框1, EM_SETLIMITTEXT, 0, 0);
  SendMessageA(编辑框2, EM_SETLIMITTEXT, 0, 0);
  for (HWND control : {透明标签1, 编辑框1, 按钮1, 分组框1, 编辑框2}) {
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  focus_ = 编辑框1;
}

void MainWindow::Show(int how) {
  ShowWindow(window_, how);
  UpdateWindow(window_);
  SetFocus(focus_);
  if (debug_) {
    RECT outer = {};
    GetWindowRect(window_, &outer);
    PrintLine(
        DebugShownLine(outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top));
  }
}

bool MainWindow::TakeKey(const MSG& message) {
  // No control claims Esc: wherever the focus is, it closes the window.
  if (message.message != WM_KEYDOWN || message.wParam != VK_ESCAPE) return false;
  if (message.hwnd != window_ && !IsChild(window_, message.hwnd)) return false;
  PostMessageA(window_, WM_CLOSE, 0, 0);
  return true;
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr || self->window_ != window) {
    return DefWindowProcA(window, message, wParam, lParam);
  }
  return self->Handle(message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::GroupBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = GetParent(box);
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_COMMAND:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      return SendMessageA(window, message, wParam, lParam);
    default:
      break;
  }
  return CallWindowProcA(self->groupBoxProc_, box, message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::LogBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self =
      reinterpret_cast<MainWindow*>(GetWindowLongPtrA(GetAncestor(box, GA_ROOT), GWLP_USERDATA));
  LRESULT result = CallWindowProcA(self->logBoxProc_, box, message, wParam, lParam);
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
      KillTimer(window_, kTimerId);
      period_ = 0;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window_, message, wParam, lParam);
  }
}

Text MainWindow::NumberBoxText() { return WindowText(编辑框1); }

void MainWindow::SetLogText(std::string_view text) {
  writingLog_ = true;
  SetWindowTextA(编辑框2, Terminated(text).c_str());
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
  MessageBoxA(nullptr, Terminated(text).c_str(), Terminated(InfoTitleText()).c_str(),
              MB_OK | MB_TASKMODAL);
}

std::shared_ptr<CrossThreadControls> MainWindow::FromOtherThreads() { return crossThread_; }

Text MainWindow::ReadNumberBox() { return crossThread_->ReadNumberBox(); }

void MainWindow::WriteLogBox(std::string_view text) { crossThread_->WriteLogBox(text); }

bool MainWindow::StartThread(std::function<void()> work) {
  return StartDetachedThread(std::move(work));
}

void MainWindow::PrintLog() { PrintLine(DebugLogLine(AnsiToUtf8(WindowText(编辑框2)))); }

void MainWindow::RunDebugCommand(std::string_view line) {
  const DebugCommand command = ParseDebugCommand(line);
  switch (command.kind) {
    case DebugCommandKind::kType:
      SetWindowTextA(编辑框1, Utf8ToAnsi(command.text).c_str());
      break;
    case DebugCommandKind::kClick:
      SendMessageA(按钮1, BM_CLICK, 0, 0);
      break;
    case DebugCommandKind::kEsc: {
      // Through the message loop, as a real key press would come.
      HWND focused = GetFocus();
      PostMessageA(focused != nullptr ? focused : window_, WM_KEYDOWN, VK_ESCAPE, 0);
      break;
    }
    case DebugCommandKind::kClose:
      PostMessageA(window_, WM_CLOSE, 0, 0);
      break;
    case DebugCommandKind::kNone:
      break;
  }
}

}  // namespace pellora
