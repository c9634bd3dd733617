#include "lookup/markers/unescape.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "codepage/gbk_table.h"
#include "values/internal/run_copy.h"

namespace pellora {
namespace {

// The decoding is four steps, each over the whole text before the next:
//  1. Preparation: CR LF becomes the placeholder "{$}", a CR that starts the
//     text without its LF is dropped, "\u" becomes "%u", "'" becomes "’".
//  2. The prepared text is read as the body of a single-quoted script string
//     literal: its escapes are replaced by what they stand for.
//  3. The literal's value goes through the script function `unescape`.
//  4. The result is written in code page 936, and "’" becomes "'" and "{$}"
//     CR LF again.
// The decoder does all four in one pass: step 1 is applied as each byte is
// read, and steps 3 and 4 are fed one UTF-16 unit at a time, each holding
// back only the few units it may still need ("%" and what may complete an
// escape; a part of "{$}" or a high surrogate). While nothing is held back,
// runs of bytes that all four steps leave as they are are copied whole.

constexpr char16_t kRightQuote = 0x2019;              // what "'" travels as
constexpr std::u16string_view kPlaceholder = u"{$}";  // what CR LF travels as

// -1 for a byte that is no hex digit, else its value.
constexpr std::array<int8_t, 256> kHexValue = [] {
  std::array<int8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[b] = b >= '0' && b <= '9'   ? static_cast<int8_t>(b - '0')
               : b >= 'a' && b <= 'f' ? static_cast<int8_t>(b - 'a' + 10)
               : b >= 'A' && b <= 'F' ? static_cast<int8_t>(b - 'A' + 10)
                                      : int8_t{-1};
  }
  return table;
}();

// What a backslash before the byte stands for in step 2: the one unit it
// stands for, or (negative) what further reading it takes.
enum EscapeKind : int32_t {
  kPercentU = -1,   // "\u", prepared as "%u": no escape at all
  kHex = -2,        // "\x" and two hex digits
  kOctal = -3,      // up to three octal digits
  kLineBreak = -4,  // a CR or LF
  kBackslash = -5,  // "\\", or "\%" when prepared from "\\u"
  kDoubleByte = -6  // a double-byte character stands for itself
};
constexpr std::array<int32_t, 256> kEscape = [] {
  std::array<int32_t, 256> table{};
  for (int b = 0; b < 0x80; ++b) table[b] = b;  // "\"", "\/", "\8", "\U", ...
  table['b'] = '\b';
  table['t'] = '\t';
  table['n'] = '\n';
  table['v'] = '\v';
  table['f'] = '\f';
  table['r'] = '\r';
  table['\''] = kRightQuote;
  table['u'] = kPercentU;
  table['x'] = kHex;
  for (int b = '0'; b <= '7'; ++b) table[b] = kOctal;
  table['\r'] = kLineBreak;
  table['\n'] = kLineBreak;
  table['\\'] = kBackslash;
  for (int b = 0x80; b < 0x100; ++b) table[b] = kDoubleByte;
  return table;
}();

// ASCII bytes that every step leaves as they are while nothing is held back:
// all but the backslash, "%" and "{". A CR comes back as itself, alone or
// before its LF (the pair travels as "{$}"); "'" travels as "’" and comes
// back. (A CR that starts the text is dropped before the decoding begins.)
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 0x80; ++b) table[b] = true;
  for (char c : {'\\', '%', '{'}) table[static_cast<unsigned char>(c)] = false;
  return table;
}();

// A "{" comes back as itself unless it may begin "{$}": unless "$" follows,
// or a backslash or "%" that may still give one.
constexpr bool BraceStays(unsigned char next) { return next != '$' && next != '\\' && next != '%'; }

