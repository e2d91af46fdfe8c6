// An owned layer image of width x height pixel words, row by row from the
// top-left pixel.
#pragma once

#include "common/PixelBufferPool.h"

#include <cstddef>
#include <cstdint>

namespace bitmap {

class PixelImage {
 public:
  // An image whose pixels are left for the caller to fill.
  PixelImage(uint16_t width, uint16_t height);

  // Copies width x height pixels from `data`, making every pixel opaque
  // (alpha 255, that is unlabelled). Throws std::length_error when
  // `byteLength` is not the byte size of the image.
  static PixelImage copyOpaque(const void* data, size_t byteLength, uint16_t width, uint16_t height);

  static size_t byteSizeOf(uint16_t width, uint16_t height) { return pixelCountOf(width, height) * sizeof(uint32_t); }
  static size_t pixelCountOf(uint16_t width, uint16_t height) { return static_cast<size_t>(width) * height; }

  uint16_t width() const { return width_; }
  uint16_t height() const { return height_; }
  size_t pixelCount() const { return pixelCountOf(width_, height_); }
  size_t byteSize() const { return byteSizeOf(width_, height_); }
  bool contains(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  uint32_t* data() { return pixels_.get(); }
  const uint32_t* data() const { return pixels_.get(); }
  uint32_t& operator[](size_t index) { return pixels_[index]; }
  uint32_t operator[](size_t index) const { return pixels_[index]; }

 private:
  uint16_t width_;
  uint16_t height_;
  PixelBufferPool::Buffer pixels_;
};

}  // namespace bitmap
