// The regions of the layer below that one region of the new layer lies over,
// gathered while the region is filled: their labels, each once.
#pragma once

#include <cstdint>
#include <unordered_set>

namespace bitmap::suction {

class BelowContacts {
 public:
  void add(uint32_t label) {
    if (label == last_) return;
    last_ = label;
    labels_.insert(label);
  }

  const std::unordered_set<uint32_t>& labels() const { return labels_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t last_ = kNone;
  std::unordered_set<uint32_t> labels_;
};

}  // namespace bitmap::suction
