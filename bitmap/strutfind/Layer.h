// One analysed layer: its labelled image, the blue and green bytes of its
// solid pixels, and its regions. Copies share the buffers and the regions, so
// the layer list and the analysis that fills a layer see the same records.
#pragma once

#include "Group.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace strutfind {

struct Layer {
  uint16_t width = 0;
  uint16_t height = 0;
  std::shared_ptr<uint32_t[]> pixels;   // labelled in place by the analysis
  std::shared_ptr<uint8_t[]> bluePlane;  // blue byte of each labelled pixel, else 0
  std::shared_ptr<uint8_t[]> greenPlane; // green byte of each labelled pixel, else 0
  uint32_t pixelCount = 0;               // labelled pixels
  uint32_t groupCount = 0;               // the last group number given
  std::vector<std::shared_ptr<Group>> groups;  // entry n is group n; entry 0 the placeholder

  // A layer of the given size with room for its image (left for the caller
  // to fill) and zeroed planes.
  static Layer allocate(uint16_t width, uint16_t height);

  size_t pixelTotal() const { return static_cast<size_t>(width) * height; }
  bool hasBuffers() const { return pixels && bluePlane && greenPlane; }
  // Drops this record's share of the three buffers.
  void releaseBuffers();
};

}  // namespace strutfind
