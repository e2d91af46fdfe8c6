// The outline of one slice as line segments in print coordinates (marching
// squares over the pixel centres). Every 2 x 2 window of pixels that touches
// the slice's box, including windows reaching past the image border (pixels
// outside the image are not members), adds the segments that separate member
// from non-member pixels, so the outline is closed. On a cup's floor (a slice
// without a cup below it) windows inside the slice add a hatch every fifth
// column and row.
#pragma once

#include "suction/ContourThreads.h"
#include "suction/Layer.h"
#include "suction/PrintCoordinates.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bitmap::suction {

class ContourTracer {
 public:
  ContourTracer(const PixelImage& pixels, ContourThreads threads) : pixels_(pixels), threads_(threads) {}

  // The segments of `slice` (x y z per point, two points per segment), in
  // row-major window order. Also widens the slice's box by one column and
  // row where the image leaves room, as the group mask shows it.
  std::vector<float> trace(SuctionSlice& slice, const PrintCoordinates& coordinates) const;

 private:
  struct Windows;

  void traceRange(const Windows& windows, size_t first, size_t last, std::vector<float>& points) const;
  // Row y of the image, or null outside it.
  const uint32_t* row(int64_t y) const;
  bool isMember(const uint32_t* row, int64_t x, uint32_t id) const;

  const PixelImage& pixels_;
  ContourThreads threads_;
};

}  // namespace bitmap::suction
