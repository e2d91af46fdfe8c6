// The section of a placed mesh nested by containment: the crossings of the
// faces a plane cuts, chained into paths, taken to world X and Y, nested
// into polygons with holes (an outline inside another is a hole) and
// oriented for the rasteriser. It slices right a mesh whose bodies keep
// apart, and a body that is not closed, cut on its own.
#pragma once

#include <vector>

#include "T3D/MOrthoMat4f.h"
#include "meshplane/IntersectionOnFace.h"
#include "slicing/CacheSlices.h"

namespace volcore {

// Appends the nested polygons of the crossings (records of one plane, in
// object space) to `layer`. The crossing of a face that repeats the vertices
// and the facing of a face crossed before it is left out. The records are
// linked in place.
void AppendNestedSection(std::vector<Tarvo3D::LibrariesLEGACY::Math::IntersectionOnFace>& records,
                         const MOrthoMat4f& matrix, CacheSlices::Layer& layer);

}  // namespace volcore
