/*
 * Nests a soup of outlines into polygons with holes, then orients each for the rasteriser's
 * non-zero fill before moving it into the layer; orientation follows the sign of the area.
 */
#include "slicing/OrientLayerPolygon.h"

#include <algorithm>
#include <utility>

namespace volcore {

void OrientLayerPolygon(::Tarvo3D::Libraries::Math::TPolygon<::Tarvo3D::Libraries::Math::Point2D>& polygon) {
  // Area(true) is positive for a clockwise outline (Y up).
  auto& outline = polygon.outline;
  // A zero or NaN area also fails the test, so such an outline is reversed too.
  if (outline.size() <= 2 || !(polygon.Area(true) > 0)) std::reverse(outline.begin(), outline.end());
  for (const auto& hole : polygon.inners) {
    // Holes with fewer than three points, or a zero or NaN area, are left as they are.
    if (hole->outline.size() >= 3 && hole->Area(true) > 0) std::reverse(hole->outline.begin(), hole->outline.end());
  }
}

void AppendNestedPolygons(CacheSlices::Polygon::Soup& soup, CacheSlices::Layer& layer) {
  CacheSlices::Polygon::MakePolygonsWithHolesFromPolygonsSoup(soup);
  for (auto& polygon : soup) {
    // Entries left null by the nesting are skipped.
    if (!polygon) continue;
    OrientLayerPolygon(*polygon);
    layer.push_back(std::move(polygon));
  }
}

}  // namespace volcore
