// One support's cell during the Voronoi (Lloyd) relaxation: the running mean
// position of the samples nearest to that support.
#pragma once

#include <cstdint>

namespace bitmap::strutfind {

struct Voronoi {
  float centroidX = 0;
  float centroidY = 0;
  uint32_t sampleCount = 0;

  void addSample(uint16_t x, uint16_t y) {
    const float count = static_cast<float>(sampleCount);
    centroidX = (centroidX * count + x) / (count + 1);
    centroidY = (centroidY * count + y) / (count + 1);
    ++sampleCount;
  }
};

}  // namespace bitmap::strutfind
