// Substring search shared by FindText, ReplaceSubtext and ReplaceSubbytes.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "values/ascii.h"

namespace pellora::internal {

// A byte of 0x80 or above: in a Text it begins a double-byte character,
// whatever byte follows (the code pages themselves start theirs at 0x81).
inline bool BeginsDoubleByte(unsigned char b) { return b >= 0x80; }

// The start of the run of bytes of 0x80 or above that ends right before
// `pos`, looking no further back than `floor` (floor <= pos).
std::size_t HighRunStart(const unsigned char* data, std::size_t floor, std::size_t pos);

// Searches one needle, possibly many times over the same or other texts.
//
// With character awareness a match counts only where it starts a character,
// stepping from the `from` offset given to Find: a byte of 0x80 or above and
// the next byte form one character. Candidates come from a scan (SSE2 where
// available) for two of the needle's rarest bytes at once, both cases of a
// letter in the same compare when folding, and their boundary is resolved
// lazily (see IsBoundary in the .cpp), so text is skipped at memory speed. Every Find
// is linear in the bytes it passes plus the needle's length: when candidates
// cost too much to check, it finishes with a Knuth-Morris-Pratt scan.
class Finder {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // `needle` must outlive the Finder and must not be empty.
  Finder(std::string_view needle, bool ignoreCase, bool characterAware);

  // Offset of the first match starting at or after `from` and before
  // `before`, with `from` taken as a character start; npos when none lies
  // wholly inside `text`.
  std::size_t Find(std::string_view text, std::size_t from, std::size_t before = npos);

 private:
  class Boundaries;

  // Texts this long from the search start pick the scanned bytes by counting
  // in a sample of the text.
  static constexpr std::size_t kSampleAbove = std::size_t{64} << 10;
  static constexpr std::size_t kSampleBytes = std::size_t{4} << 10;

  void SampleAnchors(std::string_view text, std::size_t from);
  template <bool kFold>
  std::size_t FindAnchored(std::string_view text, std::size_t from, std::size_t readable);
  std::size_t FindWithTable(std::string_view text, std::size_t from, Boundaries& boundaries);
  void BuildTable();

  std::string_view needle_;
  bool ignoreCase_;
  bool characterAware_;
  std::size_t anchors_[2] = {0, 0};  // needle indexes of the bytes scanned for
  std::vector<std::size_t> rarest_;  // needle indexes, rarest first by a guess
  bool sampled_ = false;
  std::vector<unsigned char> folded_;  // the needle, folded when ignoring case
  std::vector<std::size_t> fail_;      // KMP failure function, built on demand
};

}  // namespace pellora::internal
