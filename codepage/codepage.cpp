#include "codepage/codepage.h"

#include "codepage/gbk_table.h"
#include "codepage/internal/big5_table.h"
#include "values/internal/run_copy.h"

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

}  // namespace

Text Utf8ToAnsi(std::string_view utf8) {
  const uint16_t* const encode = GbkTable::Get().EncodeTable();
  const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  // A UTF-8 sequence of k bytes never gives more than k bytes of 936: a
  // two-or-three-byte character at most two, a four-byte one or an invalid
  // sequence one "?". So at every step the output is no longer than the input
  // read, and the loops below may write up to the end of what they have read
  // without checking for room (one byte more: GbkTable::Put stores two).
  Text out(size + 1, '\0');
  char* o = out.data();
  std::size_t i = 0;
  while (i < size) {
    internal::CopyRun<internal::AsciiRun>(in, size, i, o);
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
            o = GbkTable::Put(o, encode[c]);
            i += 3;
            continue;
          }
        }
      } else if (lead >= 0xC2 && left >= 2 && (in[i + 1] & 0xC0) == 0x80) {
        o = GbkTable::Put(o, encode[(lead & 0x1F) << 6 | (in[i + 1] & 0x3Fu)]);
        i += 2;
        continue;
      }
      // Four-byte characters and invalid sequences.
      const char32_t c = ReadUtf8(in, size, i);
      o = GbkTable::Put(o, c <= 0xFFFF ? encode[c] : '?');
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
  Text out(size * 2 + 1, '\0');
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
    o = GbkTable::Put(o, bytes);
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
  // One unit never gives more than two bytes.
  Text out(utf16.size() * 2 + 1, '\0');
  char* o = out.data();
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
    o = GbkTable::Put(o, bytes);
  }
  out.resize(o - out.data());
  return out;
}

}  // namespace pellora
