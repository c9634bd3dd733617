// CompareText, ToText and ToNumber.
#include <charconv>
#include <cmath>
#include <system_error>

#include "values/ascii.h"
#include "values/internal/finder.h"
#include "values/text_ops.h"

namespace pellora {

namespace {

using internal::BeginsDoubleByte;

// The second byte of a double-byte character after the code page 936
// upper-case mapping. Covered: full-width Latin letters, Greek, Cyrillic and
// the small Roman numerals; every other character maps to itself.
unsigned char UpperSecondByte(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xA3:  // full-width a-z -> A-Z
      if (second >= 0xE1 && second <= 0xFA) return second - 0x20;
      break;
    case 0xA6:  // Greek small -> capital
      if (second >= 0xC1 && second <= 0xD8) return second - 0x20;
      break;
    case 0xA7:  // Cyrillic small -> capital
      if (second >= 0xD1 && second <= 0xF1) return second - 0x30;
      break;
    case 0xA2:  // small Roman numerals i-x -> capital I-X
      if (second >= 0xA1 && second <= 0xAA) return second + 0x50;
      break;
    default:
      break;
  }
  return second;
}

// Copies `text` with full-width digits, letters, signs, the full-width space,
// tilde and stars replaced by their ASCII counterparts.
std::string MapFullWidth(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* d = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = d[i];
    if (!BeginsDoubleByte(b) || i + 1 >= n) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    const unsigned char c = d[i + 1];
    if (b == 0xA3 && c >= 0xA1 && c <= 0xFE) {
      out.push_back(static_cast<char>(c - 0x80));
    } else if (b == 0xA1 && c == 0xA1) {
      out.push_back(' ');
    } else if (b == 0xA1 && c == 0xAB) {
      out.push_back('~');
    } else if (b == 0xA1 && (c == 0xEE || c == 0xEF)) {
      out.push_back('*');
    } else {
      out.push_back(static_cast<char>(b));
      out.push_back(static_cast<char>(c));
    }
    i += 2;
  }
  return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether a decimal number whose value lies outside the doubles is too large
// rather than too small: the power of ten of its first non-zero digit is 0 or
// above. `digits` holds the digits and point before the exponent, `exponent`
// what follows the 'e' (sign and digits), or nothing.
bool BeyondLargest(std::string_view digits, std::string_view exponent) {
  const std::size_t point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  long long power = 0;
  if (const std::size_t lead = whole.find_first_not_of('0'); lead != std::string_view::npos) {
    power = static_cast<long long>(whole.size() - lead) - 1;
  } else if (const std::size_t lead = fraction.find_first_not_of('0');
             lead != std::string_view::npos) {
    power = -static_cast<long long>(lead) - 1;
  } else {
    return false;  // zero, never out of range
  }
  // The exponent saturates: past a billion, more digits only push the value
  // further the same way.
  long long e = 0;
  for (const char c : exponent) {
    if (IsDigit(c) && e < 1000000000) e = e * 10 + (c - '0');
  }
  if (!exponent.empty() && exponent[0] == '-') e = -e;
  return power + e >= 0;
}

}  // namespace

int CompareText(std::string_view a, std::string_view b, bool caseSensitive) {
  if (caseSensitive) return TextOrder(a, b);
  const auto* da = reinterpret_cast<const unsigned char*>(a.data());
  const auto* db = reinterpret_cast<const unsigned char*>(b.data());
  // While the texts agree, their characters start at the same offsets, since
  // the mapping keeps every byte's class (lead or not).
  std::size_t i = 0;
  while (i < a.size() && i < b.size()) {
    unsigned char ka[2] = {AsciiToUpper(da[i]), 0};
    unsigned char kb[2] = {AsciiToUpper(db[i]), 0};
    const std::size_t la = (BeginsDoubleByte(da[i]) && i + 1 < a.size()) ? 2 : 1;
    const std::size_t lb = (BeginsDoubleByte(db[i]) && i + 1 < b.size()) ? 2 : 1;
    if (la == 2) {
      ka[0] = da[i];
      ka[1] = UpperSecondByte(da[i], da[i + 1]);
    }
    if (lb == 2) {
      kb[0] = db[i];
      kb[1] = UpperSecondByte(db[i], db[i + 1]);
    }
    if (ka[0] != kb[0]) return ka[0] < kb[0] ? -1 : 1;
    if (la != lb) return la < lb ? -1 : 1;  // a lone final lead byte first
    if (la == 2 && ka[1] != kb[1]) return ka[1] < kb[1] ? -1 : 1;
    i += la;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

Text ToText(std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\0'))); }

Text ToText(const char* bytes) { return bytes == nullptr ? std::string() : std::string(bytes); }

Text ToText(int value) {
  char buf[16];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

Text ToText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // to_chars with a precision formats as "%.13g" does in the C locale.
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 13);
  return std::string(buf, result.ptr);
}

Text ToText(bool value) { return value ? "\xD5\xE6" : "\xBC\xD9"; }

double ToNumber(std::string_view text) {
  const std::string mapped = MapFullWidth(text);
  const std::size_t n = mapped.size();
  std::size_t i = 0;
  while (i < n && IsCSpace(mapped[i])) ++i;
  const std::size_t begin = i;
  if (i < n && (mapped[i] == '+' || mapped[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && IsDigit(mapped[i])) ++i, ++digits;
  if (i < n && mapped[i] == '.') {
    ++i;
    while (i < n && IsDigit(mapped[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  if (i < n && (mapped[i] == 'e' || mapped[i] == 'E')) {
    std::size_t k = i + 1;
    if (k < n && (mapped[k] == '+' || mapped[k] == '-')) ++k;
    if (k < n && IsDigit(mapped[k])) {
      while (k < n && IsDigit(mapped[k])) ++k;
      i = k;
    }
  }
  // Only the validated decimal form is parsed, so hexadecimal, "inf" and
  // "nan" forms are not numbers here. from_chars reads it as the "C" locale
  // does, whatever locale the process runs under; a value beyond the doubles
  // gives +-HUGE_VAL, and one too small even for a subnormal gives +-0, as
  // atof does.
  const bool negative = mapped[begin] == '-';
  const std::size_t unsignedBegin =
      begin + ((mapped[begin] == '-' || mapped[begin] == '+') ? 1 : 0);
  const char* first = mapped.data() + unsignedBegin;
  const char* last = mapped.data() + i;
  double value = 0.0;
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    const std::string_view number(first, static_cast<std::size_t>(last - first));
    const std::size_t e = number.find_first_of("eE");
    value = BeyondLargest(number.substr(0, e),
                          e == std::string_view::npos ? std::string_view() : number.substr(e + 1))
                ? HUGE_VAL
                : 0.0;
  }
  return negative ? -value : value;
}

}  // namespace pellora
