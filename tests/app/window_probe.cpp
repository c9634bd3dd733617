// Reads the running program's window from outside, as a screen reader or a
// test tool would: finds the window "Pellorav1.0  " of the class
// PelloraMainWindow, and prints, in UTF-8, one line per control with its
// rectangle (in its parent's client area; the window's on the screen) and its
// text, read with WM_GETTEXT (the text of another process's control, which
// GetWindowText does not give). First the probe's own ANSI code page and the
// window's DPI:
//   acp <code page>
//   dpi <dpi>
//   window <x> <y> <width> <height> <text>
//   label|number|button|group|log <left> <top> <width> <height> <text>
// A text's CR LF and lone LF are written as "\n", a backslash as "\\".
// With --box instead: the open message box titled "信息：" as
//   box <title> <text>
// and then dismisses it (OK).
// Exit status: 0, or 1 when no such window is open.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      out += "\\\\";
    } else if (text[i] == '\r' || text[i] == '\n') {
      out += "\\n";
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::wstring TextOf(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
  const LRESULT copied =
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return text;
}

void Print(const char* what, HWND control, bool onScreen) {
  RECT box = {};
  GetWindowRect(control, &box);
  if (!onScreen)
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&box), 2);
  std::printf("%s %ld %ld %ld %ld %s\n", what, box.left, box.top, box.right - box.left,
              box.bottom - box.top, Escaped(Utf8(TextOf(control))).c_str());
}

struct Controls {
  HWND window;
  HWND label = nullptr, number = nullptr, button = nullptr, group = nullptr, log = nullptr;
};

// Tells the controls apart by class, style and parent.
BOOL CALLBACK Sort(HWND child, LPARAM found) {
  auto* controls = reinterpret_cast<Controls*>(found);
  wchar_t name[64] = {};
  GetClassNameW(child, name, 64);
  const bool topLevel = GetParent(child) == controls->window;
  const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
  if (lstrcmpiW(name, L"Static") == 0 && topLevel) {
    controls->label = child;
  } else if (lstrcmpiW(name, L"Edit") == 0) {
    (topLevel ? controls->number : controls->log) = child;
  } else if (lstrcmpiW(name, L"Button") == 0 && topLevel) {
    ((style & BS_TYPEMASK) == BS_GROUPBOX ? controls->group : controls->button) = child;
  }
  return TRUE;
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);

int ReadMessageBox() {
  HWND box = FindWindowW(L"#32770", L"信息：");
  if (box == nullptr) {
    std::fprintf(stderr, "window_probe: no message box \"信息：\"\n");
    return 1;
  }
  std::printf("box %s %s\n", Escaped(Utf8(TextOf(box))).c_str(),
              Escaped(Utf8(TextOf(GetDlgItem(box, 0xFFFF)))).c_str());
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc > 1 && std::string(argv[1]) == "--box") return ReadMessageBox();
  Controls controls{FindWindowW(L"PelloraMainWindow", L"Pellorav1.0  ")};
  if (controls.window == nullptr) {
    std::fprintf(stderr, "window_probe: no window \"Pellorav1.0  \"\n");
    return 1;
  }
  EnumChildWindows(controls.window, Sort, reinterpret_cast<LPARAM>(&controls));
  const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  std::printf("acp %u\n", GetACP());
  std::printf("dpi %u\n", getDpiForWindow != nullptr ? getDpiForWindow(controls.window) : 0u);
  Print("window", controls.window, true);
  const struct {
    const char* what;
    HWND control;
  } all[] = {{"label", controls.label},
             {"number", controls.number},
             {"button", controls.button},
             {"group", controls.group},
             {"log", controls.log}};
  for (const auto& control : all) {
    if (control.control != nullptr) Print(control.what, control.control, false);
  }
  return 0;
}
