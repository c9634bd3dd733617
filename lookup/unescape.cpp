#include "lookup/unescape.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "codepage/gbk_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellora {
namespace {

// The decoding follows a fixed order: the reply is prepared (CR LF becomes
// "{$}", a CR that starts the text alone is dropped, "\u" becomes "%u", "'"
// becomes "’"), read as the body of a single-quoted script string literal,
// passed through the script function `unescape`, converted to code page 936,
// and finally "’" becomes "'" again and "{$}" becomes CR LF. One pass over
// the reply does all of it: the preparation is applied as each character is
// read, and the later stages are fed one UTF-16 unit at a time, each holding
// back only the few units an escape or placeholder might still need.

// An apostrophe travels as "’" (so a "’" in the reply also comes back as "'").
constexpr char16_t kRightQuote = 0x2019;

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

// Bytes that pass every stage unchanged while no stage holds anything back:
// ASCII other than the backslash, "%" and "{". A CR comes back as itself,
// alone or before its LF (the pair travels as "{$}" and comes back as CR LF),
// and an apostrophe travels as "’" and comes back as itself. (A CR that
// starts the text is dropped before decoding begins.)
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 0x80; ++b) table[b] = true;
  for (char c : {'\\', '%', '{'}) table[static_cast<unsigned char>(c)] = false;
  return table;
}();

// The bytes that may follow a "{" while it still comes back as itself: any
// ASCII that cannot go on to "{$}" or start an escape.
constexpr std::array<bool, 256> kPlainAfterBrace = [] {
  std::array<bool, 256> table = kPlainByte;
  table[static_cast<unsigned char>('$')] = false;
  return table;
}();

// What a backslash before the byte stands for when that is one plain byte
// for the output; 0 for the bytes that start something longer (u, x, octal
// digits, a line break, a second backslash that may come before "u"), that
// give "%" or "{" (which a later stage may still take up), or that are no
// ASCII. An escaped apostrophe comes back as itself.
constexpr std::array<char, 256> kEscapedByte = [] {
  std::array<char, 256> table{};
  for (int b = 0x01; b < 0x80; ++b) table[b] = static_cast<char>(b);
  for (char c : {'u', 'x', '\r', '\n', '\\', '%', '{'}) table[static_cast<unsigned char>(c)] = 0;
  for (char c = '0'; c <= '7'; ++c) table[static_cast<unsigned char>(c)] = 0;
  table['b'] = '\b';
  table['t'] = '\t';
  table['n'] = '\n';
  table['v'] = '\v';
  table['f'] = '\f';
  table['r'] = '\r';
  return table;
}();

// One bit for each pair of bytes: set where the pair is a double-byte
// character that decodes to a unit which encodes back to the same two bytes,
// and is not "’". Such a character passes every stage unchanged, so runs of
// them are copied as they stand. A pair without a character of its own, a
// character written back as another (a best fit) and "’" (written back as
// "'") are left to the decoding proper.
class RoundTripPairs {
 public:
  explicit RoundTripPairs(const GbkTable& gbk) {
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
      for (int trail = 0; trail <= 0xFF; ++trail) {
        const char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char16_t unit = 0;
        const int pair = lead << 8 | trail;
        if (gbk.Decode(std::string_view(two, 2), 0, unit) == 2 && unit != kRightQuote &&
            gbk.Encode(unit) == pair) {
          bits_[pair >> 6] |= uint64_t{1} << (pair & 63);
        }
      }
    }
  }

  static const RoundTripPairs& Get() {
    static const RoundTripPairs pairs(GbkTable::Get());
    return pairs;
  }

  bool Keeps(unsigned char lead, unsigned char trail) const {
    const unsigned pair = static_cast<unsigned>(lead) << 8 | trail;
    return (bits_[pair >> 6] >> (pair & 63) & 1) != 0;
  }

 private:
  std::array<uint64_t, 1024> bits_{};
};

constexpr int HexOfUnit(char16_t c) { return c < 0x80 ? kHexValue[c] : -1; }
constexpr bool IsOctal(unsigned char c) { return c >= '0' && c <= '7'; }
constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The value of four hex digits at text[at..at+3], or -1.
[[gnu::always_inline]] inline int FourHex(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data() + at);
  const int a = kHexValue[p[0]], b = kHexValue[p[1]], c = kHexValue[p[2]], d = kHexValue[p[3]];
  if ((a | b | c | d) < 0) return -1;
  return a << 12 | b << 8 | c << 4 | d;
}

