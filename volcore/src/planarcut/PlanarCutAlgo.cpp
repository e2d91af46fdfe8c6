#include "planarcut/PlanarCutAlgo.h"

namespace volcore {

void PlanarCutAlgo::Initialize(std::unique_ptr<TempJSMesh> mesh, const MOrthoMat4f& matrix) {
  CheckedCutMeshCounts(*mesh);
  // The section stops pointing at the former mesh before that is freed, and
  // the new one is kept before the cut points at it.
  sliceMesh.Clear();
  cutMesh_ = std::move(mesh);
  sliceMesh.Initialize(*cutMesh_, matrix);
  slicePlugs.InvalidateUnderlyingCaps(false);
}

void PlanarCutAlgo::Clear() {
  sliceMesh.Clear();
  slicePlane.Clear();
  slicePlugs.Clear();
  cutMesh_.reset();
}

}  // namespace volcore
