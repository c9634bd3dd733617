// ASCII letter case and classes, without locale. Bytes of 0x80 and above
// (code page 936 double-byte characters included) are never letters or digits
// here and are never changed.
#pragma once

#include <string>
#include <string_view>

namespace pellora {

[[nodiscard]] constexpr bool AsciiIsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
[[nodiscard]] constexpr bool AsciiIsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
[[nodiscard]] constexpr bool AsciiIsAlpha(unsigned char c) {
  return AsciiIsUpper(c) || AsciiIsLower(c);
}
[[nodiscard]] constexpr bool AsciiIsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool AsciiIsAlnum(unsigned char c) {
  return AsciiIsAlpha(c) || AsciiIsDigit(c);
}

// `c` with "A" to "Z" turned into "a" to "z"; every other byte unchanged.
[[nodiscard]] constexpr unsigned char AsciiToLower(unsigned char c) {
  return AsciiIsUpper(c) ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
[[nodiscard]] constexpr char AsciiToLower(char c) {
  return static_cast<char>(AsciiToLower(static_cast<unsigned char>(c)));
}

// `c` with "a" to "z" turned into "A" to "Z"; every other byte unchanged.
[[nodiscard]] constexpr unsigned char AsciiToUpper(unsigned char c) {
  return AsciiIsLower(c) ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}
[[nodiscard]] constexpr char AsciiToUpper(char c) {
  return static_cast<char>(AsciiToUpper(static_cast<unsigned char>(c)));
}

// Every byte of `text` through AsciiToLower. Meant for ASCII texts such as
// host names: the second byte of a double-byte character may be a letter and
// would change too (ToLower in text_ops.h steps over those).
[[nodiscard]] inline std::string AsciiStrToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiToLower(c);
  return out;
}

// True when `a` and `b` have the same length and differ at most in the case
// of ASCII letters.
[[nodiscard]] constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
  }
  return true;
}

// True when `text` begins with `prefix`, ASCII letters compared in any case.
[[nodiscard]] constexpr bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace pellora
