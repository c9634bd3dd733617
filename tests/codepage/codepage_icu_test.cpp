// Linux only: ICU's default code page, which follows the machine's locale, is
// the one setting of the system's converter that could leak into the results.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>

#include "codepage/codepage.h"

namespace pellora {
namespace {

// The results do not follow ICU's default code page (which follows the
// machine's locale).
TEST(Conversions, IgnoreTheDefaultCodePage) {
  const std::string before = ucnv_getDefaultName();
  ucnv_setDefaultName("ISO-8859-1");
  EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD"), "\xD6\xD0");
  EXPECT_EQ(Big5ToGbk("\xB8\xB9"), "\xBA\xC5");
  EXPECT_EQ(AnsiToUtf8("\xD6\xD0"), "\xE4\xB8\xAD");
  ucnv_setDefaultName(before.c_str());
}

}  // namespace
}  // namespace pellora
