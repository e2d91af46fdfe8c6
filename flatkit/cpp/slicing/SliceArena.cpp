#include "slicing/SliceArena.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

namespace flatkit {

namespace {

// Blocks given back are kept by size and lent again for requests they fit
// with at most half to spare.
class SliceKeptBlocks final : public std::pmr::memory_resource {
 private:
  static constexpr size_t kKeptBytes = size_t{64} << 20;
  static constexpr size_t kAlignment = alignof(std::max_align_t);

  void* do_allocate(size_t bytes, size_t alignment) override {
    if (alignment > kAlignment) return ::operator new(bytes, std::align_val_t(alignment));
    {
      std::lock_guard lock(mutex_);
      const auto found = kept_.lower_bound(bytes);
      if (found != kept_.end() && found->first / 2 <= bytes) {
        void* block = found->second;
        lent_.emplace(block, found->first);
        keptBytes_ -= found->first;
        kept_.erase(found);
        return block;
      }
    }
    return ::operator new(bytes);
  }

  void do_deallocate(void* block, size_t bytes, size_t alignment) override {
    if (alignment > kAlignment) return ::operator delete(block, bytes, std::align_val_t(alignment));
    {
      std::lock_guard lock(mutex_);
      if (const auto lent = lent_.find(block); lent != lent_.end()) {
        bytes = lent->second;
        lent_.erase(lent);
      }
      if (keptBytes_ + bytes <= kKeptBytes) {
        kept_.emplace(bytes, block);
        keptBytes_ += bytes;
        return;
      }
    }
    ::operator delete(block, bytes);
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  std::mutex mutex_;
  std::multimap<size_t, void*> kept_;
  // The true sizes of the kept blocks lent out.
  std::unordered_map<void*, size_t> lent_;
  size_t keptBytes_ = 0;
};

}  // namespace

std::pmr::memory_resource* SliceArenaBlocks() {
  // Made on first use and kept for the life of the process.
  static SliceKeptBlocks* const blocks = new SliceKeptBlocks;
  return blocks;
}

}  // namespace flatkit
