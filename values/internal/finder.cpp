#include "values/internal/finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellora::internal {

namespace {

// A byte test that folds case with one OR: a byte x passes when (x | orMask)
// == value. For a letter when folding, orMask is 0x20 and value the small
// letter, which passes exactly its two cases; otherwise orMask is 0 and value
// the byte itself.
struct ByteTest {
  unsigned char orMask;
  unsigned char value;

  ByteTest(unsigned char b, bool bothCases) {
    const unsigned char lower = AsciiToLower(b);
    const bool letter = bothCases && lower >= 'a' && lower <= 'z';
    orMask = letter ? 0x20 : 0;
    value = letter ? lower : b;
  }
  bool operator()(unsigned char x) const { return (x | orMask) == value; }
};

#if defined(__SSE2__)
constexpr std::size_t kPrefetchAhead = 4096;
#endif

// Finds candidate starts c in [from, last] where data[c + first.at] passes
// the first test and data[c + second.at] the second: two bytes of the needle
// at once, both cases of a letter in the same compare, 64 starts per step.
// Every call scans from `from` up to its result only, so a search that calls
// it with rising `from` reads the text once.
class PairScanner {
 public:
  struct Anchor {
    std::size_t at;  // needle index
    ByteTest test;
  };

  // Every start up to `last` must leave room for both anchors in the data.
  // Reading ahead may look at the data up to `readable` bytes, which may go
  // beyond the last start's bytes (the rest of a text searched in pieces).
  PairScanner(const unsigned char* data, std::size_t last, Anchor first, Anchor second,
              std::size_t readable = 0)
      : first_(data + first.at),
        second_(data + second.at),
        last_(last),
        aheadLimit_(std::max(last, readable > second.at ? readable - 1 - second.at : 0)),
        a_(first.test),
        b_(second.test) {}

  // The first candidate at or after `from`; Finder::npos when none.
  std::size_t Next(std::size_t from) const {
    return (a_.orMask | b_.orMask) != 0 ? NextFrom<true>(from) : NextFrom<false>(from);
  }

 private:
  template <bool kOr>
  std::size_t NextFrom(std::size_t from) const {
    std::size_t c = from;
#if defined(__SSE2__)
    const __m128i aOr = _mm_set1_epi8(static_cast<char>(a_.orMask));
    const __m128i aValue = _mm_set1_epi8(static_cast<char>(a_.value));
    const __m128i bOr = _mm_set1_epi8(static_cast<char>(b_.orMask));
    const __m128i bValue = _mm_set1_epi8(static_cast<char>(b_.value));
    // Byte k of the result is all ones when start at + k passes both tests.
    auto hits = [&](std::size_t at) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first_ + at));
      __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second_ + at));
      if constexpr (kOr) {
        x = _mm_or_si128(x, aOr);
        y = _mm_or_si128(y, bOr);
      }
      return _mm_and_si128(_mm_cmpeq_epi8(x, aValue), _mm_cmpeq_epi8(y, bValue));
    };
    // 64 starts per step while no candidate shows, then the 16 with one.
    while (c <= last_ && last_ - c >= 63) {
      // Reading well ahead keeps the scan at memory speed; the hint never
      // faults, and is kept inside the text.
      const std::size_t ahead = aheadLimit_ - c > kPrefetchAhead ? c + kPrefetchAhead : aheadLimit_;
      _mm_prefetch(reinterpret_cast<const char*>(second_ + ahead), _MM_HINT_T0);
      const __m128i h0 = hits(c);
      const __m128i h1 = hits(c + 16);
      const __m128i h2 = hits(c + 32);
      const __m128i h3 = hits(c + 48);
      const __m128i any = _mm_or_si128(_mm_or_si128(h0, h1), _mm_or_si128(h2, h3));
      if (_mm_movemask_epi8(any) != 0) {
        const __m128i parts[4] = {h0, h1, h2, h3};
        for (std::size_t k = 0; k < 4; ++k) {
          const auto mask = static_cast<unsigned>(_mm_movemask_epi8(parts[k]));
          if (mask != 0) return c + 16 * k + static_cast<std::size_t>(std::countr_zero(mask));
        }
      }
      c += 64;
    }
    while (c <= last_ && last_ - c >= 15) {
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits(c)));
      if (mask != 0) return c + static_cast<std::size_t>(std::countr_zero(mask));
      c += 16;
    }
#endif
    for (; c <= last_; ++c) {
      if (a_(first_[c]) && b_(second_[c])) return c;
    }
    return Finder::npos;
  }

  const unsigned char* first_;
  const unsigned char* second_;
  std::size_t last_;
  std::size_t aheadLimit_;  // the last start whose second anchor byte may be read ahead
  ByteTest a_;
  ByteTest b_;
};

