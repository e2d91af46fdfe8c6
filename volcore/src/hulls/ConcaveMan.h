// Concave outline of a 2D point list, bent in from its convex hull, all
// arithmetic in 32-bit floats. Each hull edge in turn bends in through the
// nearest remaining point that lies closer to it than to its two neighbouring
// edges and keeps the outline free of crossings, as long as the new corner is
// close enough to one of the edge's ends measured against the edge's length;
// the edges made by a bend are examined again in their turn.
#pragma once

#include <cstdint>
#include <vector>

#include "T3D/MVec2f.h"

namespace volcore::ConcaveMan {

// `hull` holds indices into `points`: their convex hull in hull order (as
// Hull2DSolver<float>::hullIndices gives it). An edge bends in only through a
// point whose squared distance to the nearer end is at most the edge's squared
// length / concavity², and edges shorter than `lengthThreshold` stay as they
// are. The outline turns as the hull does; it starts at the first hull point
// unless points were taken in on the closing edge (from the last hull point
// to the first), in which case it starts at the first of those.
std::vector<MVec2f> concaveman(const std::vector<MVec2f>& points, const std::vector<int32_t>& hull, float concavity,
                               float lengthThreshold);

}  // namespace volcore::ConcaveMan
