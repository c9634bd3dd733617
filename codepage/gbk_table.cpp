#include "codepage/gbk_table.h"

#include <algorithm>

#include "codepage/internal/char_tables.h"
#include "codepage/internal/dbcs_probe.h"
#include "codepage/internal/icu_converter.h"

namespace pellora {

static_assert(internal::DbcsDecodeTable::kLeadByte == 0xFFFF &&
              internal::DbcsDecodeTable::kNoPair == 0xFFFF);

GbkTable::GbkTable() {
  internal::DbcsDecodeTable decode = internal::ProbeDecodeTable(internal::kGbkConverterName);
  std::copy(decode.single.begin(), decode.single.end(), single_);
  pair_ = std::move(decode.pair);
  encode_ = internal::ProbeEncodeTable(internal::kGbkConverterName);
  // Units without a form of their own are written as their best fit where
  // the code page has one, as the platform's converter does.
  for (const internal::GbkBestFit& fit : internal::GbkBestFits()) {
    if (encode_[fit.unit] == u'?') encode_[fit.unit] = fit.bytes;
  }
}

const GbkTable& GbkTable::Get() {
  static const GbkTable table;
  return table;
}

}  // namespace pellora
