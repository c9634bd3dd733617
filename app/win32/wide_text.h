// Texts as they meet the W functions of Windows: UTF-16. The program's own
// texts are code page 936 and convert through codepage.h (the same result on
// every ANSI code page); the debug remote control's are UTF-8.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "values/value_types.h"

namespace pellora {

// Code page 936 text as UTF-16 for the W functions.
[[nodiscard]] std::wstring ToWide(std::string_view gbk);

// A window's whole text as UTF-16 (WM_GETTEXT); the window's thread, or any
// thread for a window of another thread (which then answers the message).
[[nodiscard]] std::wstring WindowTextW(HWND window);
// The same as code page 936 text: a character 936 lacks becomes its best fit,
// else "?" (Utf16ToAnsi).
[[nodiscard]] Text WindowText(HWND window);

// UTF-8 to UTF-16 and back (invalid sequences become U+FFFD); a text longer
// than INT_MAX units gives the empty text.
[[nodiscard]] std::wstring Utf8ToWide(std::string_view utf8);
[[nodiscard]] std::string WideToUtf8(std::wstring_view wide);

}  // namespace pellora
