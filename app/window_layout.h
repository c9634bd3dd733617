// The window's geometry, in one table for both front-ends. Every figure is in
// units of 96 dpi: a front-end scales them by its display's scale (Qt does so
// itself; the Win32 window multiplies by its DPI / 96).
#pragma once

namespace pellora {

struct ControlRect {
  int left;
  int top;
  int width;
  int height;
};

// The window's outer size, frame and caption included.
inline constexpr int kOuterWidth = 398;
inline constexpr int kOuterHeight = 325;

// Each control's rectangle in its parent's client area: the label, the number
// box, the button and the group box in the window's, the log box in the group
// box's.
inline constexpr ControlRect kLabelRect = {16, 24, 64, 32};       // 透明标签1
inline constexpr ControlRect kNumberBoxRect = {80, 27, 192, 24};  // 编辑框1
inline constexpr ControlRect kButtonRect = {294, 26, 64, 24};     // 按钮1
inline constexpr ControlRect kGroupBoxRect = {12, 64, 368, 224};  // 分组框1
inline constexpr ControlRect kLogBoxRect = {12, 24, 344, 192};    // 编辑框2

}  // namespace pellora