// Finds the next offset of one byte, or of either case of a letter, in one
// pass.
class ByteScanner {
 public:
  ByteScanner(const unsigned char* data, std::size_t size, unsigned char b, bool bothCases)
      : data_(data), size_(size), test_(b, bothCases) {}

  // The first offset at or after `at` holding the byte; the size when none.
  std::size_t Next(std::size_t at) const {
    if (at >= size_) return size_;
    if (test_.orMask == 0) {
      const void* hit = std::memchr(data_ + at, test_.value, size_ - at);
      return hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data_) : size_;
    }
    const std::size_t hit = PairScanner(data_, size_ - 1, {0, test_}, {0, test_}).Next(at);
    return hit == Finder::npos ? size_ : hit;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  ByteTest test_;
};

// A rough guess how often a byte occurs in the texts this program handles
// (ASCII replies and headers, GBK text); higher is more frequent. Used only
// to pick a rare byte of the needle to scan for.
int Commonness(unsigned char b) {
  if (b >= 0x80) return 200;
  if (b == ' ') return 255;
  if (std::strchr("etaoinsr", b) != nullptr && b != 0) return 180;
  if (std::strchr("\",:.\n\r", b) != nullptr && b != 0) return 170;
  if (AsciiIsLower(b)) return 150;
  if (AsciiIsDigit(b)) return 140;
  if (AsciiIsUpper(b)) return 60;
  if (b < 0x20) return 10;
  return 40;
}

}  // namespace

std::size_t HighRunStart(const unsigned char* data, std::size_t floor, std::size_t pos) {
  std::size_t r = pos;
  if (r == floor || !BeginsDoubleByte(data[r - 1])) return r;
#if defined(__SSE2__)
  // 16 bytes at a time from the back: the sign bits mark the high bytes.
  while (r - floor >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + r - 16));
    const unsigned low = ~static_cast<unsigned>(_mm_movemask_epi8(v)) & 0xFFFFU;
    // The last low byte in the block ends the run; the run starts after it.
    if (low != 0) return r + 16 - static_cast<std::size_t>(std::countl_zero(low));
    r -= 16;
  }
#endif
  while (r > floor && BeginsDoubleByte(data[r - 1])) --r;
  return r;
}

// Decides whether a candidate offset starts a character when stepping from a
// known character start. A byte below 0x80 always ends a character (it is one
// by itself or the second byte of a pair), so the byte after it starts one;
// past it, a run of bytes of 0x80 or above splits into pairs from the run's
// start. Hence a candidate starts a character exactly when the run of high
// bytes right before it, counted back to the nearest low byte or to the known
// start, has even length. Candidates must come in increasing order; the known
// start moves up with each, so the backward scans together stay linear.
class Finder::Boundaries {
 public:
  Boundaries(const unsigned char* data, std::size_t from) : data_(data), known_(from) {}

  bool IsBoundary(std::size_t candidate) {
    const std::size_t runStart = HighRunStart(data_, known_, candidate);
    const bool boundary = ((candidate - runStart) & 1U) == 0;
    // Not a start means the candidate is a second byte: the next one starts.
    known_ = boundary ? candidate : candidate + 1;
    return boundary;
  }

 private:
  const unsigned char* data_;
  std::size_t known_;
};

Finder::Finder(std::string_view needle, bool ignoreCase, bool characterAware)
    : needle_(needle), ignoreCase_(ignoreCase), characterAware_(characterAware) {
  // Folding changes nothing for a needle without ASCII letters: a letter in
  // the text can never equal one of its bytes, folded or not.
  if (ignoreCase_) {
    ignoreCase_ = std::any_of(needle_.begin(), needle_.end(),
                              [](char c) { return AsciiIsAlpha(static_cast<unsigned char>(c)); });
  }
  // Scan for the two rarest needle bytes by a fixed guess; when folding, a
  // letter means both of its cases. A long text replaces the guess by counts
  // (SampleAnchors).
  auto cost = [&](std::size_t i) {
    const auto raw = static_cast<unsigned char>(needle_[i]);
    const unsigned char b = ignoreCase_ ? AsciiToLower(raw) : raw;
    const bool bothCases = ignoreCase_ && b >= 'a' && b <= 'z';
    return bothCases ? Commonness(b) + Commonness(b - 32) : Commonness(b);
  };
  rarest_.resize(needle_.size());
  for (std::size_t i = 0; i < rarest_.size(); ++i) rarest_[i] = i;
  std::stable_sort(rarest_.begin(), rarest_.end(),
                   [&](std::size_t a, std::size_t b) { return cost(a) < cost(b); });
  rarest_.resize(std::min<std::size_t>(rarest_.size(), 5));
  anchors_[0] = rarest_[0];
  anchors_[1] = rarest_.size() > 1 ? rarest_[1] : rarest_[0];
}

