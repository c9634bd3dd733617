// The Win32 window's real controls, under wine or Windows: where the form puts
// them, their styles, texts, font and colours, the message box, the timer and
// whole lookups through the window, and the controls reached from other
// threads before and after the window goes. Needs a display (wine's X11
// driver): run_with_xvfb.sh gives it one of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/result_slot.h"
#include "app/win32/main_window_win32.h"
#include "app/window_texts.h"
#include "support/raw_peer.h"
#include "texts.h"

namespace pellora {
namespace {

// Dispatches this thread's messages until `done` holds; false when it still
// does not after `limitMs` (a guard against hanging, not a timing).
bool PumpUntil(const std::function<bool()>& done, int limitMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  return true;
}

// The message box "信息：" once it is open, found from another thread while
// pumping that thread's messages; null if it never opens.
HWND WaitForInfoBox() {
  HWND box = nullptr;
  PumpUntil([&] {
    box = FindWindowA("#32770", std::string(InfoTitleText()).c_str());
    return box != nullptr;
  });
  return box;
}

// A control's rectangle in its parent's client coordinates.
RECT PlaceOf(HWND control) {
  RECT box = {};
  GetWindowRect(control, &box);
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&box), 2);
  return box;
}

LONG_PTR Style(HWND window) { return GetWindowLongPtrA(window, GWL_STYLE); }
LONG_PTR ExStyle(HWND window) { return GetWindowLongPtrA(window, GWL_EXSTYLE); }

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)TakeResult();
    window_ = std::make_unique<MainWindow>(GetModuleHandleA(nullptr), "127.0.0.1:9", false);
    ASSERT_NE(window_->Handle(), nullptr);
  }

  void TearDown() override {
    Close();
    (void)TakeResult();
  }

  // Closes the window, if any. Its end posts WM_QUIT, which a message box's
  // loop would take as the end of the box: it is taken off the queue.
  void Close() {
    if (window_ != nullptr) {
      EXPECT_TRUE(PumpUntil([this] { return window_->LookupsRunning() == 0; }));
      window_.reset();
    }
    MSG quit;
    while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }

  // A new window pointed at `host`.
  void Reopen(const std::string& host) {
    Close();
    window_ = std::make_unique<MainWindow>(GetModuleHandleA(nullptr), host, false);
    ASSERT_NE(window_->Handle(), nullptr);
  }

  MainWindow& W() { return *window_; }
  std::unique_ptr<MainWindow> window_;
};

TEST_F(Win32WindowTest, ControlsSitWhereTheFormPutsThem) {
  struct Place {
    HWND control;
    HWND parent;
    RECT box;  // left, top, right, bottom
  };
  const Place places[] = {
      {W().透明标签1, W().Handle(), {16, 24, 80, 56}},
      {W().编辑框1, W().Handle(), {80, 27, 272, 51}},
      {W().按钮1, W().Handle(), {294, 26, 358, 50}},
      {W().分组框1, W().Handle(), {12, 64, 380, 288}},
      {W().编辑框2, W().分组框1, {12, 24, 356, 216}},
  };
  for (const Place& place : places) {
    ASSERT_NE(place.control, nullptr);
    EXPECT_EQ(GetParent(place.control), place.parent);
    const RECT box = PlaceOf(place.control);
    EXPECT_EQ(box.left, place.box.left);
    EXPECT_EQ(box.top, place.box.top);
    EXPECT_EQ(box.right, place.box.right);
    EXPECT_EQ(box.bottom, place.box.bottom);
    EXPECT_TRUE(IsWindowEnabled(place.control));
  }
}

TEST_F(Win32WindowTest, FixedFrameOfTheOuterSizeCentredOnTheScreen) {
  RECT outer = {};
  GetWindowRect(W().Handle(), &outer);
  EXPECT_EQ(outer.right - outer.left, kOuterWidth);
  EXPECT_EQ(outer.bottom - outer.top, kOuterHeight);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - kOuterWidth) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - kOuterHeight) / 2);
  const LONG_PTR style = Style(W().Handle());
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_EQ(WindowText(W().Handle()), "Pellorav1.0  ");
}

