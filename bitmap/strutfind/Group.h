// One connected solid region of a layer: its statistics from the flood fill,
// how it stands on the regions of the layer below, and the supports placed on
// it with the sampling grid they were chosen from.
#pragma once

#include "strutfind/Voxel.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace bitmap::strutfind {

// How many pixels of a region lie on one region of the layer below.
struct Overlap {
  uint32_t belowGroup = 0;
  uint32_t pixels = 0;
};

struct Group {
  static constexpr float initialNorm = 0.1f;

  uint32_t id = 0;  // group number, its index in the layer's groups
  uint32_t numPixel = 0;
  uint32_t supportedPixel = 0;  // pixels lying on a solid pixel of the layer below
  uint16_t xMin = 0;
  uint16_t yMin = 0;
  uint16_t xEnd = 0;  // largest column plus one
  uint16_t yEnd = 0;  // largest row plus one
  uint16_t spanX = 0;
  uint16_t spanY = 0;
  uint32_t stackDepth = 0;  // 0 on nothing, else 1 + deepest region below
  // Non-zero counters only, by ascending group number of the layer below.
  std::vector<Overlap> overlap;
  uint32_t overlapCount = 0;  // group count of the layer below, placeholder included
  float plateStrength = 0;
  float strengthPerPixel = 0;  // strength each pixel passes to the layer above
  float scoreMax = 0;
  uint32_t notFullBlueCount = 0;
  uint32_t almostNotBlueCount = 0;
  uint32_t islandBlueCount = 0;
  float angleNorm = initialNorm;
  float ghostNorm = initialNorm;
  float strokeNorm = initialNorm;
  float scoreNorm = initialNorm;
  // The sampling grid, empty until supports are placed: which pixels of the
  // box are usable (in the group, blue byte below 255), and a record with the
  // terms and score of each usable pixel on the sample grid, row by row.
  std::vector<bool> usable;
  std::vector<Voxel> voxels;
  std::vector<std::unique_ptr<Voxel>> supports;  // owned; lower layers' records stay put
  std::vector<Voxel*> ghosts;                    // borrowed from the groups below

  uint32_t boxWidth() const { return static_cast<uint32_t>(xEnd - xMin); }
  uint32_t boxHeight() const { return static_cast<uint32_t>(yEnd - yMin); }
};

}  // namespace bitmap::strutfind
