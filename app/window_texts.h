// The window's own texts, in one place for both front-ends (the Qt window
// converts them to widget strings, the Win32 window to UTF-16 for the W
// functions). Each is written here in UTF-8 and converted to code page 936
// once, on first use; the ProgramTexts test pins the bytes. Only the window's
// thread reads them, so they are ordinary statics (what lookup threads read
// is never destroyed: values/detached_thread.h).
#pragma once

#include <string_view>

#include "codepage/codepage.h"
#include "values/value_types.h"

namespace pellora {

// ASCII only: the same bytes in every code page.
inline constexpr std::string_view kCaptionText = "Pellorav1.0  ";

inline const Text& NumberLabelText() {
  static const Text text = Utf8ToAnsi(u8"手机号码：");
  return text;
}

inline const Text& QueryButtonText() {
  static const Text text = Utf8ToAnsi(u8"查询");
  return text;
}

inline const Text& LogGroupText() {
  static const Text text = Utf8ToAnsi(u8"日志");
  return text;
}

inline const Text& InfoTitleText() {
  static const Text text = Utf8ToAnsi(u8"信息：");
  return text;
}

inline const Text& EmptyNumberText() {
  static const Text text = Utf8ToAnsi(u8"你怕是个傻子，什么都不输入，查什么呢？空气？");
  return text;
}

// The waiting message is WaitHeadText, the seconds waited, WaitTailText.
inline const Text& WaitHeadText() {
  static const Text text = Utf8ToAnsi(u8"正在为您获取数据，已等待");
  return text;
}

inline const Text& WaitTailText() {
  static const Text text = Utf8ToAnsi(u8"秒，如果长时间未查询出来，请重新查询~");
  return text;
}

inline const Text& FailedText() {
  static const Text text = Utf8ToAnsi(u8"数据查询失败，请稍后再试~");
  return text;
}

}  // namespace pellora
