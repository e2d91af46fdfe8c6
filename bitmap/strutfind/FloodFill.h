// Labels every connected solid region of one layer image as a group and
// compares the layer with the layer below: how many pixels of each region
// stand on which region below, and how deep the region's stack is.
#pragma once

#include "Layer.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace strutfind {

class FloodFill {
 public:
  static float almostNotBlueCounterLimit;
  static float islandMinBlue;

  // `below` is the previous entry of the layer list, or null when the list is
  // empty; it must hold its image and have the layer's size. Every labelled
  // pixel writes 0xFE000000 plus the layer's list position into
  // topPixelBuffer (a checked access).
  FloodFill(Layer& layer, const Layer* below, uint32_t layerPosition, std::vector<uint32_t>& topPixelBuffer);

  // Labels the whole layer, counts how it stands on the layer below, and on
  // the first layer of the list gives every group the plate's strength.
  void labelLayer();

  // Labels the region holding the fillable pixel `index` as a new group:
  // vertical runs, seeding the columns on either side, and diagonally
  // downwards from the lower end of each run.
  void floodFill(uint32_t index);

 private:
  Group& newGroup();
  void label(uint32_t index, Group& group);
  void seedSide(uint32_t index, bool& span);
  void compareWithBelow(uint32_t index);
  void countOverlap(uint32_t group, uint32_t belowGroup);
  void storeOverlaps();
  void setPlateStrength();

  Layer& layer_;
  const Layer* below_;
  uint32_t width_;
  uint32_t height_;
  uint32_t belowGroupCount_;
  uint32_t topWord_;
  std::vector<uint32_t>& topPixelBuffer_;
  uint32_t* pixels_;
  std::vector<uint32_t> stack_;
  // Pixels shared by (group << 32 | group below), with the last pair looked up.
  std::unordered_map<uint64_t, uint32_t> overlapCounts_;
  uint64_t lastOverlapKey_ = 0;
  uint32_t* lastOverlapCount_ = nullptr;
};

}  // namespace strutfind
