#include "codepage/codepage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstring>

#include "codepage/gbk_table.h"
#include "codepage/internal/big5_table.h"

namespace pellora {
namespace {

constexpr char32_t kInvalidUtf8 = 0xFFFFFFFF;

// Reads the character that starts at in[i] (in[i] >= 0x80) and moves i past
// it. A sequence that is not well-formed UTF-8 gives kInvalidUtf8 and moves i
// past its maximal invalid part: a byte that starts no sequence, or a start
// byte with the continuation bytes that fit it before the first one that does
// not (overlong forms, surrogates and values beyond U+10FFFF never fit).
char32_t ReadUtf8(const unsigned char* in, std::size_t size, std::size_t& i) {
  const unsigned char first = in[i++];
  int more = 0;
  char32_t c = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    more = 1;
    c = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    more = 2;
    c = first & 0x0F;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    more = 3;
    c = first & 0x07;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return kInvalidUtf8;
  }
  for (; more > 0; --more) {
    if (i >= size || in[i] < low || in[i] > high) return kInvalidUtf8;
    c = c << 6 | (in[i++] & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return c;
}

void AppendUtf8(char16_t unit, std::string& out) {
  if (unit < 0x80) {
    out.push_back(static_cast<char>(unit));
  } else if (unit < 0x800) {
    const char bytes[2] = {static_cast<char>(0xC0 | unit >> 6),
                           static_cast<char>(0x80 | (unit & 0x3F))};
    out.append(bytes, 2);
  } else {
    // The 936 table yields no surrogates, so every unit is a whole character.
    const char bytes[3] = {static_cast<char>(0xE0 | unit >> 12),
                           static_cast<char>(0x80 | ((unit >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (unit & 0x3F))};
    out.append(bytes, 3);
  }
}

// Copies the ASCII bytes from in[i] on to o, up to the first byte >= 0x80 or
// the end, and moves i and o past them. o must have room for 16 bytes more
// than it is given whenever 16 bytes of input are left (o never runs ahead of
// in + i).
inline void CopyAscii(const unsigned char* in, std::size_t size, std::size_t& i, char*& o) {
#if defined(__SSE2__)
  while (size - i >= 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
    if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), b);
    i += 32;
    o += 32;
  }
  while (size - i >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), a);
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(a));
    if (high != 0) {
      const int n = std::countr_zero(high);
      i += n;
      o += n;
      return;
    }
    i += 16;
    o += 16;
  }
#endif
  while (i < size && in[i] < 0x80) *o++ = static_cast<char>(in[i++]);
}

// Writes the 936 bytes packed in `bytes` (see GbkTable::Encode) at o and
// returns the end of them. Always stores two bytes, so o must have room for
// two even when one is written (the second is then overwritten later or cut).
inline char* PutUpToTwo(char* o, uint16_t bytes) {
  const bool two = bytes >= 0x100;
  uint16_t stored = 0;
  if constexpr (std::endian::native == std::endian::little) {
    stored = two ? static_cast<uint16_t>(bytes >> 8 | bytes << 8) : bytes;
  } else {
    stored = two ? bytes : static_cast<uint16_t>(bytes << 8);
  }
  std::memcpy(o, &stored, 2);
  return o + 1 + (two ? 1 : 0);
}

}  // namespace

Text Utf8ToAnsi(std::string_view utf8) {
  const uint16_t* const encode = GbkTable::Get().EncodeTable();
  const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  // A UTF-8 sequence of k bytes never gives more than k bytes of 936: a
  // two-or-three-byte character at most two, a four-byte one or an invalid
  // sequence one "?". So at every step the output is no longer than the input
  // read, and the loops below may write up to the end of what they have read
  // without checking for room.
  Text out(size, '\0');
  char* o = out.data();
  std::size_t i = 0;
  while (i < size) {
    CopyAscii(in, size, i, o);
    // A run of non-ASCII characters; well-formed two- and three-byte
    // characters (every BMP character) take the short path.
    while (i < size && in[i] >= 0x80) {
      const unsigned lead = in[i];
      const std::size_t left = size - i;
      if (lead >= 0xE0) {
        if (lead <= 0xEF && left >= 3 && (in[i + 1] & 0xC0) == 0x80 && (in[i + 2] & 0xC0) == 0x80) {
          const unsigned c = (lead & 0x0F) << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu);
          // Overlong forms (E0 80-9F) and surrogates (ED A0-BF) are invalid.
          if (c >= 0x800 && (c & 0xF800) != 0xD800) {
            o = PutUpToTwo(o, encode[c]);
            i += 3;
            continue;
          }
        }
      } else if (lead >= 0xC2 && left >= 2 && (in[i + 1] & 0xC0) == 0x80) {
        o = PutUpToTwo(o, encode[(lead & 0x1F) << 6 | (in[i + 1] & 0x3Fu)]);
        i += 2;
        continue;
      }
      // Four-byte characters and invalid sequences.
      const char32_t c = ReadUtf8(in, size, i);
      const uint16_t bytes = c <= 0xFFFF ? encode[c] : '?';
      if (bytes < 0x100) {
        *o++ = static_cast<char>(bytes);
      } else {
        *o++ = static_cast<char>(bytes >> 8);
        *o++ = static_cast<char>(bytes & 0xFF);
      }
    }
  }
  out.resize(o - out.data());
  return out;
}

Text Big5ToGbk(std::string_view big5) {
  const internal::Big5Table& table = internal::GetBig5Table();
  const auto* in = reinterpret_cast<const unsigned char*>(big5.data());
  const std::size_t size = big5.size();
  // One byte or one pair never gives more than two bytes.
  Text out(size * 2, '\0');
  char* o = out.data();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char b = in[i];
    uint16_t bytes = table.single[b];
    if (bytes == internal::Big5Table::kLeadByte) {
      bytes = '?';
      ++i;
      if (i < size) {
        const uint16_t pair = table.pair[b << 8 | in[i]];
        if (pair != internal::Big5Table::kNoPair) {
          bytes = pair;
          ++i;
        }
      }
    } else {
      ++i;
    }
    if (bytes < 0x100) {
      *o++ = static_cast<char>(bytes);
    } else {
      *o++ = static_cast<char>(bytes >> 8);
      *o++ = static_cast<char>(bytes & 0xFF);
    }
  }
  out.resize(o - out.data());
  return out;
}

std::string AnsiToUtf8(std::string_view gbk) {
  const GbkTable& table = GbkTable::Get();
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  std::size_t i = 0;
  while (i < gbk.size()) {
    const auto b = static_cast<unsigned char>(gbk[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char16_t unit = 0;
    i += table.Decode(gbk, i, unit);
    AppendUtf8(unit, out);
  }
  return out;
}

std::u16string AnsiToUtf16(std::string_view gbk) {
  const GbkTable& table = GbkTable::Get();
  std::u16string out;
  out.reserve(gbk.size());
  std::size_t i = 0;
  while (i < gbk.size()) {
    char16_t unit = 0;
    i += table.Decode(gbk, i, unit);
    out.push_back(unit);
  }
  return out;
}

Text Utf16ToAnsi(std::u16string_view utf16) {
  const GbkTable& table = GbkTable::Get();
  Text out;
  out.reserve(utf16.size() * 2);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    uint16_t bytes = '?';
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate takes its low half with it: one character beyond
      // U+FFFF, which 936 cannot hold.
      if (i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) ++i;
    } else {
      bytes = table.Encode(unit);
    }
    if (bytes >= 0x100) out.push_back(static_cast<char>(bytes >> 8));
    out.push_back(static_cast<char>(bytes & 0xFF));
  }
  return out;
}

}  // namespace pellora
