#include "codepage/internal/big5_table.h"

#include <string>

#include "codepage/gbk_table.h"
#include "codepage/internal/char_tables.h"
#include "codepage/internal/dbcs_probe.h"

namespace pellora::internal {
namespace {

constexpr uint16_t kQuestion = '?';

// The 936 bytes of one character read from Big5: first the plain conversion
// (with its best fit), then the simplified form of the Han ideograph that
// gives, where 936 can write it. A character whose conversion gives "?" stays
// "?"; one whose simplified form 936 lacks keeps its traditional form.
uint16_t SimplifiedBytes(char16_t unit, const GbkTable& gbk) {
  const uint16_t bytes = gbk.Encode(unit);
  if (bytes < 0x80) return bytes;  // ASCII, '?' included
  const std::string text =
      bytes < 0x100 ? std::string(1, static_cast<char>(bytes))
                    : std::string{static_cast<char>(bytes >> 8), static_cast<char>(bytes & 0xFF)};
  char16_t converted = 0;
  gbk.Decode(text, 0, converted);
  const char32_t simplified = SimplifiedHan(converted);
  if (simplified == converted || simplified > 0xFFFF) return bytes;
  const uint16_t simplifiedBytes = gbk.Encode(static_cast<char16_t>(simplified));
  return simplifiedBytes == kQuestion ? bytes : simplifiedBytes;
}

Big5Table BuildTable() {
  const DbcsDecodeTable decode = ProbeDecodeTable(CodePage::kBig5);
  const GbkTable& gbk = GbkTable::Get();
  Big5Table table;
  table.pair.assign(0x10000, Big5Table::kNoPair);
  for (int b = 0; b < 0x100; ++b) {
    table.single[b] = decode.single[b] == DbcsDecodeTable::kLeadByte
                          ? Big5Table::kLeadByte
                          : SimplifiedBytes(decode.single[b], gbk);
  }
  for (std::size_t i = 0; i < decode.pair.size(); ++i) {
    if (decode.pair[i] == DbcsDecodeTable::kNoPair) continue;
    table.pair[i] = SimplifiedBytes(decode.pair[i], gbk);
  }
  return table;
}

}  // namespace

const Big5Table& GetBig5Table() {
  // Never destroyed, as everything detached threads read (values/detached_thread.h).
  static const Big5Table* const table = new Big5Table(BuildTable());
  return *table;
}

}  // namespace pellora::internal