class Decoder {
 public:
  Decoder(std::string_view text, const GbkTable& gbk, const RoundTripPairs& pairs)
      : text_(text), gbk_(gbk), pairs_(pairs) {
    // The result is rarely longer than the reply; Reserve grows it otherwise.
    out_.resize(text.size() + kSlack);
    at_ = out_.data();
    end_ = out_.data() + out_.size();
  }

  Text Run() {
    const std::string_view text = text_;
    const std::size_t size = text.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    if (size > 0 && text[0] == '\r' && !(size > 1 && text[1] == '\n')) i = 1;
    while (i < size) {
      if (Idle()) {
        i = Fast(i);
        if (i == size) break;
      }
      // One character, or one escape, the general way.
      const unsigned char b = bytes[i];
      if (b >= 0x80) {
        char16_t unit = 0;
        i += gbk_.Decode(text, i, unit);
        PutLiteral(unit);
      } else if (b == '\\') {
        i = Escape(i);
      } else if (b == '\r' && i + 1 < size && text[i + 1] == '\n') {
        PutLiteral('{');
        PutLiteral('$');
        PutLiteral('}');
        i += 2;
      } else {
        PutLiteral(b == '\'' ? kRightQuote : char16_t(b));
        ++i;
      }
    }
    FinishUnescape();
    FinishOutput();
    // A decoded zero character ("\0", "\x00", "%00", "\u0000") ends the
    // text: the result is code page 936 text, which stops at its first zero
    // byte. Only U+0000 encodes to a zero byte, and nothing after it counts.
    const std::size_t used = static_cast<std::size_t>(at_ - out_.data());
    const void* zero = wroteZero_ ? std::memchr(out_.data(), 0, used) : nullptr;
    out_.resize(zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - out_.data())
                     : used);
    return std::move(out_);
  }

 private:
  static constexpr std::size_t kSlack = 64;

  bool Idle() const { return held_ == 0 && percentCount_ == 0; }

#if defined(__SSE2__)
  // One bit for each byte of the block at `at` that is no plain byte: "\\",
  // "%", a byte of 0x80 and above (its sign bit set), and a "{" that may go
  // on to "{$}": one followed by "$", or by "\\" or "%" (which may give "$").
  // Reads one byte past the block.
  [[gnu::always_inline]] static unsigned StopMask(const unsigned char* at) {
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
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(escapes, braces), block)));
  }
#endif

  // The fast path, taken while no stage holds anything back. Plain bytes are
  // found sixteen at a time and copied whole, as are double-byte characters
  // that come back as themselves; escapes are decoded on the spot, and "{$}"
  // and "%" escapes whose bytes are all there are written at once. Returns
  // where the general path must take one step: at the end of the text, at a
  // byte this path does not handle, or where a stage now holds something.
  std::size_t Fast(std::size_t i) {
    const std::string_view text = text_;
    const std::size_t size = text.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // Local cursors: stores through a char pointer could alias the members.
    char* o = at_;
    char* limit = end_;
    const auto room = [&](std::size_t n) {
      if (static_cast<std::size_t>(limit - o) < n) {
        at_ = o;
        Grow(n);
        o = at_;
        limit = end_;
      }
    };
    // Hands the cursor to the general functions and takes it back.
    const auto general = [&](auto step) {
      at_ = o;
      step();
      o = at_;
      limit = end_;
    };
    for (;;) {
      // Room for the rest of the text and one more block: a plain byte
      // takes one byte of room, so the run needs no further checks.
      room(size - i + 32);
#if defined(__SSE2__)
      // Whole blocks are stored at once; the cursor then moves past the
      // plain bytes only. A byte of 0x80 and above has its sign bit set.
      for (;;) {
        if (size - i > 32) {  // long plain runs: thirty-two bytes a step
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16)));
          const unsigned mask = StopMask(bytes + i) | StopMask(bytes + i + 16) << 16;
          if (mask != 0) {
            const int plain = __builtin_ctz(mask);
            i += static_cast<std::size_t>(plain);
            o += plain;
            break;
          }
          i += 32;
          o += 32;
        } else if (size - i > 16) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
          const unsigned mask = StopMask(bytes + i);
          if (mask != 0) {
            const int plain = __builtin_ctz(mask);
            i += static_cast<std::size_t>(plain);
            o += plain;
            break;
          }
          i += 16;
          o += 16;
        } else {
          while (i < size && kPlainByte[bytes[i]]) *o++ = static_cast<char>(bytes[i++]);
          break;
        }
      }
