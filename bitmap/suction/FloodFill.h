// The suction analysis of one layer: labels its regions of empty pixels in
// row-major order of their first pixel. The first region is the space around
// the part; any other region is closed unless it lies over an open region of
// the layer below. A closed region over closed slices below joins their cup,
// merging the cups in the order its fill meets them when it finds more than
// one; one with nothing closed below it starts a new cup. Each closed slice
// adds its outline and pixels to its cup.
#pragma once

#include "common/LabellingFill.h"
#include "suction/BelowContacts.h"
#include "suction/ContourThreads.h"
#include "suction/CupList.h"
#include "suction/Layer.h"
#include "suction/SuctionSettings.h"

#include <cstddef>
#include <cstdint>

namespace bitmap::suction {

class FloodFill : private LabellingFill<SuctionSlice, kEmptyMarker> {
 public:
  // `below` is the previous layer of the print, or null for the first one;
  // the layer will take list position `position`. Throws when the layer
  // below has been released or has another size.
  FloodFill(Layer& layer, const Layer* below, uint32_t position, CupList& cups, const SuctionSettings& settings,
            ContourThreads threads);

  void run();

 private:
  class Region;
  class Retrace;

  void fillRegion(size_t seed);
  void settleOnLayerBelow(SuctionSlice& slice, size_t seed, const BelowContacts& contacts);
  void retraceInWalkOrder(SuctionSlice& slice, size_t seed);
  void lookBelow(SuctionSlice& slice, size_t index);
  void joinCups();

  uint32_t position_;
  CupList& cups_;
  const SuctionSettings& settings_;
  ContourThreads threads_;
};

}  // namespace bitmap::suction
