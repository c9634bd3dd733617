#include "codepage/gbk_table.h"

#include <algorithm>

#include "codepage/internal/char_tables.h"
#include "codepage/internal/dbcs_probe.h"

namespace pellora {

static_assert(internal::DbcsDecodeTable::kLeadByte == 0xFFFF &&
              internal::DbcsDecodeTable::kNoPair == 0xFFFF);

GbkTable::GbkTable() {
  internal::DbcsDecodeTable decode = internal::ProbeDecodeTable(internal::CodePage::kGbk);
  std::copy(decode.single.begin(), decode.single.end(), single_);
  pair_ = std::move(decode.pair);
  encode_ = internal::ProbeEncodeTable(internal::CodePage::kGbk);
  // Units without a form of their own are written as their best fit where
  // the code page has one, from the shared table rather than the system's,
  // so that every platform writes the same.
  for (const internal::GbkBestFit& fit : internal::GbkBestFits()) {
    if (encode_[fit.unit] == u'?') encode_[fit.unit] = fit.bytes;
  }
}

const GbkTable& GbkTable::Get() {
  // Never destroyed, as everything detached threads read (values/detached_thread.h).
  static const GbkTable* const table = new GbkTable;
  return *table;
}

}  // namespace pellora
