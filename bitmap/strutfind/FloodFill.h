// Labels every connected solid region of one layer image as a group and
// compares the layer with the layer below: how many pixels of each region
// stand on which region below, and how deep the region's stack is.
#pragma once

#include "strutfind/Layer.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace bitmap::strutfind {

class FloodFill {
 public:
  // `below` is the previous entry of the layer list, or null when the list is
  // empty; it must hold its image and have the layer's size. The blue limits
  // come from the print's placementSettings. Every labelled
  // pixel writes 0xFE000000 plus the layer's list position into
  // topPixelBuffer (a checked access).
  // The passes over the whole image run in one band of rows per thread
  // (`threads`, at least one) on the process's pool; the fills themselves
  // run in image order on the calling thread.
  FloodFill(Layer& layer, const Layer* below, uint32_t layerPosition, std::vector<uint32_t>& topPixelBuffer,
            uint32_t threads = 1);

  // Labels the whole layer, counts how it stands on the layer below, and on
  // the first layer of the list gives every group the plate's strength.
  void labelLayer();

  // Labels the region holding the fillable pixel `index` as a new group and
  // sets its box: vertical runs, seeding the columns on either side, and
  // diagonally downwards from the lower end of each run.
  void floodFill(uint32_t index);

 private:
  // What one band of rows counts of the labelled pixels.
  struct BandCounts {
    struct Region {
      uint32_t numPixel = 0;
      uint32_t notFullBlueCount = 0;
      uint32_t almostNotBlueCount = 0;
      uint32_t islandBlueCount = 0;
      uint32_t supportedPixel = 0;
      uint32_t stackDepth = 0;
    };
    std::unordered_map<uint32_t, Region> regions;
    // Pixels shared by (group << 32 | group below).
    std::unordered_map<uint64_t, uint32_t> overlaps;
    uint32_t pixelCount = 0;
  };

  void keepColours(uint32_t firstRow, uint32_t endRow, std::vector<uint32_t>& rowStarts);
  void countLabelled(uint32_t firstRow, uint32_t endRow, BandCounts& counts) const;
  void compareWithBelow(uint32_t index, uint32_t group, BandCounts::Region& region, BandCounts& counts,
                        uint64_t& lastKey, uint32_t*& lastOverlap) const;
  void addUp(const std::vector<BandCounts>& bands);
  Group& newGroup();
  void seedSide(uint32_t index, bool& span);
  void setPlateStrength();

  Layer& layer_;
  const Layer* below_;
  uint32_t width_;
  uint32_t height_;
  uint32_t belowGroupCount_;
  uint32_t topWord_;
  std::vector<uint32_t>& topPixelBuffer_;
  uint32_t threads_;
  uint32_t* pixels_;
  std::vector<uint32_t> stack_;
};

}  // namespace bitmap::strutfind
