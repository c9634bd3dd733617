// Start and end of the program on Windows: one window, its message loop, the
// exit hook.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h.
#include <commctrl.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "app/debug_protocol.h"
#include "app/lookup_host.h"
#include "app/result_slot.h"
#include "app/win32/main_window_win32.h"
#include "values/detached_thread.h"

namespace {

// The debug remote control's commands (debug_hook.h), read line by line on a
// thread of its own and handed to the window's thread as messages. The thread
// is never waited for: a read from standard input cannot be interrupted, and
// the process ends underneath it.
void ReadCommands(HWND window) {
  pellora::StartDetachedThread([window] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (std::cin.eof()) return;  // a last line without a line feed
      auto* carried = new std::string(std::move(line));
      if (!PostMessageW(window, pellora::MainWindow::kDebugCommand, 0,
                        reinterpret_cast<LPARAM>(carried))) {
        delete carried;  // the window is gone
        return;
      }
    }
  });
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  // The controls of the system's visual style (Common Controls 6, which the
  // program's manifest asks for).
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  const bool debug = pellora::DebugEnabled();
  if (debug) {
    // The protocol's lines end in a bare line feed, as on other systems.
    _setmode(_fileno(stdout), _O_BINARY);
  }

  int status = 0;
  {
    pellora::MainWindow window(instance, pellora::LookupHost(), debug);
    if (window.Handle() == nullptr) return 1;
    if (debug) ReadCommands(window.Handle());
    window.Show(show);

    MSG message;
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0 && got != -1) {
      if (window.TakeKey(message)) continue;
      // Tab between the controls; Enter (IDOK) and Esc (IDCANCEL) come to the
      // window as commands that do nothing.
      if (IsDialogMessageW(window.Handle(), &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (got == 0) status = static_cast<int>(message.wParam);
  }  // the window is gone by now; its bridge is closed

  // The exit hook. Lookup threads may still be running: they are never
  // waited for. A normal exit would run the C runtime's and the libraries'
  // clean-up underneath them, so the process ends here at once, with only
  // the streams the program writes flushed. Nothing of the lookups survives
  // them, so nothing is lost.
  pellora::OnProgramExit();
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  return status;
}
