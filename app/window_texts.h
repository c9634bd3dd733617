// The window's own texts, as code page 936 bytes: one place for both
// front-ends (the Qt window converts them to widget strings, the Win32 window
// hands them to the ANSI functions as they are).
#pragma once

#include <string_view>

namespace pellora {

inline constexpr std::string_view kCaptionText = "Pellorav1.0  ";
// 手机号码：
inline constexpr std::string_view kNumberLabelText = "\xca\xd6\xbb\xfa\xba\xc5\xc2\xeb\xa3\xba";
// 查询
inline constexpr std::string_view kQueryButtonText = "\xb2\xe9\xd1\xaf";
// 日志
inline constexpr std::string_view kLogGroupText = "\xc8\xd5\xd6\xbe";
// 信息：
inline constexpr std::string_view kInfoTitleText = "\xd0\xc5\xcf\xa2\xa3\xba";
// 你怕是个傻子，什么都不输入，查什么呢？空气？
inline constexpr std::string_view kEmptyNumberText =
    "\xc4\xe3\xc5\xc2\xca\xc7\xb8\xf6\xc9\xb5\xd7\xd3\xa3\xac\xca\xb2\xc3\xb4\xb6"
    "\xbc\xb2\xbb\xca\xe4\xc8\xeb\xa3\xac\xb2\xe9\xca\xb2\xc3\xb4\xc4\xd8\xa3\xbf"
    "\xbf\xd5\xc6\xf8\xa3\xbf";
// 正在为您获取数据，已等待
inline constexpr std::string_view kWaitHeadText =
    "\xd5\xfd\xd4\xda\xce\xaa\xc4\xfa\xbb\xf1\xc8\xa1\xca\xfd\xbe\xdd\xa3\xac\xd2"
    "\xd1\xb5\xc8\xb4\xfd";
// 秒，如果长时间未查询出来，请重新查询~
inline constexpr std::string_view kWaitTailText =
    "\xc3\xeb\xa3\xac\xc8\xe7\xb9\xfb\xb3\xa4\xca\xb1\xbc\xe4\xce\xb4\xb2\xe9\xd1"
    "\xaf\xb3\xf6\xc0\xb4\xa3\xac\xc7\xeb\xd6\xd8\xd0\xc2\xb2\xe9\xd1\xaf~";
// 数据查询失败，请稍后再试~
inline constexpr std::string_view kFailedText =
    "\xca\xfd\xbe\xdd\xb2\xe9\xd1\xaf\xca\xa7\xb0\xdc\xa3\xac\xc7\xeb\xc9\xd4\xba"
    "\xf3\xd4\xd9\xca\xd4~";

}  // namespace pellora
