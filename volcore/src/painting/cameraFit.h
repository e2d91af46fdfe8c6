// The orthographic camera fit: the flagged vertices of a mesh, each
// transformed by a first matrix, projected along a plane's normal onto the
// plane and transformed by a second matrix, measured as their mean point and
// their extents around it.
#pragma once

#include <cstdint>

#include "T3D/TVec3.h"
#include "mesh/JSMeshWrapper.h"
#include "painting/multiplyMatrix.h"

namespace volcore {

struct CameraFitSettings {
  // Each applied by multiplyMatrix.
  FitTransform first;
  FitTransform second;
  // The plane n · q + d = 0; n is used as given, not normalised.
  MVec3f planeNormal;
  float planeOffset = 0;
  // The flag bits that select a vertex.
  uint8_t mask = 0;
};

// mean, and extents minus the mean; all zero when no vertex is flagged.
struct CameraFrame {
  MVec3f position;
  MVec3f minima;
  MVec3f maxima;
};

// Whether the mesh's flag bytes cover every vertex.
bool flagsCoverVertices(const JSMeshWrapper& mesh);

// For every vertex i whose flag byte AND mask is not 0: q = first(vertex),
// u = (n.z q.z + n.y q.y) + n.x q.x + d, r = q - u n, s = second(r). The
// frame's position is the mean of s; x and y extents are those of s, while
// the z extents are those of u (the depth along the normal), all three
// taken minus the mean of s. Throws std::invalid_argument when the mesh has
// no vertex. The positions may sit at any byte address (a typed array's
// view); the flags must cover every vertex (flagsCoverVertices).
CameraFrame fitOrthographicCamera(const JSMeshWrapper& mesh, const CameraFitSettings& settings);

}  // namespace volcore
