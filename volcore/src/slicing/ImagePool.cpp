#include "slicing/ImagePool.h"

#include <algorithm>

namespace volcore {

namespace {

// Enough for the images a machine draws and encodes at once, taken back in
// bursts as JS collects them: more are freed.
constexpr size_t kMaxKept = 16;

}  // namespace

ImagePool& ImagePool::Instance() {
  static ImagePool* const pool = new ImagePool();
  return *pool;
}

std::unique_ptr<uint8_t[]> ImagePool::Take(size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto same =
        std::find_if(kept_.begin(), kept_.end(), [bytes](const auto& kept) { return kept.first == bytes; });
    if (same != kept_.end()) {
      std::unique_ptr<uint8_t[]> block = std::move(same->second);
      kept_.erase(same);
      return block;
    }
  }
  return std::unique_ptr<uint8_t[]>(new uint8_t[bytes]);
}

void ImagePool::Give(std::unique_ptr<uint8_t[]> block, size_t bytes) {
  std::unique_ptr<uint8_t[]> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  // The oldest block goes first: a new image size replaces the old ones.
  if (kept_.size() == kMaxKept) {
    dropped = std::move(kept_.front().second);
    kept_.erase(kept_.begin());
  }
  kept_.emplace_back(bytes, std::move(block));
}

void ImagePool::Release() {
  std::vector<std::pair<size_t, std::unique_ptr<uint8_t[]>>> kept;
  std::lock_guard<std::mutex> lock(mutex_);
  kept.swap(kept_);
}

}  // namespace volcore
