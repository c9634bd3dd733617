// The window's display scale: DPI queries that older Windows (and wine) may
// lack, found at run time with a fallback, and the window's geometry and font
// scaled from 96 dpi to a given DPI.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

#include "app/window_layout.h"

// The DPI messages, for headers older than the systems that send them.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

namespace pellora {

inline constexpr UINT kBaseDpi = 96;  // the DPI window_layout.h's figures are in

// `value` (at 96 dpi) at `dpi`, rounded to the nearest pixel.
[[nodiscard]] int ScaleToDpi(int value, UINT dpi);
// `rect` (at 96 dpi) at `dpi`.
[[nodiscard]] ControlRect ScaleToDpi(const ControlRect& rect, UINT dpi);

// The DPI of the system: the one the stock fonts are made for.
[[nodiscard]] UINT SystemDpi();
// The DPI of `window`'s display (GetDpiForWindow), or SystemDpi where the
// system has no per-window DPI.
[[nodiscard]] UINT WindowDpi(HWND window);

struct FontDeleter {
  void operator()(HFONT font) const { DeleteObject(font); }
};
using OwnedFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

// The system's default GUI font (DEFAULT_GUI_FONT) made for `dpi`: the same
// face and style, its height scaled from the system's DPI to `dpi`.
[[nodiscard]] OwnedFont GuiFontForDpi(UINT dpi);

}  // namespace pellora
