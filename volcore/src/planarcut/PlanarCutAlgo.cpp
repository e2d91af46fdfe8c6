/*
 * The cut's entry points over its section, plane and plugs. Initialisation checks the matrix and
 * mesh, then swaps in the new mesh and rebuilds the section over it. Each plug operation edits the
 * plug list, then marks the plugs' caps to be decided again. GetResultingMeshes runs a fresh
 * Meshing over the current state and moves its meshes out.
 */
#include "planarcut/PlanarCutAlgo.h"

#include <stdexcept>

#include "planarcut/Meshing.h"

namespace volcore {

void PlanarCutAlgo::Initialize(std::unique_ptr<TempJSMesh> mesh, const MOrthoMat4f& matrix) {
  // Both checks come before any member is touched, so a throw leaves the former mesh and section
  // in place.
  RequirePlacement(matrix);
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

int32_t PlanarCutAlgo::AddPlug(int32_t id, const TempJSMesh& solid, const TempJSMesh& cavity, const MOrthoMat4f& matrix,
                               bool extrudeBelow, int32_t index) {
  const int32_t position = slicePlugs.AddPlug(id, solid, cavity, matrix, extrudeBelow, index);
  slicePlugs.InvalidateUnderlyingCaps(true);
  return position;
}

void PlanarCutAlgo::RemovePlug(int32_t index) {
  std::vector<std::unique_ptr<SlicePlug>>& plugs = slicePlugs.plugs;
  // Checked by hand because erase at an out-of-range iterator is undefined; the other plug
  // operations get the same std::out_of_range from at().
  if (index < 0 || index >= static_cast<int32_t>(plugs.size())) throw std::out_of_range("no plug at this position");
  plugs.erase(plugs.begin() + index);
  slicePlugs.InvalidateUnderlyingCaps(true);
}

void PlanarCutAlgo::ReorderPlugs(const int32_t* ids) {
  // With no plugs, ids is never read and the caps' state is left as it was.
  if (slicePlugs.plugs.empty()) return;
  slicePlugs.ReorderPlugs(ids);
  slicePlugs.InvalidateUnderlyingCaps(true);
}

void PlanarCutAlgo::SetPlugMeshes(int32_t index, const TempJSMesh& solid, const TempJSMesh& cavity,
                                  const MOrthoMat4f& matrix) {
  slicePlugs.plugs.at(index)->UpdateMeshes(solid, cavity, matrix);
  slicePlugs.InvalidateUnderlyingCaps(true);
}

void PlanarCutAlgo::SetPlugTransform(int32_t index, const MOrthoMat4f& matrix, bool reslice) {
  slicePlugs.plugs.at(index)->UpdateTransform(matrix, slicePlane, reslice);
  slicePlugs.InvalidateUnderlyingCaps(true);
}

void PlanarCutAlgo::SetPlugExtrudeDirection(int32_t index, bool below) {
  slicePlugs.plugs.at(index)->UpdatetExtrudeBelow(below);
  slicePlugs.InvalidateUnderlyingCaps(true);
}

void PlanarCutAlgo::GetPlugsUnderlyingCaps(int32_t* out) const {
  const std::vector<int32_t>& caps = slicePlugs.plugCaps;
  // plugCaps holds JS indices shifted up by one: a stored 0 gives −1 (none), a stored 3 gives 2,
  // and a plug beyond plugCaps' end gives −1 − 1 = −2 (undecided). out must have room for one
  // entry per plug.
  for (size_t i = 0; i < slicePlugs.plugs.size(); ++i) out[i] = (i < caps.size() ? caps[i] : -1) - 1;
}

void PlanarCutAlgo::GetResultingMeshes(std::vector<MMesh>& out, const MOrthoMat4f& outputMatrix) const {
  Meshing meshing;
  const int32_t count = meshing.Remesh(*this, outputMatrix);
  out.clear();
  // A count of 0 leaves out empty.
  out.resize(count);
  for (int32_t i = 0; i < count; ++i) {
    Meshing::ResultingMesh& mesh = meshing.ResultingMeshes()[i];
    // The swaps hand over the buffers of the local Meshing, which is dropped on return.
    out[i].vertices.swap(mesh.vertices);
    out[i].triangles.swap(mesh.triangles);
  }
  // Under a mirror the cut ran on faces wound to face out of the placed
  // solid: in model space they face into it, and are wound back.
  if (sliceMesh.inputMesh.transform.matrix.Mirrors()) {
    for (MMesh& part : out) ReverseWinding(part.triangles.data(), part.triangles.size());
  }
}

}  // namespace volcore
