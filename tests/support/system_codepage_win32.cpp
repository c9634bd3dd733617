#include <windows.h>

#include "support/system_codepage.h"

namespace pellora::testing {
namespace {

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::u16string SystemToUtf16(int codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  std::wstring out(bytes.size(), L'\0');
  const int n =
      MultiByteToWideChar(static_cast<UINT>(codePage), 0, bytes.data(),
                          static_cast<int>(bytes.size()), out.data(), static_cast<int>(out.size()));
  return std::u16string(out.begin(), out.begin() + (n > 0 ? n : 0));
}

std::string SystemFromUtf16(int codePage, std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    // The system writes a surrogate pair as two "?"; the program as one.
    if (IsHigh(units[i]) && i + 1 < units.size() && IsLow(units[i + 1])) {
      out += '?';
      ++i;
      continue;
    }
    const auto unit = static_cast<wchar_t>(units[i]);
    char bytes[8];
    const int n = WideCharToMultiByte(static_cast<UINT>(codePage), 0, &unit, 1, bytes, sizeof bytes,
                                      nullptr, nullptr);
    out.append(bytes, n > 0 ? n : 0);
  }
  return out;
}

}  // namespace pellora::testing
