// Code page 936 one character at a time, for decoders that must see whole
// characters (118 characters have a backslash, 0x5C, as their second byte) and
// for fast conversion loops. Built once from the system's 936 conversion
// (internal/system_converter.h) and the checked-in best-fit pairs, then shared
// read-only by every thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace pellora {

class GbkTable {
 public:
  // The process-wide table; built on first use, safely for threads.
  static const GbkTable& Get();

  // Writes the 936 bytes packed in `code` (as Encode packs them: below 0x100
  // one byte, else two, high byte first) at `o` and returns the end of them.
  // Stores two bytes either way, so `o` needs room for two.
  static char* Put(char* o, uint16_t code) noexcept {
    const bool two = code >= 0x100;
    uint16_t stored = 0;
    if constexpr (std::endian::native == std::endian::little) {
      stored = two ? static_cast<uint16_t>(code >> 8 | code << 8) : code;
    } else {
      stored = two ? code : static_cast<uint16_t>(code << 8);
    }
    std::memcpy(o, &stored, 2);
    return o + (two ? 2 : 1);
  }

  // Decodes the character that starts at text[pos] (pos < text.size()) into
  // one UTF-16 unit and returns how many bytes it took (1 or 2). Bytes without
  // a meaning decode to '?': a lead byte whose next byte cannot follow it, or
  // that ends the text, takes one byte; an unassigned pair takes two.
  int Decode(std::string_view text, std::size_t pos, char16_t& unit) const noexcept {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const char16_t single = single_[lead];
    if (single != kLeadByte) {
      unit = single;
      return 1;
    }
    if (pos + 1 < text.size()) {
      const char16_t pair = pair_[lead << 8 | static_cast<unsigned char>(text[pos + 1])];
      if (pair != kNoPair) {
        unit = pair;
        return 2;
      }
    }
    unit = u'?';
    return 1;
  }

  // The 936 bytes of one UTF-16 unit packed as one value: below 0x100 a single
  // byte, otherwise two bytes, high byte first. A unit without a 936 form gets
  // its best fit where the code page has one (U+00A2 A1 E9, U+00B2 "2",
  // U+F900 to its unified ideograph), else '?' (every surrogate included).
  // Only U+0000 gives 0.
  uint16_t Encode(char16_t unit) const noexcept { return encode_[unit]; }

  // The values of Encode for every unit, 0x10000 entries indexed by unit, for
  // conversion loops that look them up without a call.
  const uint16_t* EncodeTable() const noexcept { return encode_.data(); }

 private:
  GbkTable();

  static constexpr char16_t kLeadByte = 0xFFFF;
  static constexpr char16_t kNoPair = 0xFFFF;

  char16_t single_[256];
  std::vector<char16_t> pair_;    // [lead << 8 | trail]
  std::vector<uint16_t> encode_;  // [unit]
};

}  // namespace pellora
