// The process-wide list of analysed layers of one addon, in the order their
// analyses appended them: a layer's position is the layer index that
// GroupToBitmap and CleanSlicePointer take. Every access takes the list's
// mutex, so the JS thread can look entries up while an analysis appends.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace bitmap {

template <class Layer>
class LayerList {
 public:
  using Entry = std::shared_ptr<Layer>;

  void append(Entry layer) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(layer));
  }

  // The newest entry, or null when the list is empty.
  Entry last() const {
    std::lock_guard lock(mutex_);
    return entries_.empty() ? nullptr : entries_.back();
  }

  // The entry at `position`, or null when there is none.
  Entry at(size_t position) const {
    std::lock_guard lock(mutex_);
    return position < entries_.size() ? entries_[position] : nullptr;
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

  std::vector<Entry> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

  // Drops every entry; their records are freed once no job holds them.
  void clear() {
    std::vector<Entry> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(entries_);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace bitmap