// The stops of a plain run, for internal::CopyRun: a byte that is not plain.
// Block by block a "{" that stays a "{" goes on with the run; byte by byte it
// stops it, and CopyPlainRun looks at it.
struct PlainRun {
  static constexpr std::size_t kLookAhead = 1;
  static bool Byte(const unsigned char* in, std::size_t, std::size_t i) {
    return !kPlainByte[in[i]];
  }
#if defined(__SSE2__)
  static unsigned Block(const unsigned char* at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i percent = _mm_set1_epi8('%');
    const __m128i escapes =
        _mm_or_si128(_mm_cmpeq_epi8(block, backslash), _mm_cmpeq_epi8(block, percent));
    const __m128i braces = _mm_and_si128(
        _mm_cmpeq_epi8(block, _mm_set1_epi8('{')),
        _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('$')), _mm_cmpeq_epi8(next, backslash)),
            _mm_cmpeq_epi8(next, percent)));
    // A byte of 0x80 and above has its sign bit set.
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(escapes, braces), block)));
  }
#endif
};

constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// What step 4 writes for each unit, and which double-byte characters pass
// all four steps unchanged; built once from the code page's table.
class OutputTables {
 public:
  // The code of a unit that step 4 does not simply write in 936: "{" (which
  // may begin "{$}"), "’" (written as "'"), a high surrogate (which takes its
  // low half with it) and U+0000 (which ends the text).
  static constexpr uint16_t kHeldBack = 0xFFFF;

  // Never destroyed, as everything detached threads read (values/detached_thread.h).
  static const OutputTables& Get() {
    static const OutputTables* const tables = new OutputTables(GbkTable::Get());
    return *tables;
  }

  // The 936 bytes of `unit` packed as GbkTable::Encode packs them, or
  // kHeldBack.
  uint16_t Code(char16_t unit) const { return code_[unit]; }

  // Whether the two bytes are a character that step 4 writes back as the
  // same two bytes, so that it may be copied as it stands.
  bool Keeps(unsigned char lead, unsigned char trail) const {
    const unsigned pair = static_cast<unsigned>(lead) << 8 | trail;
    return (keeps_[pair >> 6] >> (pair & 63) & 1) != 0;
  }

 private:
  explicit OutputTables(const GbkTable& gbk) {
    for (int unit = 0; unit < 0x10000; ++unit) {
      const auto u = static_cast<char16_t>(unit);
      code_[unit] = u == 0 || u == kPlaceholder[0] || u == kRightQuote || IsHighSurrogate(u)
                        ? kHeldBack
                        : gbk.Encode(u);
    }
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
      for (int trail = 0; trail <= 0xFF; ++trail) {
        const char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char16_t unit = 0;
        const int pair = lead << 8 | trail;
        if (gbk.Decode(std::string_view(two, 2), 0, unit) == 2 && code_[unit] == pair) {
          keeps_[pair >> 6] |= uint64_t{1} << (pair & 63);
        }
      }
    }
  }

  std::array<uint16_t, 0x10000> code_;  // [unit]
  std::array<uint64_t, 1024> keeps_{};
};

constexpr int HexOfUnit(char16_t c) { return c < 0x80 ? kHexValue[c] : -1; }
constexpr bool IsOctal(unsigned char c) { return c >= '0' && c <= '7'; }

// Where reading and writing have got to: the next byte of the reply to read,
// and where the next byte of the result goes. The steps below take it and
// return it moved on, so that it stays in registers (a member would be
// reloaded after every byte stored, which might alias it).
struct Cursor {
  std::size_t in;
  char* out;
};

class Decoder {
 public:
  Decoder(std::string_view text, const GbkTable& gbk, const OutputTables& tables)
      : text_(text),
        bytes_(reinterpret_cast<const unsigned char*>(text.data())),
        size_(text.size()),
        gbk_(gbk),
        tables_(tables) {
    // The result is rarely longer than the reply; Reserve grows it otherwise.
    out_.resize(size_ + kSlack);
    end_ = out_.data() + out_.size();
  }

