// Fuzzes the text and byte-string operations with their optional arguments.
// FindText, ReplaceSubtext, ReplaceSubbytes, TrimBoth, ToLower and the cutting
// operations are checked against the naive references in reference_ops.h; the
// rest are checked for the properties their contracts state.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "support/reference_ops.h"
#include "values/text_ops.h"
#include "values/value_types.h"

namespace {

using namespace pellora;

// Positions and counts: mostly near the text, sometimes at the 32-bit edges.
int PickPosition(FuzzedDataProvider& in, size_t textLength) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
      return INT32_MIN;
    case 1:
      return INT32_MAX;
    case 2:
      return in.ConsumeIntegral<int>();
    default: {
      const int limit = static_cast<int>(std::min<size_t>(textLength, 1 << 20)) + 3;
      return in.ConsumeIntegralInRange<int>(-3, limit);
    }
  }
}

std::optional<int> PickOptionalPosition(FuzzedDataProvider& in, size_t textLength) {
  if (in.ConsumeBool()) return std::nullopt;
  return PickPosition(in, textLength);
}

bool OnlyNumberCharacters(const std::string& s) {
  for (unsigned char c : s) {
    if (!std::strchr(" \t\n\v\f\r+-.0123456789eE", c) || c == 0) return false;
  }
  return true;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Builds a long text from three-byte tokens, so that the search and trim
// reach their block-wise paths: long runs of one byte (up to 16 KB), the
// subtext with some letters' case flipped, and double-byte characters, which
// end runs at any offset of a block. At most 512 KB.
std::string ExpandTokens(FuzzedDataProvider& in, const std::string& sub) {
  std::string text;
  while (in.remaining_bytes() >= 3 && text.size() < (512u << 10)) {
    const auto kind = in.ConsumeIntegral<uint8_t>();
    const auto a = in.ConsumeIntegral<uint8_t>();
    const auto b = in.ConsumeIntegral<uint8_t>();
    switch (kind % 4) {
      case 0:
        text.append(1u + b, static_cast<char>(a));
        break;
      case 1:
        text.append((1u + b) * 64u, static_cast<char>(a));
        break;
      case 2: {
        std::string placed = sub;
        for (size_t k = 0; k < placed.size(); ++k) {
          const char c = placed[k];
          const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
          if (letter && ((a >> (k % 8)) & 1U)) placed[k] = static_cast<char>(c ^ 0x20);
        }
        for (unsigned r = 0; r <= b % 4; ++r) text += placed;
        break;
      }
      default:
        text += static_cast<char>(a | 0x80);
        text += static_cast<char>(b);
        break;
    }
  }
  return text;
}

// What one run gives the operation under test besides its text.
struct Arguments {
  bool flag;
  std::string sub;
  std::string replacement;
  std::optional<int> start;
  std::optional<int> count;
  int n;
};

// FindText, start given or left out, both case modes.
void CheckFindText(const Arguments& a, const std::string& text) {
  const int got = a.start ? FindText(text, a.sub, *a.start, a.flag) : FindText(text, a.sub);
  const int want = ref::FindText(text, a.sub, a.start.value_or(1), a.start ? a.flag : false);
  FUZZ_CHECK(got == want, "FindText differs from the reference");
}

// ReplaceSubtext with every optional argument.
void CheckReplaceSubtext(const Arguments& a, const std::string& text) {
  const int s = a.start.value_or(1);
  const Text got = ReplaceSubtext(text, a.sub, a.replacement, s, a.count, a.flag);
  const Text want = ref::ReplaceSubtext(text, a.sub, a.replacement, s, a.count, a.flag);
  FUZZ_CHECK(got == want, "ReplaceSubtext differs from the reference");
  if (!a.count && !a.start) {
    FUZZ_CHECK(ReplaceSubtext(text, a.sub) == ref::ReplaceSubtext(text, a.sub, "", 1, {}, true),
               "ReplaceSubtext with defaults differs from the reference");
  }
}

void CheckTrimBoth(const Arguments&, const std::string& text) {
  FUZZ_CHECK(TrimBoth(text) == ref::TrimBoth(text), "TrimBoth differs from the reference");
}

void CheckToLower(const Arguments&, const std::string& text) {
  FUZZ_CHECK(ToLower(text) == ref::ToLower(text), "ToLower differs from the reference");
}

// The byte cutters and the lengths.
void CheckCutters(const Arguments& a, const std::string& text) {
  FUZZ_CHECK(TextLeft(text, a.n) == ref::Left(text, a.n), "TextLeft");
  FUZZ_CHECK(TextRight(text, a.n) == ref::Right(text, a.n), "TextRight");
  FUZZ_CHECK(BytesLeft(text, a.n) == ref::Left(text, a.n), "BytesLeft");
  const int s = a.start.value_or(1);
  FUZZ_CHECK(TextMid(text, s, a.n) == ref::Mid(text, s, a.n), "TextMid");
  FUZZ_CHECK(TextLength(text) == static_cast<int>(text.size()), "TextLength");
  FUZZ_CHECK(BytesLength(text) == static_cast<int>(text.size()), "BytesLength");
}

void CheckReplaceTextAt(const Arguments& a, const std::string& text) {
  const int s = a.start.value_or(1);
  const Text got =
      a.flag ? ReplaceTextAt(text, s, a.n, a.replacement) : ReplaceTextAt(text, s, a.n);
  const Text want = ref::ReplaceTextAt(text, s, a.n, a.flag ? a.replacement : std::string());
  FUZZ_CHECK(got == want, "ReplaceTextAt differs from the reference");
}

// ReplaceSubbytes with every optional argument.
void CheckReplaceSubbytes(const Arguments& a, const std::string& text) {
  const int s = a.start.value_or(1);
  const ByteString got = ReplaceSubbytes(text, a.sub, a.replacement, s, a.count);
  const ByteString want = ref::ReplaceSubbytes(text, a.sub, a.replacement, s, a.count);
  FUZZ_CHECK(got == want, "ReplaceSubbytes differs from the reference");
}

// CompareText: reflexive, antisymmetric, exact when case-sensitive.
void CheckCompareText(const Arguments& a, const std::string& text) {
  FUZZ_CHECK(CompareText(text, text, a.flag) == 0, "CompareText(a, a) != 0");
  const int ab = CompareText(text, a.sub, a.flag);
  const int ba = CompareText(a.sub, text, a.flag);
  FUZZ_CHECK(Sign(ab) == -Sign(ba), "CompareText is not antisymmetric");
  const bool noZero = text.find('\0') == std::string::npos && a.sub.find('\0') == std::string::npos;
  if (a.flag && noZero) {
    FUZZ_CHECK((ab == 0) == (text == a.sub), "case-sensitive CompareText is not exact");
  }
  if (!a.flag) {
    FUZZ_CHECK(CompareText(text, ToLower(text), false) == 0 || text.find('\0') != std::string::npos,
               "CompareText without case differs on ASCII case alone");
  }
}

// The text's bytes read as a double, 0 when it is too short.
double RealFrom(const std::string& text) {
  double real = 0;
  if (text.size() >= sizeof real) std::memcpy(&real, text.data(), sizeof real);
  return real;
}

// ToText of each kind.
void CheckToText(const Arguments& a, const std::string& text) {
  FUZZ_CHECK(ToText(std::string_view(text)) == text.substr(0, text.find('\0')),
             "ToText(bytes) does not stop at the first zero byte");
  FUZZ_CHECK(ToText(a.n) == std::to_string(a.n), "ToText(int)");
  const double real = RealFrom(text);
  const Text shown = ToText(real);  // any bit pattern, infinities and NaNs included
  if (std::isfinite(real)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.13g", real);
    FUZZ_CHECK(shown == buf, "ToText(double) is not %.13g");
  }
  FUZZ_CHECK(ToText(a.flag) == (a.flag ? "\xD5\xE6" : "\xBC\xD9"), "ToText(bool)");
}

// ToNumber never crashes and agrees with atof on plain number text.
void CheckToNumber(const Arguments&, const std::string& text) {
  const double v = ToNumber(text);
  if (OnlyNumberCharacters(text)) {
    const double want = std::atof(text.c_str());
    const bool same = (v == want) || std::fabs(v - want) <= 1e-9 * std::fabs(want);
    FUZZ_CHECK(same, "ToNumber differs from atof on plain number text");
  }
}

// BlankText and BlankBytes, with a bounded size.
void CheckBlanks(const Arguments& a, const std::string&) {
  const int k = a.n % 70000;
  const Text blanks = BlankText(k);
  const ByteString zeros = BlankBytes(k);
  FUZZ_CHECK(blanks.size() == static_cast<size_t>(std::max(k, 0)) &&
                 blanks.find_first_not_of(' ') == std::string::npos,
             "BlankText");
  FUZZ_CHECK(zeros.size() == static_cast<size_t>(std::max(k, 0)) &&
                 zeros.find_first_not_of('\0') == std::string::npos,
             "BlankBytes");
}

// Joining and ordering.
void CheckJoining(const Arguments& a, const std::string& text) {
  FUZZ_CHECK(ConcatText({text, a.sub, a.replacement}) == text + a.sub + a.replacement,
             "ConcatText");
  FUZZ_CHECK(ConcatBytes({text, a.sub}) == text + a.sub, "ConcatBytes");
  FUZZ_CHECK(ToBytes(text) == text, "ToBytes");
  FUZZ_CHECK(TextOrder(text, a.sub) == ref::Order(text, a.sub), "TextOrder");
}

// TruncateToWhole on any bit pattern.
void CheckTruncateToWhole(const Arguments&, const std::string& text) {
  const double real = RealFrom(text);
  FUZZ_CHECK(TruncateToWhole(real) == ref::Truncate(real), "TruncateToWhole");
}

// ResizeArray keeps the leading elements and pads with empty ones.
void CheckResizeArray(const Arguments& a, const std::string& text) {
  const int first = a.n % 40;
  const int second = a.count.value_or(3) % 40;
  ByteStringArray array(first);
  for (int k = 1; k <= ArrayCount(array); ++k) array[k] = std::to_string(k) + text;
  ResizeArray(array, second);
  FUZZ_CHECK(ArrayCount(array) == std::max(second, 0), "ResizeArray count");
  for (int k = 1; k <= ArrayCount(array); ++k) {
    const std::string want = k <= std::max(first, 0) ? std::to_string(k) + text : "";
    FUZZ_CHECK(array[k] == want, "ResizeArray element");
  }
}

// Long built texts: search, replace and trim against the references.
void CheckLongText(const Arguments& a, const std::string& text) {
  const int s = a.start.value_or(1);
  for (const bool ignoreCase : {false, true}) {
    FUZZ_CHECK(FindText(text, a.sub, s, ignoreCase) == ref::FindText(text, a.sub, s, ignoreCase),
               "FindText differs from the reference on a long text");
    FUZZ_CHECK(ReplaceSubtext(text, a.sub, a.replacement, s, a.count, !ignoreCase) ==
                   ref::ReplaceSubtext(text, a.sub, a.replacement, s, a.count, !ignoreCase),
               "ReplaceSubtext differs from the reference on a long text");
  }
  FUZZ_CHECK(ReplaceSubbytes(text, a.sub, a.replacement, s, a.count) ==
                 ref::ReplaceSubbytes(text, a.sub, a.replacement, s, a.count),
             "ReplaceSubbytes differs from the reference on a long text");
  FUZZ_CHECK(TrimBoth(text) == ref::TrimBoth(text), "TrimBoth differs on a long text");
}

// The checks by the number the input picks; the last one gets a long text
// built from tokens, the others the rest of the input as it stands.
constexpr void (*kChecks[])(const Arguments&, const std::string&) = {
    CheckFindText,        CheckReplaceSubtext, CheckTrimBoth,        CheckToLower,
    CheckCutters,         CheckReplaceTextAt,  CheckReplaceSubbytes, CheckCompareText,
    CheckToText,          CheckToNumber,       CheckBlanks,          CheckJoining,
    CheckTruncateToWhole, CheckResizeArray,    CheckLongText};
constexpr int kLongTextCheck = static_cast<int>(std::size(kChecks)) - 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int check = in.ConsumeIntegralInRange<int>(0, kLongTextCheck);
  Arguments a;
  a.flag = in.ConsumeBool();
  a.sub = in.ConsumeRandomLengthString(16);
  a.replacement = in.ConsumeRandomLengthString(16);
  a.start = PickOptionalPosition(in, 64);
  a.count = PickOptionalPosition(in, 8);
  a.n = PickPosition(in, 64);
  const std::string text =
      check == kLongTextCheck ? ExpandTokens(in, a.sub) : in.ConsumeRemainingBytesAsString();
  kChecks[check](a, text);
  return 0;
}