std::size_t Finder::Find(std::string_view text, std::size_t from, std::size_t before) {
  const std::size_t m = needle_.size();
  if (m == 0 || from > text.size() || text.size() - from < m) return npos;
  if (!sampled_ && text.size() - from >= kSampleAbove) SampleAnchors(text, from);
  // Matches starting before `before` end before before + m - 1; the bytes
  // after stay readable for reading ahead.
  const std::size_t readable = text.size();
  if (before <= text.size() - m) text = text.substr(0, before + m - 1);
  if (from > text.size() || text.size() - from < m) return npos;
  return ignoreCase_ ? FindAnchored<true>(text, from, readable)
                     : FindAnchored<false>(text, from, readable);
}

void Finder::SampleAnchors(std::string_view text, std::size_t from) {
  sampled_ = true;
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t last = std::min(text.size() - needle_.size(), from + kSampleBytes);
  auto anchor = [&](std::size_t i) -> PairScanner::Anchor {
    return {i, ByteTest(static_cast<unsigned char>(needle_[i]), ignoreCase_)};
  };
  // Candidates each pair of the rarest bytes would give in the sample; the
  // first pair with the fewest wins (so the guess decides ties).
  std::size_t fewest = npos;
  for (std::size_t a = 0; a < rarest_.size(); ++a) {
    for (std::size_t b = a + 1; b < rarest_.size(); ++b) {
      const PairScanner scanner(data, last, anchor(rarest_[a]), anchor(rarest_[b]));
      std::size_t count = 0;
      for (std::size_t c = scanner.Next(from); c != npos && count < fewest; c = scanner.Next(c + 1))
        ++count;
      if (count < fewest) {
        fewest = count;
        anchors_[0] = rarest_[a];
        anchors_[1] = rarest_[b];
      }
    }
  }
}

template <bool kFold>
std::size_t Finder::FindAnchored(std::string_view text, std::size_t from, std::size_t readable) {
  if (folded_.empty()) BuildTable();
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t m = folded_.size();
  Boundaries boundaries(data, from);
  const std::size_t lastStart = n - m;
  const PairScanner scanner(data, lastStart, {anchors_[0], ByteTest(folded_[anchors_[0]], kFold)},
                            {anchors_[1], ByteTest(folded_[anchors_[1]], kFold)}, readable);
  std::size_t pos = from;
  std::size_t checkedBytes = 0;
  while (pos <= lastStart) {
    const std::size_t candidate = scanner.Next(pos);
    if (candidate == npos) return npos;
    std::size_t k = 0;
    if constexpr (kFold) {
      while (k < m && AsciiToLower(data[candidate + k]) == folded_[k]) ++k;
    } else {
      while (k < m && data[candidate + k] == folded_[k]) ++k;
    }
    if (k == m && (!characterAware_ || boundaries.IsBoundary(candidate))) return candidate;
    pos = candidate + 1;
    // Checking candidates one by one is quadratic in the worst case (long
    // needles over repetitive text, or matches inside double-byte characters
    // piling up): past a linear budget, go on with the table search from here.
    checkedBytes += k + 1;
    if (checkedBytes > 4 * (pos - from) + 16 * m) return FindWithTable(text, pos, boundaries);
  }
  return npos;
}

void Finder::BuildTable() {
  const std::size_t m = needle_.size();
  folded_.resize(m);
  for (std::size_t i = 0; i < m; ++i) {
    const auto b = static_cast<unsigned char>(needle_[i]);
    folded_[i] = ignoreCase_ ? AsciiToLower(b) : b;
  }
  fail_.assign(m, 0);
  std::size_t k = 0;
  for (std::size_t i = 1; i < m; ++i) {
    while (k > 0 && folded_[i] != folded_[k]) k = fail_[k - 1];
    if (folded_[i] == folded_[k]) ++k;
    fail_[i] = k;
  }
}

std::size_t Finder::FindWithTable(std::string_view text, std::size_t from, Boundaries& boundaries) {
  if (fail_.empty()) BuildTable();
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t m = folded_.size();

  // While nothing is partly matched, skip to the needle's first byte.
  ByteScanner scanner(data, n, folded_[0], ignoreCase_);
  std::size_t matched = 0;
  std::size_t i = from;
  while (i < n) {
    if (matched == 0) {
      if (n - i < m) return npos;
      i = scanner.Next(i);
      if (i >= n) return npos;
    }
    const unsigned char b = ignoreCase_ ? AsciiToLower(data[i]) : data[i];
    while (matched > 0 && b != folded_[matched]) matched = fail_[matched - 1];
    if (b == folded_[matched]) ++matched;
    ++i;
    if (matched == m) {
      const std::size_t candidate = i - m;
      if (!characterAware_ || boundaries.IsBoundary(candidate)) return candidate;
      matched = fail_[m - 1];
    }
  }
  return npos;
}

}  // namespace pellora::internal
