// The Windows code-page functions. Decoding uses the flags 0, as the program
// always has; an unassigned sequence then comes back as the code page's
// default character "?". Encoding asks for the code page's own forms only
// (WC_NO_BEST_FIT_CHARS) and learns from the default-character report whether
// there was one. The best fits are added by the shared code from its own
// table, so that they are the same everywhere: wine's best fits for 936 leave
// out five that table has (the halfwidth arrows U+FFE9 to U+FFEC, U+FFEE).
#include <windows.h>

#include "codepage/internal/system_converter.h"

namespace pellora::internal {

struct SystemConverter::State {
  UINT codePage = 0;
  bool available = false;
};

SystemConverter::SystemConverter(CodePage codePage) : state_(std::make_unique<State>()) {
  state_->codePage = static_cast<UINT>(codePage);
  state_->available = IsValidCodePage(state_->codePage) != FALSE;
}

SystemConverter::~SystemConverter() = default;

std::optional<char16_t> SystemConverter::Decode(std::string_view bytes) const {
  if (!state_->available) return std::nullopt;
  wchar_t units[4];
  const int length = MultiByteToWideChar(state_->codePage, 0, bytes.data(),
                                         static_cast<int>(bytes.size()), units, 4);
  if (length != 1) return std::nullopt;
  if (units[0] == L'?' && bytes != "?") return std::nullopt;
  return static_cast<char16_t>(units[0]);
}

std::optional<uint16_t> SystemConverter::Encode(char16_t unit) const {
  if (!state_->available) return std::nullopt;
  const auto source = static_cast<wchar_t>(unit);
  char bytes[8];
  BOOL usedDefault = FALSE;
  const int length = WideCharToMultiByte(state_->codePage, WC_NO_BEST_FIT_CHARS, &source, 1, bytes,
                                         sizeof bytes, nullptr, &usedDefault);
  if (usedDefault || length < 1 || length > 2) return std::nullopt;
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (length == 1) return first;
  return static_cast<uint16_t>(first << 8 | static_cast<unsigned char>(bytes[1]));
}

}  // namespace pellora::internal
