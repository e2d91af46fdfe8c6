// Edits of the paths that a mesh/plane cut gives (see IntersectionMeshPlane):
// trim them, keep those through a point, re-start them at a point, cut them
// at a point, and resample them at even spacing. Every edit of a path makes
// the same edit to its normal list, position for position; each operation
// throws std::invalid_argument when the normal lists do not match the paths
// in count and lengths.
#pragma once

#include "T3D/TVec3.h"
#include "meshplane/IntersectionMeshPlane.h"

namespace volcore::Tarvo3D::LibrariesLEGACY::Math {

// Removes the first point of every path that equals point exactly, then the
// last one of what remains; true when something was removed.
bool RemovePointFromExtrimities(Paths& paths, Paths& normals, const MVec3f& point);

// Keeps only the paths with a segment that holds point (see
// SegmentHoldsPoint); paths of fewer than two points go too. Always true.
bool KeepPathsContainingPoint(Paths& paths, Paths& normals, const MVec3f& point);

// Re-starts the first path with a segment that holds point so that it
// starts and ends at point (an open path is closed through its old ends);
// of the later paths only the first segment is tested, and a path whose
// first segment holds point is re-started too. True when a path was.
bool ForceStartPoint(Paths& paths, Paths& normals, const MVec3f& point);

// Cuts the path nearest to point at its closest point X and keeps the
// shorter piece: its start up to X when X lies in the first half of its
// length, else its end back to X, reversed so that it ends at X. False when
// no path has two points; true (unchanged) when no segment holds X.
bool CutAtPoint(Paths& paths, Paths& normals, const MVec3f& point);

// Appends each path of two points or more, resampled at the even spacing
// nearest to step that fits its length a whole number of times, to
// outPaths (with its normals to outNormals): its first point, the samples,
// and its last point. Lengths are measured on the coordinates times scale;
// when the three scale factors agree (to 10 thousandths), the step is
// divided by the size of the x factor instead. A path shorter than one step gives
// nothing. Throws std::length_error when a path would take more than
// kMaxSamplesPerPath samples. Always true.
constexpr long kMaxSamplesPerPath = 1 << 20;
bool GetUniformDiscretization(const Paths& paths, const Paths& normals, float step, const MVec3f& scale,
                              Paths& outPaths, Paths& outNormals);

// Segment a->b holds q when q - a points along b - a (cosine at least
// 0.9999) and is no longer than b - a; q equal to a gives no direction and
// is not held.
bool SegmentHoldsPoint(const MVec3f& a, const MVec3f& b, const MVec3f& q);

}  // namespace volcore::Tarvo3D::LibrariesLEGACY::Math
