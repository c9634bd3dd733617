#include "lookup/markers/unescape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "support/hex.h"
#include "support/system_codepage.h"
#include "values/text_ops.h"

namespace pellora {
namespace {

using namespace std::string_literals;

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

using testing::Hex;

void ExpectCases(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    EXPECT_EQ(Hex(UnescapeText(c->input)), Hex(c->expected)) << c->name;
  }
}

// 中 文 张 三 in code page 936.
const std::string kZhong = "\xD6\xD0";
const std::string kWen = "\xCE\xC4";

TEST(UnescapeText, DecodesJsonEscapes) {
  const Case cases[] = {
      {"empty", "", ""},
      {"plain-text-unchanged", "abc " + kZhong + kWen + " {}[]:,\"",
       "abc " + kZhong + kWen + " {}[]:,\""},
      {"unicode-escapes", "\\u4e2d\\u6587", kZhong + kWen},
      {"capital-hex-digits", "\\u4E2D", kZhong},
      {"euro-is-one-byte", "\\u20ac", "\x80"},
      {"json-quote-backslash-slash", "\\\"a\\\\b\\/c", "\"a\\b/c"},
      {"control-escapes", "\\b\\t\\n\\v\\f\\r", "\b\t\n\v\f\r"},
      {"escaped-backslash-before-u", "\\\\u4e2d", kZhong},
      {"capital-u-is-no-escape", "\\U0041", "U0041"},
      {"hex-escape", "\\x41\\x7a", "Az"},
      {"hex-escape-feeds-unescape", "\\x25u4e2d", kZhong},
      {"reply",
       "{\"code\":0,\"data\":{\"name\":\"\\u5f20\\u4e09\",\"bal\":\"12.50\",\"tips\":null},"
       "\"time\":\"2024-01-01\"}",
       "{\"code\":0,\"data\":{\"name\":\"\xD5\xC5\xC8\xFD\",\"bal\":\"12.50\",\"tips\":null},"
       "\"time\":\"2024-01-01\"}"},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

TEST(UnescapeText, ReadsOctalAndOtherEscapes) {
  const Case cases[] = {
      {"three-digits", "\\101\\060", "A0"}, {"four-takes-two-digits", "\\400", " 0"},
      {"seven-seven-seven", "\\777", "?7"}, {"at-most-three-digits", "\\1011", "A1"},
      {"eight-and-nine", "\\8\\9", "89"},   {"any-other-character", "\\q\\'\\%41", "q'A"},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

TEST(UnescapeText, KeepsMalformedEscapes) {
  const Case cases[] = {
      {"hex-one-digit", "\\x4", "\\x4"},  {"hex-not-hex", "\\xZ1", "\\xZ1"},
      {"hex-at-end", "\\x", "\\x"},       {"hex-then-escape", "\\x\\x41", "\\xA"},
      {"unicode-short", "\\u12", "%u12"}, {"unicode-not-hex", "\\u12g4", "%u12g4"},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

TEST(UnescapeText, UnescapesPercentForms) {
  const Case cases[] = {
      {"two-hex", "%41%2F%2f", "A//"},
      {"four-hex", "%u4e2d%u6587", kZhong + kWen},
      {"high-code", "%A3", "\xA1\xEA"},  // U+00A3, written as its best fit
      {"high-codes-in-936", "%A4%A7", "\xA1\xE8\xA1\xEC"},
      {"no-form-no-best-fit", "%80%AC", "??"},
      {"not-hex", "%zz", "%zz"},
      {"trailing-percent", "100%", "100%"},
      {"one-digit-at-end", "%4", "%4"},
      {"short-u", "%u12", "%u12"},
      {"capital-u-is-not-unicode", "%U4e2d", "%U4e2d"},
      {"percent-before-escape", "%%41", "%A"},
      {"percent-u-then-two-hex", "%u%41", "%uA"},
      {"decoded-percent-is-not-rescanned", "%2541", "%41"},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

TEST(UnescapeText, RoundTripsPlaceholdersAndLineBreaks) {
  const Case cases[] = {
      {"apostrophe", "it's", "it's"},
      {"escaped-apostrophe", "\\'", "'"},
      {"right-quote-in-input",
       "a\xA1\xAF"
       "b",
       "a'b"},
      {"right-quote-escape", "\\u2019", "'"},
      {"crlf-kept", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"placeholder-in-input", "a{$}b", "a\r\nb"},
      {"placeholder-from-escapes", "{\\x24}", "\r\n"},
      {"placeholder-split-by-brace", "{{$}", "{\r\n"},
      {"partial-placeholder-at-end", "a{$", "a{$"},
      {"escaped-crlf", "\\\r\n", "\r\n"},
      {"leading-lone-cr-dropped", "\rabc", "abc"},
      {"leading-cr-before-crlf", "\r\r\nx", "\r\nx"},
      {"only-a-cr", "\r", ""},
      // A lone line break comes back unchanged and the rest is still decoded.
      {"lone-lf", "\\u4e2d\nb", kZhong + "\nb"},
      {"reply-ending-in-lf", "{\"n\":\"\\u4e2d\"}\n", "{\"n\":\"" + kZhong + "\"}\n"},
      {"lone-cr-inside", "a\rb\\u4e2d", "a\rb" + kZhong},
      {"backslash-before-lf", "a\\\nb", "a\\\nb"},
      // A trailing unpaired backslash stays; paired ones decode.
      {"one-trailing-backslash", "\\u4e2d\\", kZhong + "\\"},
      {"three-trailing-backslashes", "ab\\\\\\", "ab\\\\"},
      {"two-trailing-backslashes", "ab\\\\", "ab\\"},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

TEST(UnescapeText, WorksOnWholeCharacters) {
  // 0x81 0x5C has a backslash as its second byte, 0x81 0x75 a "u".
  const Case cases[] = {
      {"second-byte-backslash-before-u", "\x81\x5Cu4e2d", "\x81\x5Cu4e2d"},
      {"second-byte-backslash-before-n", "\x81\x5Cn", "\x81\x5Cn"},
      {"second-byte-backslash-at-end", "a\x81\x5C", "a\x81\x5C"},
      {"escaped-double-byte-char",
       "\\\x81\x75"
       "4e2d",
       "\x81\x75"
       "4e2d"},
      {"second-byte-percent-free", "\x81\x75%41",
       "\x81\x75"
       "A"},
      {"invalid-lead-then-apostrophe", "\x81'", "?'"},
      {"invalid-lead-at-end", "a\xD6", "a?"},
      {"lead-then-backslash-escape",
       "\xD6\x5C"
       "u",
       "\xD6\x5C"
       "u"},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

// The result is text, so a decoded zero character ends it; so does a zero
// byte in the input, which ends the input.
TEST(UnescapeText, ZeroCharacterEndsTheText) {
  const Case cases[] = {
      {"octal", "a\\0b", "a"},
      {"octal-three-digits", "a\\000b", "a"},
      {"octal-before-eight", "\\08", ""},
      {"hex", "a\\x00b", "a"},
      {"unicode", "x\\u0000y", "x"},
      {"escaped-backslash-before-unicode", "x\\\\u0000y", "x"},
      {"percent", "a%00b", "a"},
      {"percent-u", "a%u0000b", "a"},
      {"at-start", "\\u0000" + kZhong, ""},
      {"after-chinese", kZhong + "\\0" + kWen, kZhong},
      {"later-escapes-ignored", "a\\0\\u4e2d%41{$}\\", "a"},
      {"first-of-several", "a\\0b\\0c", "a"},
      {"after-crlf", "a\r\n\\0b", "a\r\n"},
      {"after-apostrophe", "'\\0'", "'"},
      {"after-percent", "%\\0", "%"},
      {"after-percent-digit", "%4\\x001", "%4"},
      {"inside-placeholder", "{$\\0}", "{$"},
      {"after-brace", "{\\0$}", "{"},
      {"after-high-surrogate", "\\ud83d\\0", "?"},
      {"input-zero-byte", "a\0b"s, "a"},
      {"input-zero-byte-after-escape", "\\u4e2d\0\\u6587"s, kZhong},
      {"input-zero-byte-after-lead", "\xD6\0\xD0"s, "?"},
      {"input-zero-byte-after-backslash", "a\\\0n"s, "a\\"},
      {"input-zero-byte-first", "\0abc"s, ""},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

// A character that code page 936 lacks is written as its best fit where the
// code page has one, as the platform's converter writes it.
TEST(UnescapeText, CharactersWithout936FormTakeTheirBestFit) {
  const Case cases[] = {
      {"cent-pound-yen", "\\u00a2\\u00a3\\u00a5", "\xA1\xE9\xA1\xEA\xA3\xA4"},
      {"superscript-two", "m\\u00b2", "m2"},
      {"soft-hyphen", "a\\u00adb", "a-b"},
      {"compatibility-ideograph", "\\uf900", "\xD8\x4D"},
      {"percent-form", "%B2%u00C0", "2\xA8\xA4"},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

TEST(UnescapeText, CharactersWithout936FormBecomeQuestionMarks) {
  const Case cases[] = {
      {"thai", "\\u0e01", "?"},
      {"invisible", "a\\u200b\\ufeffb", "a??b"},
      {"surrogate-pair-is-one", "\\ud83d\\ude00!", "?!"},
      {"lone-high", "\\ud83dx", "?x"},
      {"lone-high-at-end", "\\ud83d", "?"},
      {"lone-low", "\\ude00", "?"},
      {"two-highs", "\\ud83d\\ud83d\\ude00", "??"},
      {"high-then-brace", "\\ud83d{$}", "?\r\n"},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

// A straightforward model of the decoding: whole-text replacements, the
// system's converter for the code page, and the script rules transcribed
// index by index.
class ReferenceModel {
 public:
  // Input and result are text: each ends at its first zero byte.
  std::string Decode(std::string_view text) const {
    Text t = ReplaceSubtext(ToText(text), "\r\n", "{$}");
    if (!t.empty() && t[0] == '\r') t.erase(0, 1);
    t = ReplaceSubtext(t, "\\u", "%u");
    t = ReplaceSubtext(t, "'", "\xA1\xAF");
    std::u16string value = Unescape(Literal(ToUtf16(t)));
    Text r = ToText(FromUtf16(value));
    r = ReplaceSubtext(r, "\xA1\xAF", "'");
    return ReplaceSubtext(r, "{$}", "\r\n");
  }

 private:
  static bool Hex(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  static int Val(char16_t c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
  static bool Oct(char16_t c) { return c >= '0' && c <= '7'; }

  // One character at a time, with the system's converter for each whole
  // character: a lead byte 0x81-0xFE takes a second byte in 0x40-0x7E or
  // 0x80-0xFE; anything without a meaning (a lead byte on its own, an
  // unassigned pair) becomes "?", and a second byte that cannot follow its
  // lead byte is read on its own.
  static std::u16string ToUtf16(std::string_view t) {
    std::u16string out;
    std::size_t i = 0;
    while (i < t.size()) {
      const auto lead = static_cast<unsigned char>(t[i]);
      std::size_t length = 1;
      if (lead >= 0x81 && lead <= 0xFE) {
        const auto trail = i + 1 < t.size() ? static_cast<unsigned char>(t[i + 1]) : 0;
        if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE)) {
          length = 2;
        } else {
          out += u'?';
          ++i;
          continue;
        }
      }
      const std::u16string one = testing::SystemToUtf16(936, t.substr(i, length));
      out += one.size() == 1 ? one : std::u16string(u"?");
      i += length;
    }
    return out;
  }

  static std::string FromUtf16(const std::u16string& u) { return testing::SystemFromUtf16(936, u); }

  static std::u16string Literal(const std::u16string& s) {
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
      if (s[i] != '\\') {
        out += s[i++];
        continue;
      }
      if (i + 1 == s.size()) {
        out += u'\\';
        break;
      }
      const char16_t e = s[i + 1];
      const std::u16string_view singles = u"btnvfr";
      if (singles.find(e) != std::u16string_view::npos) {
        out += u"\b\t\n\v\f\r"[singles.find(e)];
        i += 2;
      } else if (e == 'x') {
        if (i + 3 < s.size() && Hex(s[i + 2]) && Hex(s[i + 3])) {
          out += static_cast<char16_t>(Val(s[i + 2]) * 16 + Val(s[i + 3]));
          i += 4;
        } else {
          out += u"\\x";
          i += 2;
        }
      } else if (e == '\r' || e == '\n') {
        out += u'\\';
        i += 1;
      } else if (Oct(e)) {
        // ZeroToThree OctalDigit OctalDigit | FourToSeven OctalDigit | OctalDigit
        std::size_t j = i + 2;
        int v = e - '0';
        if (j < s.size() && Oct(s[j])) {
          v = v * 8 + (s[j++] - '0');
          if (e <= '3' && j < s.size() && Oct(s[j])) v = v * 8 + (s[j++] - '0');
        }
        out += static_cast<char16_t>(v);
        i = j;
      } else {
        out += e;
        i += 2;
      }
    }
    return out;
  }

  // The script function unescape, step by step.
  static std::u16string Unescape(const std::u16string& s) {
    std::u16string r;
    const std::size_t len = s.size();
    for (std::size_t k = 0; k < len; ++k) {
      char16_t c = s[k];
      if (c == '%') {
        if (k + 6 <= len && s[k + 1] == 'u' && Hex(s[k + 2]) && Hex(s[k + 3]) && Hex(s[k + 4]) &&
            Hex(s[k + 5])) {
          c = static_cast<char16_t>(Val(s[k + 2]) << 12 | Val(s[k + 3]) << 8 | Val(s[k + 4]) << 4 |
                                    Val(s[k + 5]));
          k += 5;
        } else if (k + 3 <= len && Hex(s[k + 1]) && Hex(s[k + 2])) {
          c = static_cast<char16_t>(Val(s[k + 1]) << 4 | Val(s[k + 2]));
          k += 2;
        }
      }
      r += c;
    }
    return r;
  }
};

TEST(UnescapeText, MatchesReferenceModelOnRandomTexts) {
  // Pieces that meet in every way that matters: escape starts, hex and octal
  // digits, placeholders, line breaks, and whole double-byte characters with
  // a backslash or a "u" as their second byte.
  const std::string pieces[] = {"\\",      "\\",       "\\",      "u",        "U",
                                "x",       "%",        "%",       "'",        "{",
                                "$",       "}",        "{$}",     "\r",       "\n",
                                "\r\n",    "0",        "1",       "3",        "4",
                                "7",       "8",        "a",       "F",        "e",
                                "2",       "d",        "z",       " ",        "b",
                                "n",       "\xA1\xAF", kZhong,    "\x81\x5C", "\x81\x75",
                                "\\ud83d", "\\ude00",  "\\u2019", "%u0027",   "\\x25",
                                "\\x7b",   "\\xad",    "\\xa3",   "%00",      std::string(1, '\0')};
  const ReferenceModel model;
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(pieces)) - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int round = 0; round < 30000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
    const std::string expected = model.Decode(text);
    ASSERT_EQ(Hex(UnescapeText(text)), Hex(expected)) << "input: " << Hex(text);
  }
}

// Plain runs of up to a few hundred bytes (so they cross 16-byte blocks), raw
// double-byte characters of every kind (valid, unassigned, best-fit forms,
// "’", a second byte of "\\" or "u"), stray bytes of 0x80 and above, and the
// characters that start something to decode, in any order and at any offset.
TEST(UnescapeText, MatchesReferenceModelOnLongMixedTexts) {
  const std::string starts[] = {"\\",    "\\u4e2d", "\\u2019", "\\ud83d",  "\\x25",  "\\x7b",
                                "\\'",   "\\\\",    "\\\\u",   "\\\r\n",   "\\\n",   "\\x",
                                "\\101", "\\q",     "%",       "%41",      "%u4e2d", "%u",
                                "%2",    "'",       "{",       "{$}",      "{$",     "$}",
                                "\r",    "\n",      "\r\n",    "\xA1\xAF", "\x80",   "\xFF"};
  ReferenceModel model;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> pickStart(0, static_cast<int>(std::size(starts)) - 1);
  std::uniform_int_distribution<int> plainLength(1, 300);
  std::uniform_int_distribution<int> ascii(0x20, 0x7E);
  std::uniform_int_distribution<int> high(0x80, 0xFF);
  std::uniform_int_distribution<int> trail(0x40, 0xFF);
  std::uniform_int_distribution<int> pieces(1, 30);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (int n = pieces(random); n > 0; --n) {
      const int k = kind(random);
      if (k <= 3) {  // plain ASCII, some of it letting a start slip in
        for (int m = plainLength(random); m > 0; --m) {
          const char c = static_cast<char>(ascii(random));
          text += c == '\\' || c == '%' || c == '{' ? 'a' : c;
        }
      } else if (k <= 5) {  // a run of double-byte characters
        for (int m = plainLength(random) / 8 + 1; m > 0; --m) {
          text += static_cast<char>(0x81 + high(random) % 0x7E);
          text += static_cast<char>(trail(random));
        }
      } else if (k == 6) {  // a byte of 0x80 and above on its own
        text += static_cast<char>(high(random));
      } else {
        text += starts[pickStart(random)];
      }
    }
    // The model replaces "’" and "{$}" in the result as text, which would
    // take the one-byte characters 0x80 and 0xFF for lead bytes: a blank
    // after them keeps it from pairing them with what follows.
    for (std::size_t at = 0; (at = text.find_first_of("\x80\xFF", at)) != std::string::npos; ++at) {
      text.insert(at + 1, 1, ' ');
    }
    const std::string expected = model.Decode(text);
    ASSERT_EQ(Hex(UnescapeText(text)), Hex(expected)) << "input: " << Hex(text);
  }
}

// Each start of something to decode, and each kind of double-byte
// character, at every offset of two 16-byte blocks, after and before plain
// text.
TEST(UnescapeText, DecodesAtEveryOffset) {
  const std::string starts[] = {
      "\\u4e2d", "\\\"", "\\", "%41", "%u4e2d", "%", "'", "{$}", "{", "{x", "\r\n", "\r", "\n",
      kZhong, "\x81\x5C", "\x81\x75", "\xA1\xAF", "\xA1\xEA", "\x80", "\xFF", "\x81", "\x81\x7F",
      "\xFE\xFE",
      // a "{" that another stage may still join to "{$}"
      "{\\x24}", "{%24}", "{\\u0024}", "{%u0024}", "{\\\\u0024}", "\\u007b$}", "{{$}", "{\r\n",
      "{'", "{\xA1\xAF", "{\x81\x5C", "{\\'"};
  ReferenceModel model;
  for (const std::string& start : starts) {
    for (int offset = 0; offset < 48; ++offset) {
      for (int after : {0, 1, 15, 16, 40}) {
        const std::string text = std::string(offset, 'a') + start + std::string(after, 'b');
        ASSERT_EQ(Hex(UnescapeText(text)), Hex(model.Decode(text))) << "input: " << Hex(text);
      }
    }
  }
}

}  // namespace
}  // namespace pellora
