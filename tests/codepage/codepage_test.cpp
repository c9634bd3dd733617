#include "codepage/codepage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "codepage/gbk_table.h"
#include "codepage/internal/char_tables.h"
#include "support/hex.h"
#include "support/system_codepage.h"

namespace pellora {
namespace {

using namespace std::string_literals;

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

using testing::Hex;

TEST(Utf8ToAnsi, ConvertsByteForByte) {
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii", "GET /10086/1380000 ~\x7F", "GET /10086/1380000 ~\x7F"},
      {"two-chinese", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
      {"euro-is-one-byte", "\xE2\x82\xAC", "\x80"},
      {"middle-dot-and-right-quote", "\xC2\xB7\xE2\x80\x99", "\xA1\xA4\xA1\xAF"},
      {"zero-byte-kept", "a\0b"s, "a\0b"s},
      {"no-936-form", "\xE0\xB8\x81|\xC2\x80", "?|?"},
      {"invisible-chars",
       "a\xE2\x80\x8B\xEF\xBB\xBF"
       "b",
       "a??b"},
      {"beyond-bmp-is-one-char", "\xF0\x9F\x98\x80x", "?x"},
      {"stray-continuation", "\x80\xBF", "??"},
      {"cut-off-at-end", "a\xE4\xB8", "a?"},
      {"cut-off-before-ascii", "\xE4\xB8\x41", "?A"},
      {"overlong", "\xC0\xAF", "??"},
      {"encoded-surrogate", "\xED\xA0\x80", "???"},
      {"byte-never-in-utf8", "\xF5\xFF", "??"},
      {"long-ascii-then-chinese", std::string(70, 'a') + "\xE4\xB8\xAD",
       std::string(70, 'a') + "\xD6\xD0"},
      {"long-ascii-then-cut-off", std::string(64, 'a') + "\xE4\xB8", std::string(64, 'a') + "?"},
      {"long-ascii-then-invalid-then-ascii", std::string(96, 'a') + "\xFF" + std::string(40, 'b'),
       std::string(96, 'a') + "?" + std::string(40, 'b')},
      {"overlong-three-byte", "\xE0\x9F\xBF", "???"},
      {"smallest-three-byte", "\xE0\xA0\x80", "?"},
      {"last-before-surrogates", "\xED\x9F\xBF", "?"},
      {"last-surrogate", "\xED\xBF\xBF", "???"},
      {"first-after-surrogates", "\xEE\x80\x80", "\xAA\xA1"},
      {"lead-then-lead", "\xE4\xE4\xB8\xAD", "?\xD6\xD0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Utf8ToAnsi(c.input)), Hex(c.expected)) << c.name;
  }
}

// A character that code page 936 lacks is written as its best fit where the
// code page has one; only the rest become "?".
TEST(Utf8ToAnsi, WritesBestFitForms) {
  const Case cases[] = {
      {"cent-pound-yen", "\xC2\xA2\xC2\xA3\xC2\xA5", "\xA1\xE9\xA1\xEA\xA3\xA4"},
      {"superscript-two-is-a-digit", "x\xC2\xB2", "x2"},
      {"a-grave", "\xC3\x80", "\xA8\xA4"},
      {"macron", "\xC2\xAF", "\xA1\xA5"},
      {"soft-hyphen",
       "a\xC2\xAD"
       "b",
       "a-b"},
      {"compatibility-ideograph-is-unified", "\xEF\xA4\x80", "\xD8\x4D"},  // U+F900 as U+8C48
      {"no-best-fit-either", "\xE2\x80\x8B\xE0\xB8\x81", "??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Utf8ToAnsi(c.input)), Hex(c.expected)) << c.name;
  }
}

// The converter and the one-unit table (which the escape decoder uses) write
// every BMP character alike, best fits included.
TEST(Utf8ToAnsi, AgreesWithGbkTableOnEveryCharacter) {
  const GbkTable& table = GbkTable::Get();
  for (int u = 1; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    std::string utf8;
    if (u < 0x80) {
      utf8 = {static_cast<char>(u)};
    } else if (u < 0x800) {
      utf8 = {static_cast<char>(0xC0 | u >> 6), static_cast<char>(0x80 | (u & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xE0 | u >> 12), static_cast<char>(0x80 | (u >> 6 & 0x3F)),
              static_cast<char>(0x80 | (u & 0x3F))};
    }
    const uint16_t bytes = table.Encode(static_cast<char16_t>(u));
    std::string expected;
    if (bytes >= 0x100) expected.push_back(static_cast<char>(bytes >> 8));
    expected.push_back(static_cast<char>(bytes & 0xFF));
    ASSERT_EQ(Hex(Utf8ToAnsi(utf8)), Hex(expected)) << "U+" << std::hex << u;
  }
}

// Each piece put at every offset of an ASCII text long enough for whole
// 16- and 32-byte blocks on both sides, so that it starts, ends or is split at
// every place in a block; the ASCII around it is kept as it was.
TEST(Utf8ToAnsi, PiecesAtEveryOffsetOfABlock) {
  const Case pieces[] = {
      {"chinese", "\xE4\xB8\xAD", "\xD6\xD0"},
      {"two-byte", "\xC2\xB7", "\xA1\xA4"},
      {"one-byte-best-fit", "\xC2\xB2", "2"},
      {"euro", "\xE2\x82\xAC", "\x80"},
      {"beyond-bmp", "\xF0\x9F\x98\x80", "?"},
      {"invalid-byte", "\xFF", "?"},
      {"stray-continuation", "\x80", "?"},
      {"cut-off", "\xE4\xB8", "?"},
      {"encoded-surrogate", "\xED\xA0\x80", "???"},
      {"run-of-chinese", "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD", "\xD6\xD0\xCE\xC4\xD6\xD0"},
  };
  for (const Case& piece : pieces) {
    for (std::size_t offset = 0; offset < 70; ++offset) {
      const std::string before(offset, 'x');
      for (const std::size_t afterSize : {std::size_t{0}, std::size_t{1}, std::size_t{40}}) {
        const std::string after(afterSize, 'y');
        ASSERT_EQ(Hex(Utf8ToAnsi(before + piece.input + after)),
                  Hex(before + piece.expected + after))
            << piece.name << " at " << offset << ", " << afterSize << " after";
      }
    }
  }
}

// The conversion written plainly, one character at a time: the fast loops
// must give the same bytes.
std::string PlainUtf8ToAnsi(std::string_view utf8) {
  const GbkTable& table = GbkTable::Get();
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto first = static_cast<unsigned char>(utf8[i++]);
    if (first < 0x80) {
      out += static_cast<char>(first);
      continue;
    }
    int more = 0;
    char32_t c = 0;
    if (first >= 0xC2 && first <= 0xDF) {
      more = 1;
      c = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
      more = 2;
      c = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
      more = 3;
      c = first & 0x07;
    }
    bool valid = more > 0;
    for (int k = 0; valid && k < more; ++k) {
      const auto next = i < utf8.size() ? static_cast<unsigned char>(utf8[i]) : 0;
      unsigned char low = 0x80;
      unsigned char high = 0xBF;
      if (k == 0 && first == 0xE0) low = 0xA0;
      if (k == 0 && first == 0xED) high = 0x9F;
      if (k == 0 && first == 0xF0) low = 0x90;
      if (k == 0 && first == 0xF4) high = 0x8F;
      if (i >= utf8.size() || next < low || next > high) {
        valid = false;
      } else {
        c = c << 6 | (next & 0x3F);
        ++i;
      }
    }
    if (!valid || c > 0xFFFF) {
      out += '?';
    } else {
      const uint16_t bytes = table.Encode(static_cast<char16_t>(c));
      if (bytes >= 0x100) out += static_cast<char>(bytes >> 8);
      out += static_cast<char>(bytes & 0xFF);
    }
  }
  return out;
}

// Random texts of ASCII runs (long ones included), characters of every length,
// invalid and cut-off sequences, in any order and at any offset.
TEST(Utf8ToAnsi, RandomTextsMatchThePlainConversion) {
  const std::string parts[] = {
      "\xE4\xB8\xAD", "\xC2\xB7", "\xC2\xB2", "\xE2\x82\xAC", "\xEF\xA4\x80", "\xF0\x9F\x98\x80",
      "\x80",         "\xFF",     "\xC0",     "\xE4\xB8",     "\xED\xA0\x80", "\xE0\x9F\xBF",
      "\xF4\x90\x80", "\xEE\x80", "\xC3",     "\xBF",
  };
  std::mt19937 random(2024);
  std::uniform_int_distribution<std::size_t> pickPart(0, std::size(parts) - 1);
  std::uniform_int_distribution<int> pickAscii(1, 0x7F);
  std::uniform_int_distribution<int> runLength(0, 100);
  for (int round = 0; round < 2000; ++round) {
    std::string input;
    const int pieces = 1 + round % 30;
    for (int p = 0; p < pieces; ++p) {
      for (int n = runLength(random) % (p % 3 == 0 ? 101 : 5); n > 0; --n) {
        input += static_cast<char>(pickAscii(random));
      }
      input += parts[pickPart(random)];
    }
    ASSERT_EQ(Hex(Utf8ToAnsi(input)), Hex(PlainUtf8ToAnsi(input))) << Hex(input);
  }
}

TEST(Big5ToGbk, ConvertsAndSimplifiesByteForByte) {
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii", "name=\\ ~\x7F", "name=\\ ~\x7F"},
      {"two-chinese", "\xA4\xA4\xA4\xE5", "\xD6\xD0\xCE\xC4"},
      {"traditional-to-simplified", "\xB8\xB9\xBD\x58", "\xBA\xC5\xC2\xEB"},
      {"guo", "\xB0\xEA", "\xB9\xFA"},
      {"second-byte-is-backslash", "\xA5\x5C", "\xB9\xA6"},  // 功
      {"euro", "\xA3\xE1", "\x80"},
      {"no-936-form", "\xA1\x45|\xA1\x5A", "?|?"},
      {"unassigned-pair", "\xA3\xC0x", "?x"},
      {"lead-then-non-trail", "\xA4\x30", "?0"},
      {"lead-then-7f", "\xA4\x7F", "?\x7F"},
      {"second-byte-80-is-an-unassigned-pair", "\xA4\x80x", "?x"},
      {"lead-at-end", "a\xA4", "a?"},
      {"lone-high-bytes", "\x80\xFF", "??"},
      {"user-defined-area", "\xFA\x40", "\xAA\xA1"},
      {"zero-byte-kept", "\xA4\xA4\0\xA4\xA4"s, "\xD6\xD0\0\xD6\xD0"s},
      {"macron-best-fit", "\xA1\xC2", "\xA1\xA5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Big5ToGbk(c.input)), Hex(c.expected)) << c.name;
  }
}

// Only traditional Han ideographs change: punctuation and characters that
// simplified text writes as well stay as they are.
TEST(Big5ToGbk, ChangesOnlyTraditionalCharacters) {
  const Case cases[] = {
      {"corner-brackets", "\xA1\x75\xA1\x76", "\xA1\xB8\xA1\xB9"},                  // 「」
      {"white-corner-brackets", "\xA1\x79\xA1\x7A", "\xA1\xBA\xA1\xBB"},            // 『』
      {"quoted-word", "\xA1\x75\xA4\xA4\xA1\x76", "\xA1\xB8\xD6\xD0\xA1\xB9"},      // 「中」
      {"comma-full-stop", "\xA1\x41\xA1\x43\xA1\x42", "\xA3\xAC\xA1\xA3\xA1\xA2"},  // ，。、
      {"book-title-marks", "\xA1\x6D\xA1\x6E\xA1\x71\xA1\x72",
       "\xA1\xB6\xA1\xB7\xA1\xB4\xA1\xB5"},                              // 《》〈〉
      {"ellipsis-dash", "\xA1\x4B\xA1\x58", "\xA1\xAD\xA1\xAA"},         // …—
      {"club", "\xAD\xD1\xBC\xD6\xB3\xA1", "\xBE\xE3\xC0\xD6\xB2\xBF"},  // 俱樂部: 俱乐部
      {"elder-sister", "\xA9\x6E", "\xE6\xA2"},                          // 姊
      {"wrestle", "\xB8\xF8", "\xF5\xD3"},                               // 跤
      {"pincers", "\xBA\xE3", "\xF3\xE9"},                               // 箝
      {"famous", "\xB5\xDB", "\xD6\xF8"},                                // 著
      {"console", "\xC2\xC7", "\xBD\xE5"},                               // 藉
      {"osaka", "\xA8\xC1", "\xDA\xE6"},                                 // 阪
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Big5ToGbk(c.input)), Hex(c.expected)) << c.name;
  }
}

// The system's converters as the plain conversion: Big5 read as code page
// 950, written as 936 with its best fit.
std::string PlainBig5To936(char16_t unit) { return testing::SystemFromUtf16(936, {&unit, 1}); }

// Every assigned Big5 character comes out exactly as the plain conversion
// gives it, unless the character table has a simplified form for it that 936
// can write: then as that form. (The table holds Han ideographs only, so
// nothing else changes.)
TEST(Big5ToGbk, EveryCharacterOfBig5) {
  int kept = 0;
  int simplified = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string units = testing::SystemToUtf16(950, pair);
      if (units.size() != 1 || units[0] == u'?') continue;
      const char16_t unit = units[0];
      std::string expected = PlainBig5To936(unit);
      const char32_t form = internal::SimplifiedHan(unit);
      if (form != unit && form <= 0xFFFF && PlainBig5To936(static_cast<char16_t>(form)) != "?") {
        expected = PlainBig5To936(static_cast<char16_t>(form));
        ++simplified;
      } else {
        ++kept;
      }
      ASSERT_EQ(Hex(Big5ToGbk(pair)), Hex(expected)) << "Big5 " << Hex(pair);
    }
  }
  // Punctuation, symbols, letters, the user-defined area and the Han
  // ideographs that simplified text writes alike; and the traditional
  // characters that have a simplified form.
  EXPECT_GT(kept, 15000);
  EXPECT_GT(simplified, 2000);
}

