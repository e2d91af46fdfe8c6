// Fills the polygons of one layer, in pixel coordinates, into an 8-bit grey
// image with anti-aliased edges: 0 outside, 255 inside. Each polygon is
// rasterised on its own with the non-zero rule (outlines clockwise, holes
// counter-clockwise leave the holes empty) and blended over what is there.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "math/Point2D.h"
#include "math/TPolygon.h"

namespace volcore::Tarvo3D::Algorithms::Rasterizer {

class RasterizerManager {
 public:
  using Polygon = ::Tarvo3D::Libraries::Math::TPolygon<::Tarvo3D::Libraries::Math::Point2D>;

  // pixels: width × height bytes, row 0 first, stride width. Returns 1.
  static uint32_t Compute(uint8_t* pixels, uint32_t width, uint32_t height,
                          const std::vector<std::shared_ptr<Polygon>>& polygons);
};

}  // namespace volcore::Tarvo3D::Algorithms::Rasterizer
