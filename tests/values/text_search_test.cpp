#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>

#include "support/reference_ops.h"
#include "values/text_ops.h"

namespace pellora {
namespace {

using namespace std::string_view_literals;

struct FindRow {
  const char* name;
  std::string_view text;
  std::string_view sub;
  int start;
  bool ignoreCase;
  int expected;
};

TEST(FindTextTest, Table) {
  const FindRow rows[] = {
      {"last byte", "abc", "c", 1, false, 3},
      {"start past end", "abc", "c", 4, false, -1},
      {"start 0 is first byte", "abc", "c", 0, false, 3},
      {"negative start is first byte", "abc", "c", -5, false, 3},
      {"INT_MIN start", "abc", "a", INT_MIN, false, 1},
      {"INT_MAX start", "abc", "a", INT_MAX, false, -1},
      {"counted from whole text", "abcabc", "c", 4, false, 6},
      {"start on the match", "abcabc", "abc", 4, false, 4},
      {"empty sub", "abc", "", 2, false, 1},
      {"empty sub past end", "abc", "", 4, false, -1},
      {"empty in empty", "", "", 1, false, -1},
      {"sub longer than text", "ab", "abc", 1, false, -1},
      {"needs bytes left after start", "abcab", "abc", 2, false, -1},
      {"ignore case", "aBc", "b", 1, true, 2},
      {"case sensitive", "aBc", "b", 1, false, -1},
      {"ignore case whole run", "xHTTP://", "http://", 1, true, 2},
      {"full-width letters do not fold", "\xA3\xC1", "\xA3\xE1", 1, true, -1},
      {"second byte folds with ignore case", "\x81\x41", "\x81\x61", 1, true, 1},
      {"match at second byte skipped",
       "\x81\x41"
       "A",
       "A", 1, false, 3},
      {"folded match at second byte skipped",
       "\x81\x61"
       "A",
       "a", 1, true, 3},
      {"only at second byte", "\x81\x41", "A", 1, false, -1},
      {"across two characters", "\xD6\xD0\xCE\xC4", "\xD0\xCE", 1, false, -1},
      {"whole second character", "\xD6\xD0\xCE\xC4", "\xCE\xC4", 1, false, 3},
      {"start inside character steps from there", "\xD6\xD0\xCE\xC4", "\xD0\xCE", 2, false, 2},
      {"start inside character shifts pairs", "\xD6\xD0\xCE\xC4", "\xCE\xC4", 2, false, -1},
      {"odd high run before candidate",
       "x\xB0\xB0\xB0"
       "A",
       "A", 1, false, -1},
      {"even high run before candidate",
       "x\xB0\xB0\xB0"
       "A",
       "A", 3, false, 5},
      {"later match at a boundary", "\xC0\xB0\x41\xB0\x41", "\xB0\x41", 1, false, 4},
      {"lone final lead byte found", "ab\xB0", "\xB0", 1, false, 3},
      {"lone final lead byte not extended", "ab\xB0", "\xB0\xA1", 1, false, -1},
      {"ends with lone lead byte", "ab\xB0", "b\xB0", 1, false, 2},
      {"zero bytes are ordinary", "a\0b"sv, "b", 1, false, 3},
      {"zero byte in sub", "a\0b"sv, "\0b"sv, 1, false, 2},
  };
  for (const FindRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FindText(row.text, row.sub, row.start, row.ignoreCase), row.expected);
    EXPECT_EQ(ref::FindText(row.text, row.sub, row.start, row.ignoreCase), row.expected);
  }
}

// A long periodic needle that matches at every second byte of a run of
// double-byte characters: every hit is inside a character, and the search
// must still find the one real match after them. The second fixture has
// letters as second bytes, so that the case-folding search is exercised too.
TEST(FindTextTest, ManyMatchesInsideCharacters) {
  struct Fixture {
    const char* name;
    std::string_view pair;  // lead byte, second byte
    bool ignoreCase;
  };
  const Fixture fixtures[] = {
      {"high second bytes", "\xC0\xB0", false},
      {"high second bytes ignoring case", "\xC0\xB0", true},
      {"letter second bytes ignoring case",
       "\xC0"
       "a",
       true},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    std::string needle;
    for (int k = 0; k < 40; ++k) needle += std::string{f.pair[1], f.pair[0]};
    needle += f.pair[1];
    std::string text;
    for (int k = 0; k < 20000; ++k) text += f.pair;
    const int realMatch = static_cast<int>(text.size()) + 2;
    text += "x" + needle;
    EXPECT_EQ(FindText(text, needle, 1, f.ignoreCase), realMatch);
    EXPECT_EQ(FindText(text, needle, 2, f.ignoreCase), 2);
    EXPECT_EQ(FindText(text, needle, 3, f.ignoreCase), realMatch);
    EXPECT_EQ(ReplaceSubtext(text, needle, "!", 1, std::nullopt, !f.ignoreCase),
              text.substr(0, static_cast<std::size_t>(realMatch) - 1) + "!");
  }
  // Folding: an upper-case needle finds the lower-case text.
  std::string text;
  std::string needle;
  std::string lowerNeedle;
  for (int k = 0; k < 20000; ++k)
    text +=
        "\xC0"
        "a";
  for (int k = 0; k < 40; ++k) {
    needle += "A\xC0";
    lowerNeedle += "a\xC0";
  }
  needle += "A";
  lowerNeedle += "a";
  text += "x" + lowerNeedle;
  EXPECT_EQ(FindText(text, needle, 1, true), 40002);
  EXPECT_EQ(FindText(text, needle, 1, false), -1);
}

// Random texts over a small alphabet of ASCII letters and GBK lead and second
// bytes, so that matches straddle character boundaries often.
std::string RandomGbkish(std::mt19937& rng, std::size_t maxLength) {
  static constexpr char kAlphabet[] = {'a', 'A', 'b', '\x41', '\x61', '\x81', '\xB0', '\xA1', ' '};
  std::uniform_int_distribution<std::size_t> length(0, maxLength);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 1);
  std::string s(length(rng), ' ');
  for (char& c : s) c = kAlphabet[pick(rng)];
  return s;
}

