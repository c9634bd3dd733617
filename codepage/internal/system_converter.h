// The operating system's conversion of one code page, one character at a
// time: the only part of the code-page layer that differs between platforms
// (ICU on Linux, system_converter_icu.cpp; the Windows code-page functions,
// system_converter_win32.cpp). The shared code reads its tables off it once
// and converts with those tables alone, so every platform treats invalid
// input by the same rules.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace pellora::internal {

enum class CodePage : int { kGbk = 936, kBig5 = 950 };

class SystemConverter {
 public:
  // Opens the system's conversion of `codePage`. Not for sharing between
  // threads.
  explicit SystemConverter(CodePage codePage);
  ~SystemConverter();
  SystemConverter(const SystemConverter&) = delete;
  SystemConverter& operator=(const SystemConverter&) = delete;

  // The UTF-16 unit of one well-formed byte sequence (a byte that starts no
  // pair, or a lead byte and a trail byte); nothing when the code page leaves
  // it unassigned or the system lacks the code page.
  [[nodiscard]] std::optional<char16_t> Decode(std::string_view bytes) const;

  // The code page's own bytes for `unit`, best fit left out, packed as one
  // value (below 0x100 one byte, else high byte first); nothing without a
  // form of its own. `unit` is no surrogate.
  [[nodiscard]] std::optional<uint16_t> Encode(char16_t unit) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pellora::internal