TEST(Big5ToGbk, MapsCharacterByCharacterWithoutPhraseRules) {
  // 乾坤: a phrase table would keep 乾 here; character by character it takes
  // the first candidate, 干, in the word as on its own.
  EXPECT_EQ(Hex(Big5ToGbk("\xB0\xAE")), Hex("\xB8\xC9"));
  EXPECT_EQ(Hex(Big5ToGbk("\xB0\xAE\xA9\x5B")), Hex(Big5ToGbk("\xB0\xAE") + Big5ToGbk("\xA9\x5B")));
}

TEST(AnsiToUtf8, ConvertsByteForByte) {
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii", "a\\u0041\x7F", "a\\u0041\x7F"},
      {"two-chinese", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"euro", "\x80", "\xE2\x82\xAC"},
      {"right-quote", "\xA1\xAF", "\xE2\x80\x99"},
      {"second-byte-backslash-is-no-backslash", "\x81\x5C", "\xE4\xB9\x97"},
      {"user-defined-area", "\xAA\xA1", "\xEE\x80\x80"},
      {"ff", "\xFF", "\xEF\xA3\xB5"},
      {"lead-then-non-trail", "\x81\x30", "?0"},
      {"lead-then-7f", "\xA1\x7F", "?\x7F"},
      {"lead-at-end", "a\xD6", "a?"},
      {"zero-byte-kept", "\xD6\xD0\0"s, "\xE4\xB8\xAD\0"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(AnsiToUtf8(c.input)), Hex(c.expected)) << c.name;
  }
}