  Text Run() {
    Cursor at{0, out_.data()};
    if (bytes_[0] == '\r' && !IsCrLf(0)) at.in = 1;  // step 1: a lone CR at the start goes
    while (at.in < size_) {
      // Plain bytes are copied in runs, the rest read one by one.
      if (bytes_[at.in] != '\\' && Idle()) {
        at = CopyPlainRun(at);
        if (at.in == size_) break;
      }
      at.out = Reserve(at.out, kStepRoom);
      at = ReadCharacter(at);
    }
    char* o = Reserve(at.out, kStepRoom);
    o = FlushHeld(FinishUnescape(o));
    // A decoded zero character ("\0", "\x00", "%00", "\u0000") ends the
    // text: the result is code page 936 text, which stops at its first zero
    // byte. Only U+0000 encodes to a zero byte.
    const std::size_t used = static_cast<std::size_t>(o - out_.data());
    const void* zero = wroteZero_ ? std::memchr(out_.data(), 0, used) : nullptr;
    out_.resize(zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - out_.data())
                     : used);
    return std::move(out_);
  }

 private:
  static constexpr std::size_t kSlack = 64;
  // The most one character or escape (or the end) writes: at most nine units
  // reach step 4 (three it feeds, six that step 3 held), at most four bytes
  // each (a held "{$" and two bytes of 936).
  static constexpr std::size_t kStepRoom = 36;
  // What step 4 holds: 1 or 2 for that many units of "{$}", or this.
  static constexpr int kHighSurrogate = 3;

  bool Idle() const { return percentCount_ == 0 && held_ == 0; }
  bool IsCrLf(std::size_t i) const {
    return bytes_[i] == '\r' && i + 1 < size_ && bytes_[i + 1] == '\n';
  }

  // Copies the plain bytes from the cursor on, and the double-byte
  // characters that come back as themselves, up to the first other byte.
  Cursor CopyPlainRun(Cursor at) {
    std::size_t i = at.in;
    char* o = Reserve(at.out, size_ - i + 32);  // a plain byte takes one byte of room
    for (;;) {
      internal::CopyRun<PlainRun>(bytes_, size_, i, o);
      if (i + 1 >= size_) break;
      const unsigned char b = bytes_[i];
      const unsigned char next = bytes_[i + 1];
      if (b >= 0x80 && tables_.Keeps(b, next)) {
        o[0] = static_cast<char>(b);
        o[1] = static_cast<char>(next);
        o += 2;
        i += 2;
      } else if (b == '{' && BraceStays(next)) {
        *o++ = '{';
        ++i;
      } else {
        break;
      }
    }
    return {i, o};
  }

  // --- Steps 1 and 2: one character or escape of the literal. ---

  [[gnu::always_inline]] Cursor ReadCharacter(Cursor at) {
    const unsigned char b = bytes_[at.in];
    if (b == '\\') return ReadEscape(at);
    if (b >= 0x80) return ReadDoubleByte(at);
    if (IsCrLf(at.in)) return {at.in + 2, ToUnescape(at.out, kPlaceholder)};
    return {at.in + 1, ToUnescape(at.out, b == '\'' ? kRightQuote : char16_t{b})};
  }

  // The escape that the backslash at the cursor begins. After preparation
  // the backslash is followed by "%u" or by the next prepared unit; hex and
  // octal digits are the same bytes before and after preparation, so they
  // are read from the bytes. The escapes of one unit and "\u" are read here,
  // the rest by ReadLongEscape.
  [[gnu::always_inline]] Cursor ReadEscape(Cursor at) {
    const std::size_t i = at.in;
    if (i + 1 < size_) {
      const int32_t meaning = kEscape[bytes_[i + 1]];
      if (meaning >= 0) return {i + 2, ToUnescape(at.out, static_cast<char16_t>(meaning))};
      if (meaning == kPercentU) return PercentU({i + 2, at.out});
    }
    return ReadLongEscape(at);
  }

  [[gnu::noinline]] Cursor ReadLongEscape(Cursor at) {
    const std::size_t i = at.in;
    if (i + 1 == size_) return {size_, ToUnescape(at.out, '\\')};  // an unpaired "\" at the end
    switch (kEscape[bytes_[i + 1]]) {
      case kHex:
        return HexEscape({i + 2, at.out});
      case kOctal:
        return OctalEscape({i + 1, at.out});
      case kLineBreak:
        // Before CR LF the backslash escapes the "{" of "{$}". A lone line
        // break cannot be escaped: the backslash stays, the break is read.
        if (IsCrLf(i + 1)) return {i + 3, ToUnescape(at.out, kPlaceholder)};
        return {i + 1, ToUnescape(at.out, '\\')};
      case kBackslash:
        // "\\u" is prepared as "\%u": the second backslash escapes the "%".
        if (i + 2 < size_ && bytes_[i + 2] == 'u') return PercentU({i + 3, at.out});
        return {i + 2, ToUnescape(at.out, '\\')};
      default:  // kDoubleByte: the character stands for itself
        return ReadDoubleByte({i + 1, at.out});
    }
  }

  // The character of 0x80 and above at the cursor ("?" where it means
  // nothing).
  Cursor ReadDoubleByte(Cursor at) {
    char16_t unit = 0;
    const int length = gbk_.Decode(text_, at.in, unit);
    return {at.in + length, ToUnescape(at.out, unit)};
  }

  // "\x" with its two hex digits at the cursor; without them the escape is
  // malformed and "\x" is kept as it stands.
  Cursor HexEscape(Cursor at) {
    const std::size_t j = at.in;
    if (j + 1 < size_) {
      const int high = kHexValue[bytes_[j]];
      const int low = kHexValue[bytes_[j + 1]];
      if (high >= 0 && low >= 0) {
        return {j + 2, ToUnescape(at.out, static_cast<char16_t>(high << 4 | low))};
      }
    }
    return {j, ToUnescape(at.out, u"\\x")};
  }

  // The octal escape whose first digit is at the cursor: up to three digits
  // while the value stays within 0377.
  Cursor OctalEscape(Cursor at) {
    std::size_t j = at.in;
    const int maxDigits = bytes_[j] <= '3' ? 3 : 2;
    int value = 0;
    for (int digits = 0; digits < maxDigits && j < size_ && IsOctal(bytes_[j]); ++digits, ++j) {
      value = value * 8 + (bytes_[j] - '0');
    }
    return {j, ToUnescape(at.out, static_cast<char16_t>(value))};
  }

  // The "%u" of a "\u" whose "u" ends just before the cursor. With four hex
  // digits after it, `unescape` decodes it whatever came before (nothing can
  // take this "%" into another escape: it is neither a hex digit nor "u"), so
  // the unit goes straight to step 4, which also keeps "\u0025" a "%".
  [[gnu::always_inline]] Cursor PercentU(Cursor at) {
    const std::size_t j = at.in;
    int value = -1;
    if (j + 4 <= size_) {
      const int8_t* hex = kHexValue.data();
      const int a = hex[bytes_[j]], b = hex[bytes_[j + 1]], c = hex[bytes_[j + 2]],
                d = hex[bytes_[j + 3]];
      if ((a | b | c | d) >= 0) value = a << 12 | b << 8 | c << 4 | d;
    }
    if (value < 0) return {j, ToUnescape(at.out, u"%u")};
    return {j + 4, ToOutput(FlushPercent(at.out), static_cast<char16_t>(value))};
  }

  // --- Step 3, `unescape`: "%uXXXX" and "%XX"; any other "%" stays. ---
  // Each function here and in step 4 takes where the result goes on and
  // returns where it goes on after what it wrote.

  [[gnu::always_inline]] char* ToUnescape(char* o, char16_t unit) {
    if (percentCount_ == 0 && unit != '%') return ToOutput(o, unit);
    percent_[percentCount_++] = unit;
    return ResolvePercent(o, false);
  }

  char* ToUnescape(char* o, std::u16string_view units) {
    for (char16_t unit : units) o = ToUnescape(o, unit);
    return o;
  }

  // percent_ holds "%" and up to five units after it that may still complete
  // an escape; decides once it can.
  [[gnu::noinline]] char* ResolvePercent(char* o, bool atEnd) {
    if (percentCount_ >= 2 && percent_[1] == 'u') {
      int ready = 2;
      while (ready < percentCount_ && HexOfUnit(percent_[ready]) >= 0) ++ready;
      if (ready == 6) {
        percentCount_ = 0;
        return ToOutput(
            o, static_cast<char16_t>(HexOfUnit(percent_[2]) << 12 | HexOfUnit(percent_[3]) << 8 |
                                     HexOfUnit(percent_[4]) << 4 | HexOfUnit(percent_[5])));
      }
      if (ready == percentCount_ && !atEnd) return o;  // all hex so far: wait
    } else if (percentCount_ >= 2 && HexOfUnit(percent_[1]) >= 0) {
      if (percentCount_ == 3 && HexOfUnit(percent_[2]) >= 0) {
        percentCount_ = 0;
        return ToOutput(
            o, static_cast<char16_t>(HexOfUnit(percent_[1]) << 4 | HexOfUnit(percent_[2])));
      }
      if (percentCount_ == 2 && !atEnd) return o;
    } else if (percentCount_ == 1 && !atEnd) {
      return o;
    }
    // No escape: the "%" stays, and what followed it is read again.
    const std::u16string_view held(percent_, static_cast<std::size_t>(percentCount_));
    char16_t again[5];
    const std::size_t rest = held.copy(again, 5, 1);
    percentCount_ = 0;
    return ToUnescape(ToOutput(o, '%'), std::u16string_view(again, rest));
  }

  // What is held can no longer become an escape: it goes on as it stands.
  char* FlushPercent(char* o) {
    if (percentCount_ == 0) return o;
    const std::u16string_view held(percent_, static_cast<std::size_t>(percentCount_));
    percentCount_ = 0;
    for (char16_t unit : held) o = ToOutput(o, unit);
    return o;
  }

  char* FinishUnescape(char* o) {
    while (percentCount_ > 0) o = ResolvePercent(o, true);
    return o;
  }

  // --- Step 4: code page 936, "’" back to "'" and "{$}" to CR LF. ---

  [[gnu::always_inline]] char* ToOutput(char* o, char16_t unit) {
    const uint16_t code = tables_.Code(unit);
    if (held_ == 0 && code != OutputTables::kHeldBack) return GbkTable::Put(o, code);
    return ToOutputHeld(o, unit);
  }

  [[gnu::noinline]] char* ToOutputHeld(char* o, char16_t unit) {
    if (held_ == kHighSurrogate) {
      // A pair is one character beyond 936; a lone high surrogate is one too.
      held_ = 0;
      *o++ = '?';
      if (IsLowSurrogate(unit)) return o;
    } else if (held_ > 0) {
      if (unit == kPlaceholder[held_]) {
        if (++held_ < static_cast<int>(kPlaceholder.size())) return o;
        held_ = 0;
        *o++ = '\r';
        *o++ = '\n';
        return o;
      }
      o = FlushHeld(o);
    }
    if (unit == kPlaceholder[0]) {
      held_ = 1;
    } else if (IsHighSurrogate(unit)) {
      held_ = kHighSurrogate;
    } else if (unit == kRightQuote) {
      *o++ = '\'';
    } else if (unit == 0) {
      *o++ = '\0';
      wroteZero_ = true;
    } else {
      o = GbkTable::Put(o, tables_.Code(unit));
    }
    return o;
  }

  // What is held goes out as it stands: a part of "{$}", or "?" for a high
  // surrogate without its low half.
  char* FlushHeld(char* o) {
    if (held_ == kHighSurrogate) {
      *o++ = '?';
    } else {
      for (int k = 0; k < held_; ++k) *o++ = static_cast<char>(kPlaceholder[k]);
    }
    held_ = 0;
    return o;
  }

  // Room for `n` more bytes at `o`; returns `o`, moved if the result grew.
  char* Reserve(char* o, std::size_t n) {
    if (static_cast<std::size_t>(end_ - o) >= n) return o;
    return Grow(o, n);
  }

  [[gnu::noinline]] char* Grow(char* o, std::size_t n) {
    const std::size_t used = static_cast<std::size_t>(o - out_.data());
    out_.resize(out_.size() * 2 + n + kSlack);
    end_ = out_.data() + out_.size();
    return out_.data() + used;
  }

  const std::string_view text_;
  const unsigned char* const bytes_;
  const std::size_t size_;
  const GbkTable& gbk_;
  const OutputTables& tables_;
  Text out_;
  char* end_;  // the end of out_
  char16_t percent_[6] = {};
  int percentCount_ = 0;
  int held_ = 0;            // what step 4 holds back: units of "{$}", or kHighSurrogate
  bool wroteZero_ = false;  // U+0000 was written
};

}  // namespace

Text UnescapeText(std::string_view text) {
  // The reply is text: it ends at its first zero byte.
  text = text.substr(0, text.find('\0'));
  if (text.empty()) return {};
  return Decoder(text, GbkTable::Get(), OutputTables::Get()).Run();
}

}  // namespace pellora