#else
      while (i < size && kPlainByte[bytes[i]]) *o++ = static_cast<char>(bytes[i++]);
#endif
      if (i == size) break;
      const unsigned char b = bytes[i];
      if (b == '\\') {
        // Escapes often come in runs: decode them one after the other.
        bool idle = true;
        do {
          const unsigned char e = i + 1 < size ? bytes[i + 1] : 0;
          int unit = -1;
          if (e == 'u' && (unit = FourHex(text, i + 2)) >= 0) {
            // "\u" with four hex digits: one unit for the output.
            room(4);
            i += 6;
            if (unit == 0 || unit == '{' || unit == kRightQuote ||
                IsHighSurrogate(static_cast<char16_t>(unit))) {
              general([&] { PutOutputSlow(static_cast<char16_t>(unit)); });
              idle = Idle();
            } else {
              const uint16_t code = gbk_.Encode(static_cast<char16_t>(unit));
              if (code < 0x100) {
                *o++ = static_cast<char>(code);
              } else {
                o[0] = static_cast<char>(code >> 8);
                o[1] = static_cast<char>(code & 0xFF);
                o += 2;
              }
            }
          } else if (const char c = kEscapedByte[e]; c != 0) {
            room(1);
            *o++ = c;
            i += 2;
          } else {
            general([&] { i = Escape(i); });
            idle = Idle();
          }
        } while (idle && i < size && bytes[i] == '\\');
        if (!idle) break;
        continue;
      }
      if (b >= 0x80) {
        if (i + 1 < size && pairs_.Keeps(b, bytes[i + 1])) {
          room(2);
          o[0] = static_cast<char>(b);
          o[1] = static_cast<char>(bytes[i + 1]);
          o += 2;
          i += 2;
          continue;
        }
        break;
      }
      if (b == '{') {
        if (i + 2 < size && bytes[i + 1] == '$' && bytes[i + 2] == '}') {
          room(2);
          o[0] = '\r';
          o[1] = '\n';
          o += 2;
          i += 3;
          continue;
        }
        if (i + 1 < size && kPlainAfterBrace[bytes[i + 1]]) {
          room(1);
          *o++ = '{';
          ++i;
          continue;
        }
        break;
      }
      // A "%": its escape when the digits follow as plain bytes.
      int value = -1;
      std::size_t next = i;
      if (i + 1 < size && bytes[i + 1] == 'u') {
        value = FourHex(text, i + 2);
        next = i + 6;
      } else if (i + 2 < size) {
        const int high = kHexValue[bytes[i + 1]];
        const int low = kHexValue[bytes[i + 2]];
        if ((high | low) >= 0) value = high << 4 | low;
        next = i + 3;
      }
      if (value < 0) break;
      general([&] { PutOutput(static_cast<char16_t>(value)); });
      i = next;
      if (!Idle()) break;
    }
    at_ = o;
    return i;
  }

  // --- The string literal, read straight from the reply's bytes. ---

  // Handles the backslash at text[i]; returns where reading goes on. After
  // preparation a backslash is either the start of "%u" or an escape whose
  // character is the next prepared unit; a hex or octal digit is the same
  // byte before and after preparation, so digits are read from the bytes.
  std::size_t Escape(std::size_t i) {
    const std::string_view text = text_;
    if (i + 1 == text.size()) {  // an unpaired backslash at the end stays
      PutLiteral('\\');
      return text.size();
    }
    const auto e = static_cast<unsigned char>(text[i + 1]);
    const std::size_t j = i + 2;
    if (e >= 0x80) {  // an escaped double-byte character is itself
      char16_t unit = 0;
      const std::size_t next = i + 1 + gbk_.Decode(text, i + 1, unit);
      PutLiteral(unit);
      return next;
    }
    if (const char16_t control = ControlEscape(e); control != 0) {
      PutLiteral(control);
      return j;
    }
    switch (e) {
      case 'u':  // prepared as "%u": no escape at all
        return PercentU(j);
      case 'x':
        return HexEscape(j);
      case '\r':
      case '\n':
        return LineBreakEscape(i);
      case '\\':
        // "\\u" is prepared as "\%u": this backslash escapes the "%".
        if (j < text.size() && text[j] == 'u') return PercentU(j + 1);
        PutLiteral('\\');
        return j;
      case '\'':
        PutLiteral(kRightQuote);
        return j;
      default:
        if (IsOctal(e)) return OctalEscape(e, j);
        // Any other character stands for itself ("\"", "\/", "\8", "\U").
        PutLiteral(e);
        return j;
    }
  }

  // The control character that "\b", "\t", "\n", "\v", "\f" or "\r" stands
  // for; 0 for any other letter after the backslash.
  static constexpr char16_t ControlEscape(unsigned char e) {
    switch (e) {
      case 'b':
        return 0x08;
      case 't':
        return 0x09;
      case 'n':
        return 0x0A;
      case 'v':
        return 0x0B;
      case 'f':
        return 0x0C;
      case 'r':
        return 0x0D;
      default:
        return 0;
    }
  }

  // "\x" with its two hex digits at text[j], text[j + 1]; without them the
  // escape is malformed and "\x" is kept as it stands.
  std::size_t HexEscape(std::size_t j) {
    const std::string_view text = text_;
    if (j + 1 < text.size()) {
      const int high = kHexValue[static_cast<unsigned char>(text[j])];
      const int low = kHexValue[static_cast<unsigned char>(text[j + 1])];
      if (high >= 0 && low >= 0) {
        PutLiteral(static_cast<char16_t>(high << 4 | low));
        return j + 2;
      }
    }
    PutLiteral('\\');
    PutLiteral('x');
    return j;
  }

  // A backslash at text[i] before a CR or LF. Before CR LF it is the "\{" of
  // "{$}" (the "{" itself). A line break cannot be escaped otherwise: the
  // backslash stays and the line break is read as itself.
  std::size_t LineBreakEscape(std::size_t i) {
    const std::string_view text = text_;
    if (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') {
      PutLiteral('{');
      PutLiteral('$');
      PutLiteral('}');
      return i + 3;
    }
    PutLiteral('\\');
    return i + 1;
  }

  // An octal escape whose first digit is `first`, its further digits from
  // text[j]: up to three digits while the value stays within 0377.
  std::size_t OctalEscape(unsigned char first, std::size_t j) {
    const std::string_view text = text_;
    int value = first - '0';
    const int maxDigits = first <= '3' ? 3 : 2;
    for (int digits = 1;
         digits < maxDigits && j < text.size() && IsOctal(static_cast<unsigned char>(text[j]));
         ++digits) {
      value = value * 8 + (text[j] - '0');
      ++j;
    }
    PutLiteral(static_cast<char16_t>(value));
    return j;
  }

  // "%u" read from a "\u" whose "u" ends just before `j`. With four hex digits
  // after it, `unescape` will decode it whatever came before: nothing can take
  // this "%" into another escape ("%" is neither a hex digit nor "u"). So the
  // character is decoded here and skips the `unescape` stage, which keeps
  // "\u0025" a percent sign.
  [[gnu::always_inline]] std::size_t PercentU(std::size_t j) {
    const int value = FourHex(text_, j);
    if (value < 0) {
      PutLiteral('%');
      PutLiteral('u');
      return j;
    }
    FlushPercent();
    PutOutput(static_cast<char16_t>(value));
    return j + 4;
  }

  // --- `unescape`: "%uXXXX" and "%XX"; any other "%" stays. ---

  void PutLiteral(char16_t unit) {
    if (percentCount_ == 0) {
      if (unit == '%') {
        percent_[percentCount_++] = unit;
      } else {
        PutOutput(unit);
      }
      return;
    }
    percent_[percentCount_++] = unit;
    ResolvePercent(false);
  }

  // percent_ holds "%" and up to five units after it, all still able to form
  // an escape.
  void ResolvePercent(bool atEnd) {
    if (percentCount_ >= 2 && percent_[1] == 'u') {
      int ready = 2;
      while (ready < percentCount_ && HexOfUnit(percent_[ready]) >= 0) ++ready;
      if (ready == 6) {
        percentCount_ = 0;
        PutOutput(static_cast<char16_t>(HexOfUnit(percent_[2]) << 12 | HexOfUnit(percent_[3]) << 8 |
                                        HexOfUnit(percent_[4]) << 4 | HexOfUnit(percent_[5])));
        return;
      }
      if (ready == percentCount_ && !atEnd) return;  // all hex so far: wait
    } else if (percentCount_ >= 2 && HexOfUnit(percent_[1]) >= 0) {
      if (percentCount_ == 3 && HexOfUnit(percent_[2]) >= 0) {
        percentCount_ = 0;
        PutOutput(static_cast<char16_t>(HexOfUnit(percent_[1]) << 4 | HexOfUnit(percent_[2])));
        return;
      }
      if (percentCount_ == 2 && !atEnd) return;
    } else if (percentCount_ == 1 && !atEnd) {
      return;
    }
    // Not an escape: the "%" stays and what followed it is read again.
    char16_t again[5];
    const int rest = percentCount_ - 1;
    for (int k = 0; k < rest; ++k) again[k] = percent_[k + 1];
    percentCount_ = 0;
    PutOutput('%');
    for (int k = 0; k < rest; ++k) PutLiteral(again[k]);
  }

  // What is held can no longer become an escape: it goes out as it stands.
  void FlushPercent() {
    for (int k = 0; k < percentCount_; ++k) PutOutput(percent_[k]);
    percentCount_ = 0;
  }

  void FinishUnescape() {
    while (percentCount_ > 0) ResolvePercent(true);
  }

  // --- Code page 936 output; "’" back to "'" and "{$}" to CR LF. ---

  [[gnu::always_inline]] void PutOutput(char16_t unit) {
    Reserve(4);
    if (held_ == 0 && unit != '{' && unit != kRightQuote && !IsHighSurrogate(unit)) {
      Encode(unit);
      return;
    }
    PutOutputSlow(unit);
  }

  [[gnu::noinline]] void PutOutputSlow(char16_t unit) {
    if (IsHighSurrogate(held_)) {
      held_ = 0;
      // A pair is one character beyond 936; a lone high surrogate is one too.
      *at_++ = '?';
      if (IsLowSurrogate(unit)) return;
    } else if (held_ == u'{') {
      held_ = 0;
      if (unit == '$') {
        held_ = u'$';  // "{$" so far
        return;
      }
      *at_++ = '{';
    } else if (held_ == u'$') {
      held_ = 0;
      if (unit == '}') {
        *at_++ = '\r';
        *at_++ = '\n';
        return;
      }
      *at_++ = '{';
      *at_++ = '$';
    }
    if (unit == '{' || IsHighSurrogate(unit)) {
      held_ = unit;
    } else if (unit == kRightQuote) {
      *at_++ = '\'';
    } else {
      Encode(unit);
    }
  }

  void FinishOutput() {
    Reserve(4);
    if (IsHighSurrogate(held_)) *at_++ = '?';
    if (held_ == u'{') *at_++ = '{';
    if (held_ == u'$') {
      *at_++ = '{';
      *at_++ = '$';
    }
    held_ = 0;
  }

  void Encode(char16_t unit) {
    const uint16_t bytes = gbk_.Encode(unit);
    if (bytes == 0) wroteZero_ = true;
    if (bytes < 0x100) {
      *at_++ = static_cast<char>(bytes);
    } else {
      at_[0] = static_cast<char>(bytes >> 8);
      at_[1] = static_cast<char>(bytes & 0xFF);
      at_ += 2;
    }
  }

  // Room for `n` more bytes.
  void Reserve(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) >= n) return;
    Grow(n);
  }

  [[gnu::noinline]] void Grow(std::size_t n) {
    const std::size_t used = static_cast<std::size_t>(at_ - out_.data());
    out_.resize(out_.size() * 2 + n + kSlack);
    at_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  const std::string_view text_;
  const GbkTable& gbk_;
  const RoundTripPairs& pairs_;
  Text out_;
  char* at_;
  char* end_;
  char16_t held_ = 0;  // 0, '{', '$' (for "{$") or a high surrogate
  char16_t percent_[6] = {};
  int percentCount_ = 0;
  bool wroteZero_ = false;  // only Encode writes a zero byte (for U+0000)
};

}  // namespace

Text UnescapeText(std::string_view text) {
  // The reply is text: it ends at its first zero byte.
  text = text.substr(0, text.find('\0'));
  if (text.empty()) return {};
  return Decoder(text, GbkTable::Get(), RoundTripPairs::Get()).Run();
}

}  // namespace pellora
