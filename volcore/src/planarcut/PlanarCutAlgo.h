// The planar cut of one Geometry: the cut state, the cut plane and the plugs,
// kept between the JS calls of the cut protocol for the life of the
// Geometry's Mesh record (which holds it, see mesh/Mesh.h).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "T3D/MMesh.h"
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
  // OperationError, changing nothing, for a matrix that cannot place a model
  // (RequirePlacement) and when an index of a whole triangle lies outside
  // the vertices. Under a mirroring matrix the cut runs on faces wound to
  // face out of the placed solid, and the resulting meshes are wound back.
  void Initialize(std::unique_ptr<TempJSMesh> mesh, const MOrthoMat4f& matrix);
  // Empties the cut mesh, section, parts and cap states, the plane and the
  // plugs; the force-merge choice stays.
  void Clear();
  // One closed mesh per merged part of the cut, vertices mapped by
  // outputMatrix (see Meshing); `out` is replaced. The caller brings the cut
  // and the plugs up to date first. Throws when a cap cannot be filled.
  void GetResultingMeshes(std::vector<MMesh>& out, const MOrthoMat4f& outputMatrix) const;

  // Plug operations (no JS call reaches them). Each leaves the plugs' caps to
  // be decided again at the next SlicePlugs::Update. The plug meshes' buffers
  // are borrowed (see SlicePlug). Positions must name existing plugs
  // (std::out_of_range otherwise).
  // Adds a plug at position index (negative: the end) and returns its position.
  int32_t AddPlug(int32_t id, const TempJSMesh& solid, const TempJSMesh& cavity, const MOrthoMat4f& matrix,
                  bool extrudeBelow, int32_t index);
  void RemovePlug(int32_t index);
  // ids holds every plug's id once; the plug with id ids[k] goes to position k.
  void ReorderPlugs(const int32_t* ids);
  void SetPlugMeshes(int32_t index, const TempJSMesh& solid, const TempJSMesh& cavity, const MOrthoMat4f& matrix);
  void SetPlugTransform(int32_t index, const MOrthoMat4f& matrix, bool reslice);
  void SetPlugExtrudeDirection(int32_t index, bool below);
  // out[i] = the JS cap index plug i stands on: −1 none, −2 undecided.
  void GetPlugsUnderlyingCaps(int32_t* out) const;

 private:
  std::unique_ptr<TempJSMesh> cutMesh_;
};

}  // namespace volcore
