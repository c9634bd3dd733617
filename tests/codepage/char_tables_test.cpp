// The checked-in character tables against the data they are generated from
// (codepage/tools/make_tables.py): OpenCC's character dictionary and ICU's
// windows-936-2000 converter. A failure here means the table is out of date
// with the installed data; regenerate it with that script.
#include "codepage/internal/char_tables.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pellora::internal {
namespace {

constexpr const char* kOpenCcDictionary = "/usr/share/opencc/TSCharacters.ocd2";

bool IsHanIdeograph(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_HAN &&
         u_charType(static_cast<UChar32>(c)) == U_OTHER_LETTER;
}

// The code points of one UTF-8 word.
std::u32string CodePoints(const std::string& utf8) {
  std::u32string out;
  int32_t i = 0;
  const auto length = static_cast<int32_t>(utf8.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(utf8.data(), i, length, c);
    out += static_cast<char32_t>(c);
  }
  return out;
}

// The dictionary as OpenCC's own tool dumps it: one line per entry, the key,
// a tab and the candidates separated by spaces.
std::vector<std::string> DumpDictionary(const char* path) {
  const std::string command =
      std::string("opencc_dict -i ") + path + " -o /dev/stdout -f ocd2 -t text 2>/dev/null";
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string line;
  for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
    if (c != '\n') {
      line += static_cast<char>(c);
    } else {
      lines.push_back(line);
      line.clear();
    }
  }
  pclose(pipe);
  return lines;
}

TEST(HanSimplifications, SortedHanToHanWithoutIdentities) {
  const auto table = HanSimplifications();
  ASSERT_GT(table.size(), 4000u);
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (k > 0) {
      ASSERT_LT(table[k - 1].traditional, table[k].traditional) << k;
    }
    ASSERT_NE(table[k].traditional, table[k].simplified) << k;
    ASSERT_TRUE(IsHanIdeograph(table[k].traditional)) << std::hex << uint32_t{table[k].traditional};
    ASSERT_TRUE(IsHanIdeograph(table[k].simplified)) << std::hex << uint32_t{table[k].simplified};
  }
  EXPECT_EQ(uint32_t{SimplifiedHan(U'乾')}, uint32_t{U'干'});
  EXPECT_EQ(uint32_t{SimplifiedHan(U'國')}, uint32_t{U'国'});
  EXPECT_EQ(uint32_t{SimplifiedHan(U'中')}, uint32_t{U'中'});
  EXPECT_EQ(uint32_t{SimplifiedHan(U'「')}, uint32_t{U'「'});
  EXPECT_EQ(uint32_t{SimplifiedHan(0x10FFFF)}, 0x10FFFFu);
}

TEST(HanSimplifications, EqualOpenCcFirstCandidates) {
  if (!std::filesystem::exists(kOpenCcDictionary)) {
    GTEST_SKIP() << kOpenCcDictionary << " is missing (Debian package libopencc-data)";
  }
  const std::vector<std::string> lines = DumpDictionary(kOpenCcDictionary);
  ASSERT_GT(lines.size(), 4000u) << "opencc_dict (Debian package opencc) gave no dictionary";
  std::map<uint32_t, uint32_t> expected;
  for (const std::string& line : lines) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::u32string key = CodePoints(line.substr(0, tab));
    const std::u32string first = CodePoints(line.substr(tab + 1, line.find(' ', tab) - tab - 1));
    if (key.size() != 1 || first.size() != 1 || key == first) continue;
    if (!IsHanIdeograph(key[0]) || !IsHanIdeograph(first[0])) continue;
    expected[key[0]] = first[0];
  }
  std::map<uint32_t, uint32_t> actual;
  for (const HanSimplification& entry : HanSimplifications()) {
    actual[entry.traditional] = entry.simplified;
  }
  EXPECT_EQ(actual, expected);
}

class Gbk936 {
 public:
  explicit Gbk936(bool fallback) {
    UErrorCode status = U_ZERO_ERROR;
    converter_ = ucnv_open("windows-936-2000", &status);
    ucnv_setFromUCallBack(converter_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    ucnv_setFallback(converter_, fallback);
    EXPECT_TRUE(U_SUCCESS(status));
  }
  ~Gbk936() { ucnv_close(converter_); }

  // The bytes packed as GbkTable packs them, or -1 without a form.
  int Encode(char16_t unit) const {
    unsigned char bytes[8];
    UErrorCode status = U_ZERO_ERROR;
    const int n = ucnv_fromUChars(converter_, reinterpret_cast<char*>(bytes), sizeof bytes, &unit,
                                  1, &status);
    if (U_FAILURE(status) || n < 1 || n > 2) return -1;
    return n == 1 ? bytes[0] : bytes[0] << 8 | bytes[1];
  }

 private:
  UConverter* converter_ = nullptr;
};

// The best-fit table holds exactly the units that windows-936-2000 writes
// only with its fallbacks on, with the bytes it writes for them.
TEST(GbkBestFits, EqualIcuFallbacks) {
  const Gbk936 strict(false);
  const Gbk936 bestFit(true);
  std::map<uint32_t, int> expected;
  for (int u = 0; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const auto unit = static_cast<char16_t>(u);
    if (strict.Encode(unit) >= 0) continue;
    const int fit = bestFit.Encode(unit);
    if (fit >= 0) expected[unit] = fit;
  }
  std::map<uint32_t, int> actual;
  const auto table = GbkBestFits();
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (k > 0) {
      ASSERT_LT(table[k - 1].unit, table[k].unit) << k;
    }
    actual[table[k].unit] = table[k].bytes;
  }
  EXPECT_EQ(actual, expected);
  EXPECT_GT(actual.size(), 400u);
}

}  // namespace
}  // namespace pellora::internal
