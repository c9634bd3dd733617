// Copying runs of bytes that need no work, sixteen bytes at a time where
// SSE2 is there: the fast loops of the code-page conversion and the escape
// decoder.
#pragma once

#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellora::internal {

// Copies in[i], in[i + 1], ... to o up to the first byte that `Stops` marks
// or the end, and moves i and o past the bytes copied. `Stops` provides
//   static bool Byte(const unsigned char* in, std::size_t size, std::size_t i):
//     whether in[i] ends the run;
//   static unsigned Block(const unsigned char* at) (with SSE2 only): bit k
//     set where at[k] ends the run, for k < 16; it may read kLookAhead bytes
//     past the sixteen;
//   static constexpr std::size_t kLookAhead.
// Whole blocks are stored before they are tested, so o needs room for 32
// bytes past the bytes copied (never more than the input has left when o does
// not run ahead of in + i).
template <class Stops>
inline void CopyRun(const unsigned char* in, std::size_t size, std::size_t& i, char*& o) {
#if defined(__SSE2__)
  constexpr std::size_t kAhead = Stops::kLookAhead;
  const auto copy = [&](std::size_t at) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + (at - i)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at)));
  };
  while (size - i >= 32 + kAhead) {
    copy(i);
    copy(i + 16);
    const unsigned stops = Stops::Block(in + i) | Stops::Block(in + i + 16) << 16;
    if (stops != 0) {
      const int n = std::countr_zero(stops);
      i += static_cast<std::size_t>(n);
      o += n;
      return;
    }
    i += 32;
    o += 32;
  }
  while (size - i >= 16 + kAhead) {
    copy(i);
    const unsigned stops = Stops::Block(in + i);
    if (stops != 0) {
      const int n = std::countr_zero(stops);
      i += static_cast<std::size_t>(n);
      o += n;
      return;
    }
    i += 16;
    o += 16;
  }
#endif
  while (i < size && !Stops::Byte(in, size, i)) *o++ = static_cast<char>(in[i++]);
}

// Stops at every byte of 0x80 and above: copies ASCII.
struct AsciiRun {
  static constexpr std::size_t kLookAhead = 0;
  static bool Byte(const unsigned char* in, std::size_t, std::size_t i) { return in[i] >= 0x80; }
#if defined(__SSE2__)
  static unsigned Block(const unsigned char* at) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))));
  }
#endif
};

}  // namespace pellora::internal