// Every two-byte character of code page 936 goes to UTF-8 and back unchanged,
// apart from the few that Windows itself maps one way only.
TEST(AnsiToUtf8, EveryDoubleByteCharacterRoundTrips) {
  int checked = 0;
  std::string oneWay;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string gbk = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::string utf8 = AnsiToUtf8(gbk);
      ASSERT_EQ(utf8.find('?'), std::string::npos) << Hex(gbk);
      ++checked;
      if (Utf8ToAnsi(utf8) != gbk) oneWay += Hex(gbk) + "| ";
    }
  }
  EXPECT_EQ(checked, 126 * 190);
  EXPECT_EQ(oneWay, "") << "pairs that do not come back";
}

// The table-driven decoder and the system's converter agree on every pair.
TEST(GbkTable, AgreesWithSystemOnEveryPair) {
  const GbkTable& table = GbkTable::Get();
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string expected = testing::SystemToUtf16(936, std::string_view(bytes, 2));
      ASSERT_EQ(expected.size(), 1u) << Hex(std::string_view(bytes, 2));
      char16_t unit = 0;
      ASSERT_EQ(table.Decode(std::string_view(bytes, 2), 0, unit), 2);
      ASSERT_EQ(unit, expected[0]) << Hex(std::string_view(bytes, 2));
    }
  }
}