TEST(FindTextTest, AgreesWithReferenceOnRandomTexts) {
  std::mt19937 rng(20261211);
  std::uniform_int_distribution<int> startPick(-2, 40);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomGbkish(rng, 40);
    const std::string sub = RandomGbkish(rng, 4);
    const int start = startPick(rng);
    const bool ignoreCase = (round & 1) != 0;
    ASSERT_EQ(FindText(text, sub, start, ignoreCase), ref::FindText(text, sub, start, ignoreCase))
        << "round " << round;
  }
}

struct ReplaceRow {
  const char* name;
  std::string_view text, sub, replacement;
  int start;
  std::optional<int> count;
  bool caseSensitive;
  std::string_view expected;
};

TEST(ReplaceSubtextTest, Table) {
  const std::nullopt_t all = std::nullopt;
  const ReplaceRow rows[] = {
      {"left to right without overlap", "aaa", "aa", "b", 1, all, true, "ba"},
      {"replacement not rescanned", "aaaa", "aa", "a", 1, all, true, "aa"},
      {"growing replacement", "ab", "a", "aa", 1, all, true, "aab"},
      {"count one", "abab", "ab", "x", 1, 1, true, "xab"},
      {"count above occurrences", "abab", "ab", "x", 1, 5, true, "xx"},
      {"count zero changes nothing", "abab", "ab", "x", 1, 0, true, "abab"},
      {"negative count changes nothing", "abab", "ab", "x", 1, -1, true, "abab"},
      {"deletes without replacement", "a\r\nb", "\r\n", "", 1, all, true, "ab"},
      {"empty sub", "abc", "", "x", 1, all, true, "abc"},
      {"empty text", "", "a", "x", 1, all, true, ""},
      {"start skips earlier bytes", "abab", "ab", "x", 3, all, true, "abx"},
      {"start past end", "abab", "ab", "x", 5, all, true, "abab"},
      {"INT_MIN start", "abab", "ab", "x", INT_MIN, all, true, "xx"},
      {"INT_MAX start", "abab", "ab", "x", INT_MAX, all, true, "abab"},
      {"case folding", "ABab", "ab", "x", 1, all, false, "xx"},
      {"case sensitive", "ABab", "ab", "x", 1, all, true, "ABx"},
      {"not across characters", "\xD6\xD0\xCE\xC4", "\xD0\xCE", "x", 1, all, true,
       "\xD6\xD0\xCE\xC4"},
      {"not at second byte",
       "\x81\x41"
       "A",
       "A", "x", 1, all, true, "\x81\x41x"},
      {"restarts at match end", "\xB0\xA1\xA1", "\xB0", "", 1, all, true, "\xA1\xA1"},
      {"pairs after match", "\xB0\xA1\xA1", "\xA1", "x", 1, all, true, "\xB0\xA1x"},
      {"lone final lead byte", "a\xB0", "\xB0", "x", 1, all, true, "ax"},
      {"lone final lead byte kept", "a\xB0", "b", "x", 1, all, true, "a\xB0"},
  };
  for (const ReplaceRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(
        ReplaceSubtext(row.text, row.sub, row.replacement, row.start, row.count, row.caseSensitive),
        row.expected);
    EXPECT_EQ(ref::ReplaceSubtext(row.text, row.sub, row.replacement, row.start, row.count,
                                  row.caseSensitive),
              row.expected);
  }
  // Left-out arguments: no replacement, from the first byte, every occurrence.
  EXPECT_EQ(ReplaceSubtext("a-b-c", "-"), "abc");
}

