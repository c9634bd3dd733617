// The platform's own code-page conversion of whole texts, as the reference
// that code-page results are checked against: ICU's windows-936-2000 and
// windows-950-2000 converters on Linux, MultiByteToWideChar and
// WideCharToMultiByte on Windows.
#pragma once

#include <string>
#include <string_view>

namespace pellora::testing {

// `bytes`, text of code page 936 or 950, as UTF-16. For text of assigned
// characters only: what an unassigned or invalid sequence gives differs.
std::u16string SystemToUtf16(int codePage, std::string_view bytes);

// `units` in code page 936 or 950, with the platform's best fit; a character
// without a form becomes one "?" (a surrogate pair, an invisible character
// and a lone surrogate included).
std::string SystemFromUtf16(int codePage, std::u16string_view units);

}  // namespace pellora::testing
