// Memory for layer images, kept for reuse. A print draws hundreds of images
// of one size, each handed to JS and freed when JS collects it. An image
// drawn into a block freed before is spared the page faults of fresh memory,
// and the blocks stay few: freed to the allocator, they would spread over the
// heaps of the many threads that draw, encode and collect images, where
// freed blocks stay part of the process's resident memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace volcore {

class ImagePool {
 public:
  // The one pool, created on first use (thread-safe), kept to the end of the
  // process.
  static ImagePool& Instance();

  // A block of `bytes` bytes, its content left as it is.
  std::unique_ptr<uint8_t[]> Take(size_t bytes);

  // Takes back a block of `bytes` bytes for a later Take, freeing the oldest
  // blocks kept when they would hold more than a bound in bytes.
  void Give(std::unique_ptr<uint8_t[]> block, size_t bytes);

  // Frees every block kept.
  void Release();

 private:
  ImagePool() = default;

  std::mutex mutex_;
  std::vector<std::pair<size_t, std::unique_ptr<uint8_t[]>>> kept_;  // (bytes, block), oldest first
  size_t keptBytes_ = 0;
};

}  // namespace volcore
