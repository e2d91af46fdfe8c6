// Orients a layer polygon for the rasteriser's non-zero fill: the outline
// clockwise with Y up, its holes counter-clockwise. The direction comes from
// the sign of the area, which a closed path's repeated last point does not
// disturb. An outline of at most two points is reversed as it is.
#pragma once

#include "math/Point2D.h"
#include "math/TPolygon.h"
#include "slicing/CacheSlices.h"

namespace volcore {

void OrientLayerPolygon(::Tarvo3D::Libraries::Math::TPolygon<::Tarvo3D::Libraries::Math::Point2D>& polygon);

// Nests the outlines of the soup by containment into polygons with holes,
// orients each and appends it to the layer.
void AppendNestedPolygons(CacheSlices::Polygon::Soup& soup, CacheSlices::Layer& layer);

}  // namespace volcore
