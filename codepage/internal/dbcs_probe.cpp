#include "codepage/internal/dbcs_probe.h"

#include <string_view>

namespace pellora::internal {
namespace {

constexpr char16_t kQuestion = u'?';

// The bytes that begin a pair in the code pages 936 and 950.
bool IsDbcsLeadByte(int byte) { return byte >= 0x81 && byte <= 0xFE; }

// Big5 assigns no pair with a second byte of 0x80-0xA0, but such a pair still
// reads as one unassigned character, as in 936.
bool IsTrailByte(int byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
}

}  // namespace

DbcsDecodeTable ProbeDecodeTable(CodePage codePage) {
  const SystemConverter converter(codePage);
  DbcsDecodeTable table;
  table.pair.assign(0x10000, DbcsDecodeTable::kNoPair);
  for (int b = 0; b < 0x100; ++b) {
    if (b < 0x80) {
      table.single[b] = static_cast<char16_t>(b);
    } else if (IsDbcsLeadByte(b)) {
      table.single[b] = DbcsDecodeTable::kLeadByte;
    } else {
      const char byte = static_cast<char>(b);
      const std::optional<char16_t> unit = converter.Decode(std::string_view(&byte, 1));
      // A unit that equals a marker value would read as the marker: '?'.
      table.single[b] = unit && *unit != DbcsDecodeTable::kLeadByte ? *unit : kQuestion;
    }
  }
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0; trail < 0x100; ++trail) {
      if (!IsTrailByte(trail)) continue;
      const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::optional<char16_t> unit = converter.Decode(std::string_view(bytes, 2));
      table.pair[lead << 8 | trail] = unit && *unit != DbcsDecodeTable::kNoPair ? *unit : kQuestion;
    }
  }
  return table;
}

std::vector<uint16_t> ProbeEncodeTable(CodePage codePage) {
  const SystemConverter converter(codePage);
  std::vector<uint16_t> table(0x10000, static_cast<uint16_t>(kQuestion));
  for (int u = 0; u < 0x10000; ++u) {
    if (u < 0x80) {
      table[u] = static_cast<uint16_t>(u);
    } else if (u < 0xD800 || u > 0xDFFF) {
      table[u] = converter.Encode(static_cast<char16_t>(u)).value_or(kQuestion);
    }
  }
  return table;
}

}  // namespace pellora::internal
