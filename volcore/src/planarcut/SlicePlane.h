// The bounded cut plane of a planar cut, given by the caller as a flat
// triangle mesh: its unit normal and offset, an orthonormal frame on it and
// the plane mesh's border as a 2D outline in that frame.
//
// The frame (x axis, y axis, normal) is left-handed: x axis × y axis = −normal.
// A loop running counter-clockwise seen from the normal's side therefore runs
// clockwise in plane coordinates; so does the outline of a plane mesh whose
// triangles face the normal.
#pragma once

#include <vector>

#include "T3D/MTopoCache.h"
#include "T3D/MVec2f.h"
#include "T3D/TVec3.h"
#include "mesh/TempJSMesh.h"
#include "planarcut/Transform.h"

namespace volcore {

struct SlicePlane {
  MVec3f normal = MVec3f::s_unitZ;
  // normal · origin: the plane's offset along its normal.
  float distance = 0;
  // matrix: plane coordinates to model space (columns x axis, y axis,
  // normal, origin); inverse: model space to plane coordinates (x, y in the
  // plane, z the signed distance along the normal).
  Transform transform;
  // The border loop of the plane mesh in plane coordinates; empty when the
  // plane mesh has no border (the plane is then unbounded).
  std::vector<MVec2f> outline;
  // The largest distance of a vertex of the plane mesh from the plane: how
  // far float rounding left the mesh off the plane it stands for, so how
  // well the plane is known (0 for a plane given exactly).
  float flatness = 0;

  // Replaces the plane from a plane mesh: origin the plain average of its
  // vertices, normal the normalised sum of its triangles' cross products,
  // the outline from the border loop holding the lowest border half-edge.
  // Logs "origin" and "normal" lines while logging is on. Reads whole
  // triangles only; throws OperationError("triangle index out of range")
  // before changing anything when one of their indices lies outside the
  // vertices. A plane mesh without vertices or area gives a non-finite frame,
  // in which nothing is cut.
  void BuildFromMesh(const TempJSMesh& planeMesh);
  // Back to the plane z = 0 of the identity frame, unbounded.
  void Clear();

 private:
  // The border loop holding the lowest border half-edge of the plane mesh,
  // in plane coordinates.
  void BuildOutline(const TempJSMesh& planeMesh, const MTopoCache& topology);
};

}  // namespace volcore