TEST(ReplaceSubtextTest, AgreesWithReferenceOnRandomTexts) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> startPick(-1, 30);
  std::uniform_int_distribution<int> countPick(-1, 4);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomGbkish(rng, 30);
    const std::string sub = RandomGbkish(rng, 3);
    const std::string replacement = RandomGbkish(rng, 3);
    const int start = startPick(rng);
    const int c = countPick(rng);
    const std::optional<int> count = c == 4 ? std::nullopt : std::optional<int>(c);
    const bool caseSensitive = (round & 1) != 0;
    ASSERT_EQ(ReplaceSubtext(text, sub, replacement, start, count, caseSensitive),
              ref::ReplaceSubtext(text, sub, replacement, start, count, caseSensitive))
        << "round " << round;
  }
}

// The search scans 16 to 64 candidate starts at a time and decides character
// starts by looking back over runs of high bytes. A needle (or a case variant
// of it) at every offset of such a block, after a run of high bytes of every
// length, in a long plain run, is found exactly where the stepping rule says.
TEST(FindTextTest, AgreesWithReferenceAtEveryBlockOffset) {
  const std::string_view needles[] = {"ab", "a-b", "Zq", "\xB0\x41", "\xA1\xA1", "q"};
  for (const std::string_view needle : needles) {
    std::string variant(needle);
    for (char& c : variant) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    for (int highRun = 0; highRun <= 33; highRun += (highRun < 4 ? 1 : 3)) {
      for (std::size_t at = 0; at < 80; ++at) {
        for (const std::string& placed : {std::string(needle), variant}) {
          std::string text(300, 'x');
          const std::size_t runStart = 40 + at - std::min<std::size_t>(40 + at, highRun);
          for (std::size_t k = runStart; k < 40 + at; ++k) text[k] = '\xC4';
          text.replace(40 + at, placed.size(), placed);
          SCOPED_TRACE(testing::Message()
                       << "needle " << needle.size() << " bytes, run " << highRun << ", at " << at);
          for (const int start : {1, 2, 30, 41}) {
            for (const bool ignoreCase : {false, true}) {
              ASSERT_EQ(FindText(text, needle, start, ignoreCase),
                        ref::FindText(text, needle, start, ignoreCase));
            }
          }
          for (const bool caseSensitive : {false, true}) {
            ASSERT_EQ(ReplaceSubtext(text, needle, "<>", 1, std::nullopt, caseSensitive),
                      ref::ReplaceSubtext(text, needle, "<>", 1, std::nullopt, caseSensitive));
          }
        }
      }
    }
  }
}

