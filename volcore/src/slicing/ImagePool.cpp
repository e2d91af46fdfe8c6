#include "slicing/ImagePool.h"

#include <algorithm>

namespace volcore {

namespace {

// Enough for the images a machine draws and encodes at once, taken back in
// bursts as JS collects them (sixteen layers of 1440 x 2560): more are freed,
// so that large images keep no more memory than that.
constexpr size_t kMaxKeptBytes = size_t(16) * 1440 * 2560;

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
      keptBytes_ -= bytes;
      return block;
    }
  }
  return std::unique_ptr<uint8_t[]>(new uint8_t[bytes]);
}

void ImagePool::Give(std::unique_ptr<uint8_t[]> block, size_t bytes) {
  if (bytes > kMaxKeptBytes) return;
  // The oldest blocks go first: a new image size replaces the old ones.
  std::vector<std::unique_ptr<uint8_t[]>> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  while (keptBytes_ + bytes > kMaxKeptBytes) {
    keptBytes_ -= kept_.front().first;
    dropped.push_back(std::move(kept_.front().second));
    kept_.erase(kept_.begin());
  }
  keptBytes_ += bytes;
  kept_.emplace_back(bytes, std::move(block));
}

void ImagePool::Release() {
  std::vector<std::pair<size_t, std::unique_ptr<uint8_t[]>>> kept;
  std::lock_guard<std::mutex> lock(mutex_);
  kept.swap(kept_);
  keptBytes_ = 0;
}

}  // namespace volcore
