// One cavity across layers: the outline of its slices as line segments in
// print coordinates (vertices x, y, z and two vertex indexes per segment), its
// volume in pixels and the layers where it starts and ends.
#pragma once

#include <cstdint>
#include <vector>

namespace bitmap::suction {

struct SuctionCup {
  int32_t index = 0;          // position in the cup list
  uint32_t total = 0;         // pixel volume: the pixels of its slices
  uint32_t firstLayer = 0;    // list position of its first layer
  uint32_t lastLayer = 0;     // list position of its latest slice's layer (low 16 bits)
  bool done = false;          // reported, absorbed or dropped as too small: never reported again
  int32_t absorbedInto = -1;  // the cup that absorbed this one, -1 while it stands alone
  std::vector<float> lines;   // vertices, x y z each
  std::vector<uint32_t> indexes;
  uint32_t vertexCount = 0;

  // Adds a slice of `pixelCount` pixels and contour `contour` (x y z per
  // point, two points per segment) found in layer `layer`. Points equal in x
  // and y share one vertex.
  void addSuctionSlice(uint32_t pixelCount, const std::vector<float>& contour, uint32_t layer);

  // Takes over `other`'s outline and volume; `other` is done from then on.
  void absorb(SuctionCup& other);

  // Frees the outline of a cup that no layer can reach any more.
  void releaseOutline();
};

}  // namespace bitmap::suction