// Long texts take the paths the short ones do not: the scanned bytes chosen
// from a sample, replacing piece by piece (with pieces ending inside
// double-byte characters), and sizing a growing result from the matches
// ahead, also when they are rare at first and dense later.
TEST(ReplaceSubtextTest, AgreesWithReferenceOnLongTexts) {
  std::mt19937 rng(99);
  const std::string_view needles[] = {"\"time\":\"2099-", "ab", "\xC4\xE3", "Q"};
  for (int round = 0; round < 12; ++round) {
    const std::string_view needle = needles[round % 4];
    std::string text;
    const std::size_t size = 200000 + 150000 * static_cast<std::size_t>(round % 3);
    while (text.size() < size) {
      const int kind = static_cast<int>(rng() % 8);
      if (kind < 4) {
        text.append(1 + rng() % 3000, "xyz \"-9:"[rng() % 8]);
      } else if (kind < 6) {
        text.append(1 + rng() % 41, static_cast<char>(0xB0 + rng() % 0x40));
      } else if (kind == 6 || text.size() > size / 2) {
        std::string placed(needle);
        if (rng() & 1U)
          for (char& c : placed) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        text += placed;
      } else {
        text += "\xA1\xA1";
      }
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    for (const bool caseSensitive : {true, false}) {
      for (const std::string_view replacement : {"", "#", "<longer replacement>"}) {
        for (const std::optional<int> count : {std::optional<int>{}, std::optional<int>{7}}) {
          ASSERT_EQ(ReplaceSubtext(text, needle, replacement, 3, count, caseSensitive),
                    ref::ReplaceSubtext(text, needle, replacement, 3, count, caseSensitive));
        }
      }
      ASSERT_EQ(FindText(text, needle, 5000, !caseSensitive),
                ref::FindText(text, needle, 5000, !caseSensitive));
    }
    ASSERT_EQ(ReplaceSubbytes(text, needle, "<longer replacement>"),
              ref::ReplaceSubbytes(text, needle, "<longer replacement>", 1, std::nullopt));
  }
}

// A long run of characters whose second and next first bytes spell the
// needle: it occurs at every second byte and at no character start, across
// the pieces a long text is searched in, whatever the run's alignment.
TEST(ReplaceSubtextTest, NoMatchInsideCharactersAcrossPieces) {
  for (std::size_t prefix = 0; prefix < 4; ++prefix) {
    std::string text(prefix, 'x');
    text += '\xB0';
    for (int k = 0; k < 40000; ++k) text += "\xC4\xE3";
    text += "z";
    SCOPED_TRACE(testing::Message() << "prefix " << prefix);
    EXPECT_EQ(ReplaceSubtext(text, "\xC4\xE3", "!"), text);
    EXPECT_EQ(FindText(text, "\xC4\xE3"), -1);
    EXPECT_EQ(FindText(text, "\xC4\xE3z", 1, true), -1);
    EXPECT_EQ(ReplaceSubbytes(text, "\xC4\xE3", "!", 1, 1),
              text.substr(0, prefix + 1) + "!" + text.substr(prefix + 3));
  }
}

TEST(ReplaceSubbytesTest, Table) {
  const std::nullopt_t all = std::nullopt;
  struct Row {
    const char* name;
    std::string_view bytes, run, replacement;
    int start;
    std::optional<int> count;
    std::string_view expected;
  };
  const Row rows[] = {
      {"first carriage return", "\r\n\r", "\r", "", 1, 1, "\n\r"},
      {"every occurrence", "\r\n\r", "\r", "", 1, all, "\n"},
      {"zero bytes", "a\0b\0"sv, "\0"sv, "-", 1, all, "a-b-"},
      {"every offset is a candidate", "\xB0\xA1\xA1", "\xA1\xA1", "x", 1, all, "\xB0x"},
      {"no overlap", "aaaa", "aa", "a", 1, all, "aa"},
      {"start", "abab", "ab", "x", 2, all, "abx"},
      {"start past end", "ab", "b", "x", 3, all, "ab"},
      {"count zero", "ab", "b", "x", 1, 0, "ab"},
      {"negative count", "ab", "b", "x", 1, -3, "ab"},
      {"empty run", "ab", "", "x", 1, all, "ab"},
      {"empty bytes", "", "a", "x", 1, all, ""},
      {"run at the very end", "xyz", "yz", "!", 1, all, "x!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReplaceSubbytes(row.bytes, row.run, row.replacement, row.start, row.count),
              row.expected);
  }
}

}  // namespace
}  // namespace pellora
