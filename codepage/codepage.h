// Conversions between code page 936 (GBK) text and other encodings. The
// tables are the Windows code pages 936 and 950, read off the system's
// conversion once and shared safely between threads; results never depend on
// the machine's locale and are the same on every platform. Every byte of the input is converted, a
// zero byte included (it becomes a zero byte); a caller that wants text up to the first zero byte
// cuts it first (ToText).
#pragma once

#include <string>
#include <string_view>

#include "values/value_types.h"

namespace pellora {

// UTF-8 to code page 936. A character without a 936 form is written as its
// best fit where the code page has one (U+00A2 as A1 E9, U+00B2 as "2",
// U+00AD as "-", U+F900 as its unified ideograph), else as "?", one "?" per
// character (a character beyond U+FFFF and an invisible one such as U+200B
// included). Each maximal invalid
// UTF-8 sequence (a stray continuation byte, a cut-off sequence, an overlong
// form, an encoded surrogate) becomes one "?". The empty text gives the empty
// text.
[[nodiscard]] Text Utf8ToAnsi(std::string_view utf8);

// The same for a u8"" literal, so the program's own texts can be written in
// UTF-8 whatever the compiler's narrow character set.
[[nodiscard]] inline Text Utf8ToAnsi(std::u8string_view utf8) {
  return Utf8ToAnsi(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

// Big5 (code page 950) to code page 936 with traditional Han ideographs mapped
// to their simplified forms, character by character (OpenCC's character
// table, first candidate: 乾 becomes 干); every other character, punctuation
// such as 「」 included, converts as plain Big5 to 936 does. A character that
// 936 cannot hold becomes its best fit (A1 C2 as A1 A5), else "?"; so does an
// unassigned pair, and a lead byte (0x81-0xFE) that no second byte (0x40-0x7E,
// 0x80-0xFE) follows (that next byte is then read on its own). A Han
// ideograph whose simplified form 936 lacks stays traditional.
[[nodiscard]] Text Big5ToGbk(std::string_view big5);

// Code page 936 to UTF-8 (for handing text to the window toolkit). Invalid
// sequences become "?" by the rules of GbkTable::Decode.
[[nodiscard]] std::string AnsiToUtf8(std::string_view gbk);

// Code page 936 to UTF-16 (for toolkits whose text is UTF-16, such as the
// Win32 W functions), by the same decoding rules as AnsiToUtf8.
[[nodiscard]] std::u16string AnsiToUtf16(std::string_view gbk);

// UTF-16 to code page 936 by the rules of Utf8ToAnsi: best fit, else one "?"
// per character; a surrogate pair is one character (so one "?"), and so is
// an unpaired surrogate.
[[nodiscard]] Text Utf16ToAnsi(std::u16string_view utf16);

}  // namespace pellora
