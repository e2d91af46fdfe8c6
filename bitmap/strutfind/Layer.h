// One analysed layer: its labelled image, the blue and green bytes of its
// solid pixels, and its regions. The layer list and the jobs share it; the
// regions are shared too, so that a rendering in flight keeps its group when
// the layer's records are released.
#pragma once

#include "common/PixelImage.h"
#include "strutfind/Group.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace bitmap::strutfind {

struct Layer {
  explicit Layer(std::shared_ptr<PixelImage> image)
      : width(image->width()), height(image->height()), pixels(std::move(image)) {}

  uint16_t width;
  uint16_t height;
  std::shared_ptr<PixelImage> pixels;          // labelled in place by the analysis
  std::shared_ptr<uint8_t[]> bluePlane;        // blue byte of each labelled pixel, else 0
  std::shared_ptr<uint8_t[]> greenPlane;       // green byte of each labelled pixel, else 0
  uint32_t pixelCount = 0;                     // labelled pixels
  uint32_t groupCount = 0;                     // the last group number given
  std::vector<std::shared_ptr<Group>> groups;  // entry n is group n; entry 0 the placeholder

  size_t pixelTotal() const { return static_cast<size_t>(width) * height; }
  // Makes room for the two planes, which the analysis fills.
  void allocatePlanes();
  bool hasBuffers() const { return pixels && bluePlane && greenPlane; }
  // Drops this record's share of the three buffers.
  void releaseBuffers();
};

}  // namespace bitmap::strutfind