TEST_F(Win32WindowTest, TextsStylesAndFont) {
  EXPECT_EQ(WindowText(W().透明标签1), NumberLabelText());
  EXPECT_EQ(WindowText(W().按钮1), QueryButtonText());
  EXPECT_EQ(WindowText(W().分组框1), LogGroupText());
  EXPECT_EQ(WindowText(W().编辑框1), "");
  EXPECT_EQ(WindowText(W().编辑框2), "");

  EXPECT_FALSE(Style(W().透明标签1) & WS_TABSTOP);
  EXPECT_TRUE(Style(W().透明标签1) & SS_CENTERIMAGE);        // one line, centred vertically
  EXPECT_EQ(Style(W().按钮1) & BS_TYPEMASK, BS_PUSHBUTTON);  // not a default button
  EXPECT_EQ(Style(W().分组框1) & BS_TYPEMASK, BS_GROUPBOX);

  for (HWND box : {W().编辑框1, W().编辑框2}) {
    // A plain line (the edit control takes WS_BORDER over and draws it
    // itself; the end-to-end check looks at its pixels), not a sunken edge.
    EXPECT_FALSE(ExStyle(box) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
    EXPECT_TRUE(Style(box) & WS_TABSTOP);
    EXPECT_FALSE(Style(box) & ES_READONLY);
    EXPECT_GE(static_cast<unsigned long>(SendMessageA(box, EM_GETLIMITTEXT, 0, 0)), 0x7FFFFFFEul);
  }
  EXPECT_TRUE(Style(W().编辑框1) & ES_AUTOHSCROLL);
  EXPECT_FALSE(Style(W().编辑框1) & ES_MULTILINE);
  const LONG_PTR log = Style(W().编辑框2);
  EXPECT_TRUE(log & ES_MULTILINE);
  EXPECT_TRUE(log & ES_AUTOVSCROLL);
  EXPECT_TRUE(log & ES_WANTRETURN);
  EXPECT_FALSE(log & ES_AUTOHSCROLL);  // lines wrap at the box's width
  EXPECT_FALSE(log & (WS_HSCROLL | WS_VSCROLL));

  const auto guiFont = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
  for (HWND control : {W().透明标签1, W().编辑框1, W().按钮1, W().分组框1, W().编辑框2}) {
    EXPECT_EQ(static_cast<WPARAM>(SendMessageA(control, WM_GETFONT, 0, 0)), guiFont);
  }
}

TEST_F(Win32WindowTest, ColoursOnTheButtonFace) {
  HDC dc = CreateCompatibleDC(nullptr);
  const auto face = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  struct Colour {
    HWND asker;  // the control's parent, which it asks
    UINT message;
    HWND control;
    COLORREF text;
  };
  const Colour colours[] = {
      {W().Handle(), WM_CTLCOLOREDIT, W().编辑框1, RGB(0, 0, 0)},
      {W().分组框1, WM_CTLCOLOREDIT, W().编辑框2, RGB(255, 0, 0)},
      {W().Handle(), WM_CTLCOLORSTATIC, W().透明标签1, RGB(0, 0, 0)},
      {W().Handle(), WM_CTLCOLORSTATIC, W().分组框1, RGB(0, 0, 0)},
  };
  for (const Colour& colour : colours) {
    SetTextColor(dc, RGB(1, 2, 3));
    const LRESULT brush = SendMessageA(colour.asker, colour.message, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(colour.control));
    EXPECT_EQ(brush, face);
    EXPECT_EQ(GetTextColor(dc), colour.text);
    EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_BTNFACE));
    if (colour.message == WM_CTLCOLORSTATIC) {
      EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    }
  }
  DeleteDC(dc);
}

TEST_F(Win32WindowTest, EmptyNumberGetsTheTaskModalBoxOnly) {
  struct Seen {
    bool found = false;
    std::string text;
    bool owned = true;
    bool windowEnabled = true;
    int buttons = 0;
    bool icon = true;
  } seen;
  HWND main = W().Handle();
  std::thread answer([&] {
    HWND box = WaitForInfoBox();
    if (box == nullptr) return;
    seen.found = true;
    seen.text = WindowText(GetDlgItem(box, 0xFFFF));
    seen.owned = GetWindow(box, GW_OWNER) != nullptr;
    seen.windowEnabled = IsWindowEnabled(main);
    HWND icon = GetDlgItem(box, 0x0440);  // the box's icon control, if it has one
    seen.icon = icon != nullptr && IsWindowVisible(icon) && SendMessageA(icon, STM_GETICON, 0, 0);
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      char name[32] = {};
      GetClassNameA(child, name, sizeof name);
      if (lstrcmpiA(name, "Button") == 0 && IsWindowVisible(child)) ++seen.buttons;
    }
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  });
  W().OnQueryClicked();  // returns once the box is dismissed
  answer.join();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.text, EmptyNumberText());
  EXPECT_FALSE(seen.owned);
  EXPECT_FALSE(seen.windowEnabled);  // modal for the thread's windows
  EXPECT_EQ(seen.buttons, 1);
  EXPECT_FALSE(seen.icon);
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_EQ(W().TimerPeriod(), 0);
  EXPECT_EQ(W().LookupsRunning(), 0);
}

