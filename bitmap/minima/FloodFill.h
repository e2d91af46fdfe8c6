// The minima analysis of one layer: labels its islands (4-connected solid
// pixels) in row-major order of their first pixel, counts for each island the
// pixels lying over an island of the layer below, and marks as minima the
// islands that rest on no counting island. Islands smaller than
// miniPixelNumber that rest on nothing are ignored: no minimum, and no resting
// place for the layer above.
#pragma once

#include "common/LabellingFill.h"
#include "minima/Layer.h"

#include <cstddef>
#include <cstdint>

namespace bitmap::minima {

class FloodFill : private LabellingFill<Group, kSolidMarker> {
 public:
  // `below` is the previous layer of the print, or null for the first one.
  // Throws when the layer below has been released or has another size.
  FloodFill(Layer& layer, const Layer* below, uint32_t miniPixelNumber);

  void run();

 private:
  class Island;

  void fillIsland(size_t seed);
  void restOnLayerBelow(size_t index);
  void applySizeRule();

  uint32_t miniPixelNumber_;
};

}  // namespace bitmap::minima
