#include "PixelImage.h"

#include "Pixel.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace bitmap {

PixelImage::PixelImage(uint16_t width, uint16_t height)
    : width_(width),
      height_(height),
      pixels_(PixelBufferPool::take(pixelCountOf(width, height))) {}

PixelImage PixelImage::copyOpaque(const void* data, size_t byteLength, uint16_t width,
                                  uint16_t height) {
  const size_t needed = byteSizeOf(width, height);
  if (data == nullptr ? needed != 0 : byteLength < needed) {
    throw std::length_error("ArrayBuffer holds " + std::to_string(byteLength) +
                            " bytes, fewer than the " + std::to_string(needed) +
                            " bytes of a " + std::to_string(width) + " x " +
                            std::to_string(height) + " image");
  }
  PixelImage image(width, height);
  const auto* source = static_cast<const unsigned char*>(data);
  uint32_t* target = image.data();
  const size_t count = image.pixelCount();
  for (size_t i = 0; i < count; ++i) {
    uint32_t word;
    std::memcpy(&word, source + i * sizeof word, sizeof word);
    target[i] = word | pixel::kOpaque;
  }
  return image;
}

}  // namespace bitmap
