// The Win32 window's real controls, under wine or Windows: where the form puts
// them at each DPI, their styles, UTF-16 texts, font and colours, the names
// screen readers get, the message box, the timer and whole lookups through
// the window, the controls reached from other threads before and after the
// window goes, and the manifest in every program. The expected texts are
// UTF-16 literals, so the checks hold on every ANSI code page. Needs a
// display (wine's X11 driver): run_with_xvfb.sh gives it one of its own.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <commctrl.h>
#include <oleacc.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "app/result_slot.h"
#include "app/win32/display_scale.h"
#include "app/win32/main_window_win32.h"
#include "app/win32/wide_text.h"
#include "app/win32/window_bridge.h"
#include "app/window_layout.h"
#include "app/window_texts.h"
#include "codepage/codepage.h"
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
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// The message box "信息：" once it is open, found from another thread while
// pumping that thread's messages; null if it never opens.
HWND WaitForInfoBox() {
  HWND box = nullptr;
  PumpUntil([&] {
    box = FindWindowW(L"#32770", L"信息：");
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

LONG_PTR Style(HWND window) { return GetWindowLongPtrW(window, GWL_STYLE); }
LONG_PTR ExStyle(HWND window) { return GetWindowLongPtrW(window, GWL_EXSTYLE); }

LOGFONTW FontOf(HWND control) {
  LOGFONTW font = {};
  GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
             &font);
  return font;
}

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)TakeResult();
    window_ = std::make_unique<MainWindow>(GetModuleHandleW(nullptr), "127.0.0.1:9", false);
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
      EXPECT_TRUE(PumpUntil([this] { return Handlers().LookupsRunning() == 0; }));
      window_.reset();
    }
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }

  // A new window pointed at `host`.
  void Reopen(const std::string& host) {
    Close();
    window_ = std::make_unique<MainWindow>(GetModuleHandleW(nullptr), host, false);
    ASSERT_NE(window_->Handle(), nullptr);
  }

  MainWindow& W() { return *window_; }
  LookupWindow& Handlers() { return window_->HandlersForTest(); }
  std::unique_ptr<MainWindow> window_;
};

