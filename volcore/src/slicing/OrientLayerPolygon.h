// Orients a layer polygon for the rasteriser's non-zero fill: the outline
// clockwise with Y up, its holes counter-clockwise. The direction comes from
// the sign of the area, which a closed path's repeated last point does not
// disturb. An outline of at most two points is reversed as it is.
#pragma once

#include "math/Point2D.h"
#include "math/TPolygon.h"

namespace volcore {

void OrientLayerPolygon(::Tarvo3D::Libraries::Math::TPolygon<::Tarvo3D::Libraries::Math::Point2D>& polygon);

}  // namespace volcore
