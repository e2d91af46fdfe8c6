// The process-wide list of cups of one print. Cups merge when a slice joins
// two of them; the absorbed cup keeps a link to the one that absorbed it, and
// every lookup follows those links to the surviving cup.
#pragma once

#include "suction/SuctionCup.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace bitmap::suction {

class CupList {
 public:
  // A new cup starting at layer `firstLayer`, at the end of the list.
  SuctionCup& create(uint32_t firstLayer);

  // The cup that `index` stands for now. Throws std::out_of_range for an index
  // outside the list.
  SuctionCup& surviving(int32_t index);

  // A slice of cup `sliceCup` lies over a slice of cup `belowCup`: the cup
  // with the smaller volume is absorbed into the other (a done cup is never
  // absorbed by a larger one; equal volumes stay apart). Returns the slice's
  // cup afterwards.
  int32_t merge(int32_t sliceCup, int32_t belowCup);

  // The cups to report after a layer, in list order, each marked done. A cup
  // is due when it is not done and has no slice in the newest layer (the list
  // holds `layerCount` layers), or at once with `reportOpenCups`; a due cup
  // below `miniPixelNumber` pixels is dropped instead.
  std::vector<const SuctionCup*> takeReport(size_t layerCount, bool reportOpenCups, uint32_t miniPixelNumber);

  // Frees the outlines of done cups that ended below the newest layer: no
  // later layer can add to them or merge them.
  void releaseEnded(size_t layerCount);

  size_t size() const { return cups_.size(); }
  void clear() { cups_.clear(); }

 private:
  static bool endedBelowNewest(const SuctionCup& cup, size_t layerCount) {
    return static_cast<int64_t>(cup.lastLayer) < static_cast<int64_t>(layerCount) - 1;
  }

  std::deque<SuctionCup> cups_;
};

}  // namespace bitmap::suction