// The test program carries the programs' manifest (per-monitor DPI aware), so
// the window opens at the DPI of the screen; the prefix the tests run in is at
// 96. WM_DPICHANGED then lays it out at 144 and 192, as a move to a display of
// that scale would.
TEST_F(Win32WindowTest, ControlsSitWhereTheFormPutsThemAtEveryScale) {
  struct Scale {
    UINT dpi;
    SIZE outer;
    RECT label, numberBox, button, groupBox, logBox;  // left, top, right, bottom
  };
  const Scale scales[] = {
      {96,
       {398, 325},
       {16, 24, 80, 56},
       {80, 27, 272, 51},
       {294, 26, 358, 50},
       {12, 64, 380, 288},
       {12, 24, 356, 216}},
      {144,
       {597, 488},
       {24, 36, 120, 84},
       {120, 41, 408, 77},
       {441, 39, 537, 75},
       {18, 96, 570, 432},
       {18, 36, 534, 324}},
      {192,
       {796, 650},
       {32, 48, 160, 112},
       {160, 54, 544, 102},
       {588, 52, 716, 100},
       {24, 128, 760, 576},
       {24, 48, 712, 432}},
  };
  ASSERT_EQ(W().DpiForTest(), 96u) << "the tests' wine prefix runs at 96 dpi";
  const LOGFONTW baseFont = FontOf(W().编辑框1);
  for (const Scale& scale : scales) {
    SCOPED_TRACE(scale.dpi);
    // What the window answers when asked for its size at that DPI, and where
    // WM_DPICHANGED then puts it.
    SIZE asked = {};
    EXPECT_TRUE(SendMessageW(W().Handle(), WM_GETDPISCALEDSIZE, scale.dpi,
                             reinterpret_cast<LPARAM>(&asked)));
    EXPECT_EQ(asked.cx, scale.outer.cx);
    EXPECT_EQ(asked.cy, scale.outer.cy);
    if (scale.dpi != W().DpiForTest()) {
      RECT suggested = {10, 20, 10 + asked.cx, 20 + asked.cy};
      SendMessageW(W().Handle(), WM_DPICHANGED, MAKEWPARAM(scale.dpi, scale.dpi),
                   reinterpret_cast<LPARAM>(&suggested));
    }
    EXPECT_EQ(W().DpiForTest(), scale.dpi);
    RECT outer = {};
    GetWindowRect(W().Handle(), &outer);
    EXPECT_EQ(outer.right - outer.left, scale.outer.cx);
    EXPECT_EQ(outer.bottom - outer.top, scale.outer.cy);
    // The outer size is the whole window: its client area, inside the frame,
    // holds the group box.
    RECT client = {};
    GetClientRect(W().Handle(), &client);
    EXPECT_LE(scale.groupBox.right, client.right);
    EXPECT_LE(scale.groupBox.bottom, client.bottom);

    const struct {
      HWND control;
      HWND parent;
      RECT box;
    } places[] = {
        {W().透明标签1, W().Handle(), scale.label}, {W().编辑框1, W().Handle(), scale.numberBox},
        {W().按钮1, W().Handle(), scale.button},    {W().分组框1, W().Handle(), scale.groupBox},
        {W().编辑框2, W().分组框1, scale.logBox},
    };
    for (const auto& place : places) {
      ASSERT_NE(place.control, nullptr);
      EXPECT_EQ(GetParent(place.control), place.parent);
      const RECT box = PlaceOf(place.control);
      EXPECT_EQ(box.left, place.box.left);
      EXPECT_EQ(box.top, place.box.top);
      EXPECT_EQ(box.right, place.box.right);
      EXPECT_EQ(box.bottom, place.box.bottom);
      EXPECT_TRUE(IsWindowEnabled(place.control));
      // The GUI font's face at the same scale, on every control.
      const LOGFONTW font = FontOf(place.control);
      EXPECT_STREQ(font.lfFaceName, baseFont.lfFaceName);
      EXPECT_NEAR(std::abs(font.lfHeight), std::abs(baseFont.lfHeight) * scale.dpi / 96.0, 1.0);
    }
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
  EXPECT_TRUE(IsWindowUnicode(W().Handle()));
}

// Every text reaches Windows as UTF-16, whatever the ANSI code page; what is
// read from 编辑框1 comes back as code page 936, with "?" for a character
// 936 lacks.
TEST_F(Win32WindowTest, TextsMeetWindowsAsUtf16) {
  EXPECT_EQ(WindowTextW(W().Handle()), L"Pellorav1.0  ");
  EXPECT_EQ(WindowTextW(W().透明标签1), L"手机号码：");
  EXPECT_EQ(WindowTextW(W().按钮1), L"查询");
  EXPECT_EQ(WindowTextW(W().分组框1), L"日志");
  EXPECT_EQ(WindowTextW(W().编辑框1), L"");
  EXPECT_EQ(WindowTextW(W().编辑框2), L"");

  SetWindowTextW(W().编辑框1, L"１３８中文\u0e01\U0001F600");
  Text read;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    read = W().OtherThreadsForTest().ReadNumberBox();
    W().OtherThreadsForTest().WriteLogBox(testing::kZhangSanResult);
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  reader.join();
  EXPECT_EQ(read, Utf8ToAnsi(u8"１３８中文??"));
  EXPECT_EQ(WindowTextW(W().编辑框2),
            L"手机号：13800138000\r\n名字：张三\r\n余额：58.20\r\n积分：1200\r\n当前消费：36.50\r\n"
            L"温馨提示：以上数据来自于互联网，请勿用作非法用途。");
}

TEST_F(Win32WindowTest, StylesOfTheControls) {
  // Common Controls 6, as the manifest asks: only its buttons know their
  // ideal size.
  SIZE ideal = {};
  EXPECT_TRUE(SendMessageW(W().按钮1, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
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
    EXPECT_GE(static_cast<unsigned long>(SendMessageW(box, EM_GETLIMITTEXT, 0, 0)), 0x7FFFFFFEul);
  }
  EXPECT_TRUE(Style(W().编辑框1) & ES_AUTOHSCROLL);
  EXPECT_FALSE(Style(W().编辑框1) & ES_MULTILINE);
  const LONG_PTR log = Style(W().编辑框2);
  EXPECT_TRUE(log & ES_MULTILINE);
  EXPECT_TRUE(log & ES_AUTOVSCROLL);
  EXPECT_TRUE(log & ES_WANTRETURN);
  EXPECT_FALSE(log & ES_AUTOHSCROLL);  // lines wrap at the box's width
  EXPECT_FALSE(log & (WS_HSCROLL | WS_VSCROLL));
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// An MSAA object of `window` (OBJID_CLIENT, OBJID_WINDOW); its name and role,
// or "(none)" and 0 where it has none.
struct AccessibleFacts {
  std::wstring name = L"(none)";
  LONG role = 0;
};

AccessibleFacts FactsOf(HWND window, LONG object) {
  AccessibleFacts facts;
  IAccessible* accessible = nullptr;
  // __uuidof: mingw's import library offers IID_IAccessible only as oleacc's
  // data export, which a plain reference does not reach.
  if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(object), __uuidof(IAccessible),
                                        reinterpret_cast<void**>(&accessible))) ||
      accessible == nullptr) {
    return facts;
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  if (accessible->get_accName(self, &name) == S_OK && name != nullptr) {
    facts.name.assign(name, SysStringLen(name));
  }
  SysFreeString(name);
  VARIANT role;
  VariantInit(&role);
  if (accessible->get_accRole(self, &role) == S_OK && role.vt == VT_I4) facts.role = role.lVal;
  VariantClear(&role);
  accessible->Release();
  return facts;
}

// What a screen reader says for each control, through MSAA. The number box
// has no text of its own: oleacc names it after the static label right before
// it in the z-order. The log box is said inside its group, "日志".
TEST_F(Win32WindowTest, ScreenReadersNameEveryControl) {
  EXPECT_EQ(GetWindow(W().透明标签1, GW_HWNDNEXT), W().编辑框1);
  const HRESULT com = CoInitialize(nullptr);
  const struct {
    HWND control;
    const wchar_t* name;
    LONG role;
    bool roleUnderWine;  // wine's oleacc gives buttons and group boxes the plain client role
  } expected[] = {
      {W().Handle(), L"Pellorav1.0  ", ROLE_SYSTEM_CLIENT, true},
      {W().编辑框1, L"手机号码：", ROLE_SYSTEM_TEXT, true},
      {W().按钮1, L"查询", ROLE_SYSTEM_PUSHBUTTON, false},
      {W().分组框1, L"日志", ROLE_SYSTEM_GROUPING, false},
  };
  for (const auto& control : expected) {
    const AccessibleFacts facts = FactsOf(control.control, OBJID_CLIENT);
    EXPECT_EQ(facts.name, control.name);
    if (control.roleUnderWine || !UnderWine()) {
      EXPECT_EQ(facts.role, control.role) << ::testing::PrintToString(std::wstring(control.name));
    }
  }
  EXPECT_EQ(GetParent(W().编辑框2), W().分组框1);
  EXPECT_EQ(FactsOf(W().编辑框2, OBJID_CLIENT).role, ROLE_SYSTEM_TEXT);
  // Wine's oleacc gives the window object (OBJID_WINDOW) no name; Windows
  // names it after the caption.
  if (!UnderWine()) EXPECT_EQ(FactsOf(W().Handle(), OBJID_WINDOW).name, L"Pellorav1.0  ");
  if (SUCCEEDED(com)) CoUninitialize();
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
    const LRESULT brush = SendMessageW(colour.asker, colour.message, reinterpret_cast<WPARAM>(dc),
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
    std::wstring title, text;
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
    seen.title = WindowTextW(box);
    seen.text = WindowTextW(GetDlgItem(box, 0xFFFF));
    seen.owned = GetWindow(box, GW_OWNER) != nullptr;
    seen.windowEnabled = IsWindowEnabled(main);
    HWND icon = GetDlgItem(box, 0x0440);  // the box's icon control, if it has one
    seen.icon = icon != nullptr && IsWindowVisible(icon) && SendMessageW(icon, STM_GETICON, 0, 0);
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t name[32] = {};
      GetClassNameW(child, name, 32);
      if (lstrcmpiW(name, L"Button") == 0 && IsWindowVisible(child)) ++seen.buttons;
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  Handlers().OnQueryClicked();  // returns once the box is dismissed
  answer.join();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.title, L"信息：");
  EXPECT_EQ(seen.text, L"你怕是个傻子，什么都不输入，查什么呢？空气？");
  EXPECT_FALSE(seen.owned);
  EXPECT_FALSE(seen.windowEnabled);  // modal for the thread's windows
  EXPECT_EQ(seen.buttons, 1);
  EXPECT_FALSE(seen.icon);
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_EQ(W().TimerPeriodForTest(), 0);
  EXPECT_EQ(Handlers().LookupsRunning(), 0);
}

TEST_F(Win32WindowTest, TicksGoOnWhileTheBoxIsOpen) {
  testing::RawReply held{testing::HttpResponse(testing::kZhangSanReply)};
  held.delay = std::chrono::milliseconds(3000);  // no result before the box is dismissed
  testing::RawPeer peer(held);
  Reopen(peer.HostPort());
  SetWindowTextW(W().编辑框1, L"13800138000");
  Handlers().OnQueryClicked();  // the wait display runs
  SetWindowTextW(W().编辑框1, L"");
  bool ticked = false;
  HWND log = W().编辑框2;
  std::thread answer([&] {
    HWND box = WaitForInfoBox();
    if (box == nullptr) return;
    // Read through the box's own message loop, which goes on dispatching.
    ticked = PumpUntil([&] { return WindowText(log) == testing::WaitText(2); });
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  Handlers().OnQueryClicked();  // the empty number: the box, until dismissed
  answer.join();
  EXPECT_TRUE(ticked);
  EXPECT_EQ(Handlers().WaitCount(), 1);
  EXPECT_EQ(W().TimerPeriodForTest(), kWaitPeriodMs);
}

TEST_F(Win32WindowTest, WholeLookupShownByTheTimersFirstTick) {
  testing::RawPeer peer(testing::RawReply{testing::HttpResponse(testing::kZhangSanReply)});
  Reopen(peer.HostPort());
  SetWindowTextW(W().编辑框2, L"old text");
  SetWindowTextW(W().编辑框1, L"13800138000");
  SendMessageW(W().按钮1, BM_CLICK, 0, 0);
  EXPECT_EQ(W().TimerPeriodForTest(), kWaitPeriodMs);
  // The lookup reads and writes the boxes through this thread's messages.
  ASSERT_TRUE(PumpUntil([&] { return Handlers().LookupsRunning() == 0; }));
  ASSERT_TRUE(PumpUntil([&] { return W().TimerPeriodForTest() == 0; }));
  EXPECT_EQ(WindowText(W().编辑框2), testing::kZhangSanResult);
  EXPECT_EQ(Handlers().WaitCount(), 0);
  ASSERT_EQ(peer.Requests().size(), 1u);
}

TEST_F(Win32WindowTest, OtherThreadsReachTheBoxesUntilTheWindowGoes) {
  SetWindowTextW(W().编辑框1, L"138");
  Text read;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    read = W().OtherThreadsForTest().ReadNumberBox();
    W().OtherThreadsForTest().WriteLogBox("a\r\nb");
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
  CrossThreadControls* controls = &W().OtherThreadsForTest();
  std::thread waiter([&] {
    late = controls->ReadNumberBox();
    released = true;
  });
  // No messages are dispatched until the window is destroyed.
  DestroyWindow(W().Handle());
  waiter.join();
  EXPECT_TRUE(released.load());
  EXPECT_EQ(late, "");
  std::thread after([&] {
    EXPECT_EQ(controls->ReadNumberBox(), "");
    controls->WriteLogBox("nothing");
  });
  after.join();
}

// A call still in the queue when its window goes is freed, never run: what
// its work holds is let go with it.
TEST(WindowBridgeTest, CallsQueuedWhenTheWindowGoesAreFreedUnrun) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  const std::shared_ptr<WindowBridge> bridge = WindowBridge::Create(window);
  const auto held = std::make_shared<int>(0);
  std::atomic<bool> ran{false};
  std::atomic<bool> returned{false};
  std::thread caller([&, work = [held, &ran] { ran = true; }] {
    EXPECT_FALSE(bridge->Call(work));
    returned = true;
  });
  // Waits for the call's message without taking it off the queue.
  MSG queued;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (
      !PeekMessageW(&queued, window, WindowBridge::kMessage, WindowBridge::kMessage, PM_NOREMOVE)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the call was never posted";
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_POSTMESSAGE);
  }
  bridge->Shutdown();
  caller.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(held.use_count(), 2) << "the queued call still holds the work";
  WindowBridge::DropQueued(window);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(ran.load());
  DestroyWindow(window);
}

// pellora.exe, pellora-demo.exe and pellora-demo-service.exe each carry the
// manifest: the system's visual style, per-monitor DPI awareness v2 with the
// system-wide fallback, Windows 7 to 11, no elevation.
TEST(Win32ProgramsTest, EveryProgramCarriesTheManifest) {
  const char* const needed[] = {
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
      "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
      ">PerMonitorV2, System</dpiAwareness>",
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
      "<requestedExecutionLevel level=\"asInvoker\"",
  };
  for (const wchar_t* name : {L"pellora.exe", L"pellora-demo.exe", L"pellora-demo-service.exe"}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(name)));
    const std::wstring path = std::wstring(PELLORA_PROGRAMS_DIR) + L"\\" + name;
    HMODULE program = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr);
    HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(program, found)));
    const std::string manifest(bytes, SizeofResource(program, found));
    for (const char* piece : needed) EXPECT_NE(manifest.find(piece), std::string::npos) << piece;
    FreeLibrary(program);
  }
}

}  // namespace
}  // namespace pellora
