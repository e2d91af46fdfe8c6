// Supports spaced along the outline where a plane cuts a mesh: the plane's
// crossings with the mesh (meshplane/IntersectionMeshPlane.h) chained into
// paths, the paths chosen and trimmed around a point the user picked, and
// each path resampled at an even spacing near the requested step
// (meshplane/PathTools.h). Positions are in the coordinates of the buffers.
#pragma once

#include <cstdint>

#include "T3D/TVec3.h"
#include "meshplane/IntersectionMeshPlane.h"

namespace volcore {

struct TempJSMesh;

// Which outline paths carry supports. The value comes from JS as any 32-bit
// integer and is compared as an unsigned number: every value but 0 to 3
// (negative ones included) acts as NearestComponent.
enum class PathAreaType : int32_t {
  // The paths through the plane point within the face component nearest to
  // it, each run from the plane point and cut at the cut point.
  ThroughPointUpToCut = 0,
  // The same paths, each run from the plane point, whole.
  ThroughPoint = 1,
  // Every path of the face component nearest to the plane point.
  NearestComponent = 2,
  // Every path of the whole mesh.
  WholeMesh = 3,
};

struct PlaneCutSupportRequest {
  MVec3f planePoint;
  // Of unit length, or zero (see UnitOrZero).
  MVec3f planeNormal;
  // Per-axis scale of the model, in which the step is measured.
  MVec3f scale;
  // Where a ThroughPointUpToCut path ends.
  MVec3f cutPoint;
  int32_t pathAreaType = static_cast<int32_t>(PathAreaType::NearestComponent);
  float step = 0;
};

// One list of points per supported path, and beside it the normals of the
// faces the points lie on, point for point.
struct PlaneCutSupports {
  Tarvo3D::LibrariesLEGACY::Math::Paths points;
  Tarvo3D::LibrariesLEGACY::Math::Paths normals;
};

// v divided by its length, all in floats; a zero vector stays zero.
MVec3f UnitOrZero(const MVec3f& v);

// The supports of the request on the view's mesh. Needs the query tree and
// the face components that prepare leaves in the view's Mesh, both of these
// very buffers. Throws (a plain exception, which a worker answers as a
// generic failure) when the step is not above 0 (NaN included), when the
// Mesh holds no tree, an empty one or one built from other buffers, when its
// face component ids do not cover the mesh, when a triangle index the cut
// reads lies outside the vertex range, or when the paths would take more
// than kMaxSamplesPerPath samples in all. A plane that misses the mesh, or a
// point on no path, gives no paths.
PlaneCutSupports SupportsAlongPlaneCut(const TempJSMesh& view, const PlaneCutSupportRequest& request);

}  // namespace volcore
