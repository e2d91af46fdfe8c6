// One island of one layer: a 4-connected group of solid pixels.
#pragma once

#include "common/PixelBox.h"

#include <cstdint>

namespace bitmap::minima {

struct Group {
  int32_t id = 0;               // island number, its position in the layer's groups
  uint32_t pixelCount = 0;      // pixels of the island
  uint32_t supportedCount = 0;  // pixels lying over an island pixel of the layer below
  PixelBox box;
  bool isMinima = true;  // rests on no counting island below
  bool ignored = false;  // too small to count, and resting on nothing
};

}  // namespace bitmap::minima
