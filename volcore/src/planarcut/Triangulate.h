// The fill of a cap: a region of the cut plane bounded by one outer outline
// and any number of hole outlines, triangulated with the outline points as
// the only corners, so that the fill shares its border vertices with the cut
// mesh. The triangulation is a constrained Delaunay triangulation. The
// outlines are cleaned first: points closer than 1e-10 to their neighbour on
// an outline are merged, and points where an outline turns back on itself
// within float rounding (a path along an edge and back, a fold of rounding
// size) are taken out; each point taken out is closed by a sliver triangle,
// so that every outline point still ends up as a corner of the fill.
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

// How a triangulation ended.
enum class TriangulationResult {
  Filled,
  // A point that is not finite, or an outline that encloses no area once
  // cleaned (fewer than three points, a path and its way back): refused
  // before anything is triangulated.
  DegenerateOutline,
  // Outlines crossing themselves or each other.
  CrossingOutlines,
};

// Fills the region inside outlines[0] and outside every further outline: the
// points inside an odd number of the outlines. A triangle indexes the points
// in list order: (sum of the counts of the outlines before its own) + its
// position in its outline, whichever way the outline is handed. Triangles
// turn counter-clockwise in the 2D coordinates, the slivers of the points
// taken out by the cleaning (after them, outline by outline) along with
// them: each outline's slivers follow the side of it the filled region was
// found on. Points kept by the cleaning that are equal (an outline coming
// back to a point, outlines touching there) are one vertex of the
// triangulation: around it each triangle takes the point of the outline
// bounding its side of the vertex, and seam triangles of no area pair the
// points where one side is bounded by two (they come after the triangles,
// before the slivers). The fill then meets every outline segment by the
// indices of its own points. With an empty list `triangles` is left as it was; otherwise it is replaced
// when the region is filled and left as it was on failure.
TriangulationResult Triangulate(const std::vector<OutlineReference>& outlines,
                                std::vector<MIndexedTriangle>& triangles);

// For every point of the outlines, numbered as Triangulate numbers them: the
// first point of the run of equal points (equal planePoints) it belongs to
// along its outline, a run going on from the outline's last point to its
// first. Such points stand for one place (a mesh vertex lying on the plane,
// cut points merged by position), and a mesh closed by index meets the fill
// there through one vertex: the fill's triangles mapped to the runs' first
// points, those that then name a point twice dropped, have area.
std::vector<int32_t> EqualPointRuns(const std::vector<OutlineReference>& outlines);

// Whether a triangle names a point twice: one of no area once equal points
// are one vertex.
inline bool NamesPointTwice(const MIndexedTriangle& triangle) {
  return triangle[0] == triangle[1] || triangle[1] == triangle[2] || triangle[2] == triangle[0];
}

// Removes from `polyline` (indices into `points`, a closed loop) every entry
// lying closer than 1e-10 to the entry before it, the last entry compared
// with the first as well, and appends for each removed entry i the sliver
// triangle with its two neighbours at the time of removal: (i − 1, i, i + 1)
// when the region to fill lies to the left of the polyline as handed,
// (i, i − 1, i + 1) when it lies to the right, so that the sliver's edges
// match those of the fill. Polylines of fewer than 2 entries stay as they are.
void myCleanPolyline(std::vector<int32_t>& polyline, const std::vector<TriangulationPoint>& points, bool regionOnLeft,
                     std::vector<MIndexedTriangle>& extra);

// Takes out of a closed polyline cleaned by myCleanPolyline every point p
// where it turns back on itself within `tolerance`: its next point lies
// behind p, within the tolerance of the line from its previous point through
// p, or its previous point within the tolerance of the line from p through
// its next. Each point taken out gets the sliver (previous, p, next) oriented
// as myCleanPolyline orients its slivers; neighbours brought within 1e-10 of
// each other by it merge as myCleanPolyline merges them. Stops at three points.
void RemovePolylineFolds(std::vector<int32_t>& polyline, const std::vector<TriangulationPoint>& points,
                         bool regionOnLeft, double tolerance, std::vector<MIndexedTriangle>& extra);

}  // namespace volcore
