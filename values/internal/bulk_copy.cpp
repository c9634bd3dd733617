#include "values/internal/bulk_copy.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pellora::internal {

namespace {

// Below this a buffer is left to the allocator as it is.
constexpr std::size_t kLargeBuffer = std::size_t{8} << 20;

// Asks for huge pages over the buffer's whole pages: a fresh large buffer is
// otherwise faulted in one small page at a time while it is written, which
// costs more than the copy itself. A hint only: the bytes are unaffected and
// a refusal changes nothing.
void AdviseWholeWrite([[maybe_unused]] char* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kPage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace

void ReserveForWrite(std::string& out, std::size_t capacity) {
  out.reserve(capacity);
  if (capacity >= kLargeBuffer) AdviseWholeWrite(out.data(), out.capacity());
}

std::string CopyOf(std::string_view bytes) {
  std::string out;
  ReserveForWrite(out, bytes.size());
  out.append(bytes);
  return out;
}

}  // namespace pellora::internal
