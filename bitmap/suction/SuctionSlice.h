// One region of empty pixels of one layer. A closed slice (enclosed, and not
// over an open region of the layer below) is a slice of a cavity and belongs
// to a cup.
#pragma once

#include "common/PixelBox.h"

#include <cstdint>

namespace bitmap::suction {

struct SuctionSlice {
  int32_t id = 0;           // region number, its position in the layer's groups
  uint32_t pixelCount = 0;  // pixels of the region
  PixelBox box;             // widened by one column and row once its contour is traced
  int32_t cupIndex = -1;    // the slice's cup in the cup list, -1 while it has none
  bool closed = true;
};

}  // namespace bitmap::suction
