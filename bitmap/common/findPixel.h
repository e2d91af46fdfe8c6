// Finds the next pixel that passes a test, at or after `from`: the index, or
// `count` when there is none. Tests four pixels at a time with SSE2, so long
// stretches of other pixels pass quickly.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace bitmap {

// Passes pixels whose bits under `mask` equal `value` (or, when `equal` is
// false, differ from it).
struct PixelTest {
  uint32_t mask;
  uint32_t value;
  bool equal;

  bool operator()(uint32_t pixel) const { return ((pixel & mask) == value) == equal; }
};

inline size_t findPixel(const uint32_t* pixels, size_t from, size_t count, PixelTest test) {
  const __m128i mask = _mm_set1_epi32(static_cast<int>(test.mask));
  const __m128i value = _mm_set1_epi32(static_cast<int>(test.value));
  // movemask of the comparison: 0xFFFF when all four equal, 0 when none does.
  const int noneFound = test.equal ? 0 : 0xFFFF;
  size_t index = from;
  for (; index + 4 <= count; index += 4) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + index));
    const __m128i same = _mm_cmpeq_epi32(_mm_and_si128(words, mask), value);
    if (_mm_movemask_epi8(same) != noneFound) break;
  }
  for (; index < count; ++index) {
    if (test(pixels[index])) return index;
  }
  return count;
}

}  // namespace bitmap