TEST_F(Win32WindowTest, TicksGoOnWhileTheBoxIsOpen) {
  testing::RawReply held{testing::HttpResponse(testing::kZhangSanReply)};
  held.delay = std::chrono::milliseconds(3000);  // no result before the box is dismissed
  testing::RawPeer peer(held);
  Reopen(peer.HostPort());
  SetWindowTextA(W().编辑框1, "13800138000");
  W().OnQueryClicked();  // the wait display runs
  SetWindowTextA(W().编辑框1, "");
  bool ticked = false;
  HWND log = W().编辑框2;
  std::thread answer([&] {
    HWND box = WaitForInfoBox();
    if (box == nullptr) return;
    // Read through the box's own message loop, which goes on dispatching.
    ticked = PumpUntil([&] { return WindowText(log) == testing::WaitText(2); });
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  });
  W().OnQueryClicked();  // the empty number: the box, until dismissed
  answer.join();
  EXPECT_TRUE(ticked);
  EXPECT_EQ(W().WaitCount(), 1);
  EXPECT_EQ(W().TimerPeriod(), kWaitPeriodMs);
}

TEST_F(Win32WindowTest, WholeLookupShownByTheTimersFirstTick) {
  testing::RawPeer peer(testing::RawReply{testing::HttpResponse(testing::kZhangSanReply)});
  Reopen(peer.HostPort());
  SetWindowTextA(W().编辑框2, "old text");
  SetWindowTextA(W().编辑框1, "13800138000");
  SendMessageA(W().按钮1, BM_CLICK, 0, 0);
  EXPECT_EQ(W().TimerPeriod(), kWaitPeriodMs);
  // The lookup reads and writes the boxes through this thread's messages.
  ASSERT_TRUE(PumpUntil([&] { return W().LookupsRunning() == 0; }));
  ASSERT_TRUE(PumpUntil([&] { return W().TimerPeriod() == 0; }));
  EXPECT_EQ(WindowText(W().编辑框2), testing::kZhangSanResult);
  EXPECT_EQ(W().WaitCount(), 0);
  ASSERT_EQ(peer.Requests().size(), 1u);
}

TEST_F(Win32WindowTest, SecondClickKeepsTheTimerAndTheCount) {
  SetWindowTextA(W().编辑框1, "13800138000");
  W().OnQueryClicked();
  W().OnTimerTick();
  W().OnTimerTick();
  W().OnQueryClicked();
  EXPECT_EQ(W().TimerPeriod(), kWaitPeriodMs);
  EXPECT_EQ(W().WaitCount(), 2);
  EXPECT_EQ(WindowText(W().编辑框2), testing::WaitText(3));
}

TEST_F(Win32WindowTest, OtherThreadsReachTheBoxesUntilTheWindowGoes) {
  SetWindowTextA(W().编辑框1, "138");
  Text read;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    read = W().ReadNumberBox();
    W().WriteLogBox("a\r\nb");
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  reader.join();
  EXPECT_EQ(read, "138");
  EXPECT_EQ(WindowText(W().编辑框2), "a\r\nb");

  // A thread waiting on a window that stops answering is let go when the
  // window is destroyed; later calls return at once.
  std::atomic<bool> released{false};
  Text late = "unset";
  MainWindow* window = window_.get();
  std::thread waiter([&] {
    late = window->ReadNumberBox();
    released = true;
  });
  // No messages are dispatched until the window is destroyed.
  DestroyWindow(W().Handle());
  waiter.join();
  EXPECT_TRUE(released.load());
  EXPECT_EQ(late, "");
  std::thread after([&] {
    EXPECT_EQ(window->ReadNumberBox(), "");
    window->WriteLogBox("nothing");
  });
  after.join();
}

}  // namespace
}  // namespace pellora
