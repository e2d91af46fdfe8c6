// One analysed layer of suction or minima: its size, its labelled image and
// the groups its analysis found (entry n is group number n, entry 0 the
// placeholder that no pixel carries). The record owns its groups; the image
// is shared so that a rendering in flight keeps it alive when the layer's
// pixels are released.
#pragma once

#include "common/PixelImage.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace bitmap {

template <class Group>
class LayerRecord {
 public:
  LayerRecord(uint16_t width, uint16_t height, std::shared_ptr<PixelImage> pixels)
      : width(width), height(height), pixels_(std::move(pixels)) {}

  const uint16_t width;
  const uint16_t height;
  uint32_t pixelCount = 0;
  uint32_t groupCount = 0;
  std::vector<Group> groups;

  // The labelled image, or null once released. Safe to call from any thread.
  std::shared_ptr<PixelImage> pixels() const { return pixels_.load(); }
  bool freed() const { return pixels() == nullptr; }
  // Drops the record's image; holders of pixels() keep theirs until done.
  void releasePixels() { pixels_.store(nullptr); }

 private:
  std::atomic<std::shared_ptr<PixelImage>> pixels_;
};

}  // namespace bitmap
