// FindText, ReplaceSubtext and ReplaceSubbytes.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "values/internal/bulk_copy.h"
#include "values/internal/finder.h"
#include "values/text_ops.h"

namespace pellora {

namespace {

using internal::Finder;

// Offset where scanning begins: start - 1, or 0 for a start of 1 or less.
std::size_t StartOffset(int start) { return start <= 1 ? 0 : static_cast<std::size_t>(start) - 1; }

// Growing replacements size the result from the matches in this many bytes
// after the start: exactly when that covers the text, else by their rate.
constexpr std::size_t kSizingWindow = std::size_t{256} << 10;

// Text without matches is searched and copied in pieces of this size, so
// each is copied while the search has it in the cache.
constexpr std::size_t kPiece = std::size_t{4} << 10;

// Room for the result: the text's size when replacements do not grow it;
// otherwise the matches in the sizing window are found ahead (into `ahead`)
// and the rest extrapolated, a little over. An estimate that falls short only
// costs the string's own growth.
std::size_t ResultCapacity(std::string_view text, std::size_t s, std::size_t m, std::size_t r,
                           std::optional<int> count, Finder& finder,
                           std::vector<std::size_t>& ahead) {
  const std::size_t n = text.size();
  if (r <= m) return n;
  const std::size_t windowEnd = std::min(n, s + kSizingWindow);
  auto wanted = [&] { return !count || ahead.size() < static_cast<std::size_t>(*count); };
  while (wanted()) {
    const std::size_t hit = finder.Find(text, ahead.empty() ? s : ahead.back() + m, windowEnd);
    if (hit == Finder::npos) break;
    ahead.push_back(hit);
  }
  std::size_t matches = ahead.size();
  if (windowEnd < n && wanted()) {
    const double rate = static_cast<double>(matches) / static_cast<double>(windowEnd - s);
    matches += static_cast<std::size_t>(rate * static_cast<double>(n - windowEnd) * 1.125) + 1;
    matches = std::min(matches, (n - s) / m);
    if (count) matches = std::min(matches, static_cast<std::size_t>(*count));
  }
  return n + matches * (r - m);
}

// The first character start at or after `at` when stepping from the
// character start `from`: `at` itself unless it is the second byte of a pair.
std::size_t CharStartFrom(std::string_view text, std::size_t from, std::size_t at) {
  const auto* d = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t runStart = internal::HighRunStart(d, from, at);
  return ((at - runStart) & 1U) == 0 ? at : at + 1;
}

std::string ReplaceAll(std::string_view text, std::string_view sub, std::string_view replacement,
                       int start, std::optional<int> count, bool ignoreCase, bool characterAware) {
  const std::size_t s = StartOffset(start);
  if (text.empty() || sub.empty() || s >= text.size() || (count && *count <= 0))
    return internal::CopyOf(text);

  const std::size_t n = text.size();
  const std::size_t m = sub.size();
  Finder finder(sub, ignoreCase, characterAware);
  std::vector<std::size_t> ahead;
  std::string out;
  internal::ReserveForWrite(out,
                            ResultCapacity(text, s, m, replacement.size(), count, finder, ahead));
  out.append(text.substr(0, s));
  std::size_t pos = s;
  std::size_t next = 0;
  int64_t done = 0;
  while (!count || done < *count) {
    std::size_t hit = Finder::npos;
    if (next < ahead.size()) {
      hit = ahead[next++];
    } else {
      // After a match the scan restarts at its end, taken as a character
      // start. A piece without a match is copied whole, and the search goes
      // on at the first character start after it.
      const std::size_t before = pos + std::min(kPiece, n - pos);
      hit = finder.Find(text, pos, before);
      if (hit == Finder::npos) {
        if (n < m || before > n - m) break;  // no match can start further on
        const std::size_t resume = characterAware ? CharStartFrom(text, pos, before) : before;
        out.append(text.substr(pos, resume - pos));
        pos = resume;
        continue;
      }
    }
    out.append(text.substr(pos, hit - pos));
    out.append(replacement);
    pos = hit + m;
    ++done;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

int FindText(std::string_view text, std::string_view sub, int start, bool ignoreCase) {
  const std::size_t s = StartOffset(start);
  if (s >= text.size()) return -1;
  if (sub.empty()) return 1;
  // Only matches whose 1-based position fits an int can be reported: the
  // search window ends where a match would start past INT_MAX.
  constexpr std::size_t kLastStart = static_cast<std::size_t>(INT_MAX) - 1;
  std::string_view window = text;
  if (text.size() >= sub.size() && text.size() - sub.size() > kLastStart)
    window = window.substr(0, kLastStart + sub.size());
  Finder finder(sub, ignoreCase, /*characterAware=*/true);
  const std::size_t hit = finder.Find(window, s);
  return hit == Finder::npos ? -1 : static_cast<int>(hit + 1);
}

Text ReplaceSubtext(std::string_view text, std::string_view sub, std::string_view replacement,
                    int start, std::optional<int> count, bool caseSensitive) {
  return ReplaceAll(text, sub, replacement, start, count, !caseSensitive,
                    /*characterAware=*/true);
}

ByteString ReplaceSubbytes(std::string_view bytes, std::string_view run,
                           std::string_view replacement, int start, std::optional<int> count) {
  return ReplaceAll(bytes, run, replacement, start, count,
                    /*ignoreCase=*/false, /*characterAware=*/false);
}

}  // namespace pellora
