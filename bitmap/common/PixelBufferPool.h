// Keeps the pixel memory of the last released image for the next image of the
// same size. A print releases layer k - 1 while layer k is analysed, so the
// copy of layer k + 1 lands in memory that is already mapped instead of
// faulting in fresh pages, which at 8K costs more than the copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace bitmap {

class PixelBufferPool {
 public:
  // Hands a buffer back to the pool when its image is freed.
  struct Return {
    size_t count = 0;
    void operator()(uint32_t* pixels) const { keep(pixels, count); }
  };
  using Buffer = std::unique_ptr<uint32_t[], Return>;

  // A buffer of `count` uninitialised pixels, the kept one if it fits.
  static Buffer take(size_t count);

  // Frees the kept buffer (the end of a print).
  static void clear();

 private:
  static void keep(uint32_t* pixels, size_t count);
};

}  // namespace bitmap
