/*
 * Holds at most one spare buffer behind a mutex: take reuses it only on an exact size match, and
 * keep stores a returned buffer only when the slot is empty.
 */
#include "common/PixelBufferPool.h"

#include <mutex>

namespace bitmap {

namespace {

std::mutex poolMutex;
uint32_t* keptPixels = nullptr;
size_t keptCount = 0;

// Takes the kept buffer out of the pool; the caller frees or uses it.
uint32_t* takeKept(size_t& count) {
  std::lock_guard lock(poolMutex);
  count = keptCount;
  uint32_t* pixels = keptPixels;
  keptPixels = nullptr;
  keptCount = 0;
  return pixels;
}

}  // namespace

PixelBufferPool::Buffer PixelBufferPool::take(size_t count) {
  size_t found = 0;
  uint32_t* kept = takeKept(found);
  // A kept buffer of another size is freed here, not put back.
  if (kept != nullptr && found == count) return Buffer(kept, Return{count});
  delete[] kept;
  return Buffer(new uint32_t[count], Return{count});
}

void PixelBufferPool::clear() {
  size_t count = 0;
  delete[] takeKept(count);
}

void PixelBufferPool::keep(uint32_t* pixels, size_t count) {
  if (pixels == nullptr) return;
  uint32_t* dropped = pixels;
  {
    std::lock_guard lock(poolMutex);
    if (keptPixels == nullptr) {
      keptPixels = pixels;
      keptCount = count;
      dropped = nullptr;
    }
  }
  // A buffer that found the slot taken is freed after the lock is released.
  delete[] dropped;
}

}  // namespace bitmap
