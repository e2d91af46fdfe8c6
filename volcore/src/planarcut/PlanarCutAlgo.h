// The planar cut of one Geometry: the cut state, the cut plane and the plugs,
// kept between the JS calls of the cut protocol for the life of the
// Geometry's Mesh record (which holds it, see mesh/Mesh.h).
#pragma once

#include <memory>
#include <mutex>

#include "T3D/MOrthoMat4f.h"
#include "mesh/TempJSMesh.h"
#include "planarcut/SliceMesh.h"
#include "planarcut/SlicePlane.h"
#include "planarcut/SlicePlugs.h"

namespace volcore {

struct PlanarCutAlgo {
  SliceMesh sliceMesh;
  SlicePlane slicePlane;
  SlicePlugs slicePlugs;
  // Held by each call of the cut protocol for its whole run, so that calls
  // on one Geometry run one at a time.
  std::mutex callMutex;

  // Takes the mesh to cut, with its model matrix; the plane and the plugs
  // stay. The cut keeps `mesh` (a view of buffers it owns, so that JS may
  // drop or transfer its own) until the next initialisation or Clear. Throws
  // OperationError("triangle index out of range"), changing nothing, when an
  // index of a whole triangle lies outside the vertices.
  void Initialize(std::unique_ptr<TempJSMesh> mesh, const MOrthoMat4f& matrix);
  // Empties the cut mesh, section, parts and cap states, the plane and the
  // plugs; the force-merge choice stays.
  void Clear();

 private:
  std::unique_ptr<TempJSMesh> cutMesh_;
};

}  // namespace volcore