TEST(GbkTable, EncodesUnitsAndRejectsSurrogates) {
  const GbkTable& table = GbkTable::Get();
  EXPECT_EQ(table.Encode(u'A'), 'A');
  EXPECT_EQ(table.Encode(u'\0'), 0);
  EXPECT_EQ(table.Encode(0x4E2D), 0xD6D0);
  EXPECT_EQ(table.Encode(0x20AC), 0x80);
  EXPECT_EQ(table.Encode(0xD800), '?');
  EXPECT_EQ(table.Encode(0xDFFF), '?');
  EXPECT_EQ(table.Encode(0x0E01), '?');
  EXPECT_EQ(table.Encode(0x200B), '?');
}

TEST(GbkTable, EncodesBestFitForms) {
  const GbkTable& table = GbkTable::Get();
  EXPECT_EQ(table.Encode(0x00A2), 0xA1E9);
  EXPECT_EQ(table.Encode(0x00B2), '2');
  EXPECT_EQ(table.Encode(0x00C0), 0xA8A4);
  EXPECT_EQ(table.Encode(0xF900), table.Encode(0x8C48));
  // Every unit but U+0000 gives a nonzero value, so no text gains a zero byte.
  for (int unit = 1; unit < 0x10000; ++unit) {
    ASSERT_NE(table.Encode(static_cast<char16_t>(unit)), 0) << unit;
  }
}

