// The fill of a cap: a region of the cut plane bounded by one outer outline
// and any number of hole outlines, triangulated with the outline points as
// the only corners, so that the fill shares its border vertices with the cut
// mesh. The triangulation is a constrained Delaunay triangulation; points
// closer than 1e-10 to their neighbour on an outline are merged first and
// each merged point is closed by a sliver triangle, so that every outline
// point still ends up as a corner of the fill.
#pragma once

#include <cstdint>
#include <vector>

#include "T3D/MIndexedTriangle.h"
#include "T3D/MOrthoMat4f.h"
#include "planarcut/Slices.h"

namespace volcore {

// One outline handed to the triangulation.
struct OutlineReference {
  // The outline's first section vertex; its other vertices follow it.
  const SliceVertex* first = nullptr;
  // Column-major 3x3 map of a vertex's planePoint (x, y) to the point
  // triangulated: (f0·x + f3·y + f6, f1·x + f4·y + f7); f2, f5, f8 are not read.
  float frame[9] = {};
  int32_t count = 0;
  // The points are handed to the triangulation in reverse order.
  bool reversed = false;
};

// The frame of an OutlineReference from a section's transform matrix m:
// (m0, m1, 0, m4, m5, 0, m12, m13, 1).
void SetOutlineFrame(OutlineReference& outline, const MOrthoMat4f& sectionMatrix);

// A point of the triangulation, in the cap's 2D coordinates.
struct TriangulationPoint {
  double x = 0;
  double y = 0;
};

// Fills the region inside outlines[0] and outside every further outline: the
// points inside an odd number of the outlines. A triangle indexes the points
// in list order: (sum of the counts of the outlines before its own) + its
// position in its outline, whichever way the outline is handed. Triangles
// turn counter-clockwise in the 2D coordinates, the slivers of merged points
// (after them, outline by outline) along with them: each outline's slivers
// follow the side of it the filled region was found on. A point equal to an
// earlier one of another outline is a corner by its first index.
// With an empty list `triangles` is left as it was; otherwise it is replaced.
// Outlines that cross each other, or a point that is not finite, throw
// std::runtime_error, leaving `triangles` as it was.
void Triangulate(const std::vector<OutlineReference>& outlines, std::vector<MIndexedTriangle>& triangles);

// Removes from `polyline` (indices into `points`, a closed loop) every entry
// lying closer than 1e-10 to the entry before it, the last entry compared
// with the first as well, and appends for each removed entry i the sliver
// triangle with its two neighbours at the time of removal: (i − 1, i, i + 1)
// when the region to fill lies to the left of the polyline as handed,
// (i, i − 1, i + 1) when it lies to the right, so that the sliver's edges
// match those of the fill. Polylines of fewer than 2 entries stay as they are.
void myCleanPolyline(std::vector<int32_t>& polyline, const std::vector<TriangulationPoint>& points, bool regionOnLeft,
                     std::vector<MIndexedTriangle>& extra);

}  // namespace volcore
