/*
 * Keeps the cups in a deque so the references that create and surviving return stay valid while
 * later cups are appended. A merged cup is resolved through its absorbedInto chain, which
 * surviving shortens as it walks. merge picks the absorbing side by volume, and takeReport
 * followed by releaseEnded closes cups once the newest layer no longer holds a slice of them.
 */
#include "suction/CupList.h"

namespace bitmap::suction {

SuctionCup& CupList::create(uint32_t firstLayer) {
  SuctionCup& cup = cups_.emplace_back();
  cup.index = static_cast<int32_t>(cups_.size() - 1);
  cup.firstLayer = firstLayer;
  return cup;
}

SuctionCup& CupList::surviving(int32_t index) {
  SuctionCup* cup = &cups_.at(static_cast<size_t>(index));
  while (cup->absorbedInto >= 0) {
    SuctionCup& absorber = cups_.at(static_cast<size_t>(cup->absorbedInto));
    // Shorten the chain for the next lookup.
    if (absorber.absorbedInto >= 0) cup->absorbedInto = absorber.absorbedInto;
    cup = &absorber;
  }
  return *cup;
}

int32_t CupList::merge(int32_t sliceCup, int32_t belowCup) {
  SuctionCup& mine = surviving(sliceCup);
  SuctionCup& theirs = surviving(belowCup);
  // Equal totals fail both tests: nothing is absorbed and the slice keeps its own cup.
  if (mine.total < theirs.total) {
    theirs.absorb(mine);
    return theirs.index;
  }
  if (mine.total > theirs.total && !theirs.done) mine.absorb(theirs);
  return mine.index;
}

std::vector<const SuctionCup*> CupList::takeReport(size_t layerCount, bool reportOpenCups, uint32_t miniPixelNumber) {
  std::vector<const SuctionCup*> report;
  for (SuctionCup& cup : cups_) {
    // With layerCount 5 the newest layer is position 4, so a cup whose lastLayer is 3 is due.
    if (cup.done || !(reportOpenCups || endedBelowNewest(cup, layerCount))) continue;
    cup.done = true;
    // A too-small cup is still marked done above, so it is never looked at again.
    if (cup.total >= miniPixelNumber) report.push_back(&cup);
  }
  return report;
}

void CupList::releaseEnded(size_t layerCount) {
  for (SuctionCup& cup : cups_) {
    if (cup.done && endedBelowNewest(cup, layerCount)) cup.releaseOutline();
  }
}

}  // namespace bitmap::suction