TEST(Utf8ToAnsi, LongMixedTextMatchesPieceByPiece) {
  // Longer than the conversion's pivot buffer, with invalid bytes spread over
  // it: the result is the concatenation of the pieces' results.
  const std::string piece = "ab\xE4\xB8\xAD\xF0\x9F\x98\x80\xC2\xB7\x80z";
  std::string input;
  std::string expected;
  for (int k = 0; k < 5000; ++k) {
    input += piece;
    expected += Utf8ToAnsi(piece);
  }
  EXPECT_EQ(Utf8ToAnsi(input), expected);
}

}  // namespace
}  // namespace pellora

namespace pellora {
namespace {

// The UTF-16 edge of a window: what AnsiToUtf16 shows, Utf16ToAnsi reads back
// by the same rules as text arriving in UTF-8.
TEST(Utf16, ConvertsBothWays) {
  struct Row {
    const char* name;
    std::u16string utf16;
    std::string gbk;
  };
  const Row rows[] = {
      {"empty", u"", ""},
      {"ascii", u"a\\u0041\x7F", "a\\u0041\x7F"},
      {"two-chinese", u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
      {"full-width-digits", u"\uFF11\uFF13\uFF18", "\xA3\xB1\xA3\xB3\xA3\xB8"},
      {"euro", u"\u20AC", "\x80"},
      {"zero-unit-kept", std::u16string(u"\u4E2D\0", 2), "\xD6\xD0\0"s},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Hex(Utf16ToAnsi(row.utf16)), Hex(row.gbk)) << row.name;
    EXPECT_EQ(AnsiToUtf16(row.gbk), row.utf16) << row.name;
  }
}

TEST(Utf16ToAnsi, FollowsTheRulesOfUtf8ToAnsi) {
  struct Row {
    const char* name;
    std::u16string utf16;
    std::string gbk;
  };
  const Row rows[] = {
      {"best-fit-cent", u"\u00A2", "\xA1\xE9"},
      {"best-fit-superscript-two", u"1\u00B2", "12"},
      {"no-936-form", u"a\u0E01b", "a?b"},
      {"pair-is-one-character", u"x\U0001F600y", "x?y"},
      {"lone-high-surrogate",
       std::u16string(u"a\xD83D"
                      u"b"),
       "a?b"},
      {"lone-low-surrogate",
       std::u16string(u"a\xDE00"
                      u"b"),
       "a?b"},
      {"high-surrogate-at-end", std::u16string(u"a\xD83D"), "a?"},
      {"two-high-surrogates", std::u16string(u"\xD83D\xD83D\xDE00"), "??"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Hex(Utf16ToAnsi(row.utf16)), Hex(row.gbk)) << row.name;
  }
}

TEST(AnsiToUtf16, InvalidBytesBecomeQuestionMarksAsInUtf8) {
  struct Row {
    const char* name;
    std::string gbk;
    std::u16string utf16;
  };
  const Row rows[] = {
      {"lead-then-non-trail", "\x81\x30", u"?0"},
      {"lead-then-7f", "\xA1\x7F", u"?\x7F"},
      {"lead-at-end", "a\xD6", u"a?"},
      {"ff", "\xFF", u"\uF8F5"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AnsiToUtf16(row.gbk), row.utf16) << row.name;
  }
}

}  // namespace
}  // namespace pellora
