// Tables of the double-byte code pages 936 and 950, read off the system's
// converter once, one byte sequence at a time, so that the conversion loops
// work from plain arrays and give a fixed result for every byte sequence.
// Which bytes start a pair and which may follow is fixed here, the same on
// every platform; only what a well-formed sequence means comes from the
// system.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "codepage/internal/system_converter.h"

namespace pellora::internal {

struct DbcsDecodeTable {
  // In `single`: the byte starts a two-byte character.
  static constexpr char16_t kLeadByte = 0xFFFF;
  // In `pair`: the second byte does not continue the lead byte; the lead byte
  // alone is invalid and the second byte is read again on its own.
  static constexpr char16_t kNoPair = 0xFFFF;

  // What each byte means on its own; '?' where it means nothing.
  std::array<char16_t, 256> single{};
  // Indexed by lead << 8 | second byte: the UTF-16 unit of the pair, '?' for
  // a well-formed pair the code page leaves unassigned, or kNoPair.
  std::vector<char16_t> pair;
};

// The decoding table of `codePage`: lead bytes 0x81-0xFE, second bytes
// 0x40-0x7E and 0x80-0xFE. ASCII is itself; without the system's code page
// every other byte is '?'.
DbcsDecodeTable ProbeDecodeTable(CodePage codePage);

// For every UTF-16 unit, its own bytes in `codePage` (best fit left out)
// packed as one value (below 0x100 one byte, otherwise high byte first); '?'
// for units without a form there, surrogates included. Without the system's
// code page, ASCII maps to itself and everything else to '?'.
std::vector<uint16_t> ProbeEncodeTable(CodePage codePage);

}  // namespace pellora::internal
