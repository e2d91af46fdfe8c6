#include "common/PixelImage.h"

#include "common/Pixel.h"

#include <emmintrin.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace bitmap {

PixelImage::PixelImage(uint16_t width, uint16_t height)
    : width_(width), height_(height), pixels_(PixelBufferPool::take(pixelCountOf(width, height))) {}

PixelImage PixelImage::copyOpaque(const void* data, size_t byteLength, uint16_t width, uint16_t height) {
  const size_t needed = byteSizeOf(width, height);
  // A buffer of another size is an image of another size (a layer of an
  // earlier print, say): only one of exactly this size is read.
  if (data == nullptr ? needed != 0 : byteLength != needed) {
    throw std::length_error("ArrayBuffer holds " + std::to_string(byteLength) + " bytes, " +
                            (byteLength < needed ? "fewer" : "more") + " than the " + std::to_string(needed) +
                            " bytes of a " + std::to_string(width) + " x " + std::to_string(height) + " image");
  }
  PixelImage image(width, height);
  const auto* source = static_cast<const unsigned char*>(data);
  uint32_t* target = image.data();
  const size_t count = image.pixelCount();
  const auto copyOne = [&](size_t i) {
    uint32_t word;
    std::memcpy(&word, source + i * sizeof word, sizeof word);
    target[i] = word | pixel::kOpaque;
  };
  size_t i = 0;
  for (; i < count && reinterpret_cast<uintptr_t>(target + i) % 16 != 0; ++i) copyOne(i);
  // Four pixels at a time, written past the caches: the image is far larger
  // than them and is read back only by the analysis.
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(pixel::kOpaque));
  for (; i + 4 <= count; i += 4) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * 4));
    _mm_stream_si128(reinterpret_cast<__m128i*>(target + i), _mm_or_si128(words, opaque));
  }
  _mm_sfence();
  for (; i < count; ++i) copyOne(i);
  return image;
}

}  // namespace bitmap
