/*
 * Validates the view's indices and copies its positions and indices into the mesh matrices. It
 * then hands the mesh to finishMesh, which centres it when asked, welds it and bounds it.
 */
#include "files/importIndexedMesh.h"

#include "files/BodySupport.h"
#include "frame/log.h"
#include "kernels/MeshMatrices.h"

namespace volcore {

void importIndexedMesh(const TempJSMesh& view, bool center, SharedJSMesh* mesh,
                       const std::function<void(int)>& progress) {
  Console::stepIn("Import");
  view.RequireValidIndices();
  mesh->V = kernels::MapVertices(view.positions, static_cast<Eigen::Index>(view.VertexCount()));
  mesh->F = kernels::MapFaces(view.indices, static_cast<Eigen::Index>(view.TriangleCount()));
  // The none centring here differs from importRaw, which uses store when center is unset.
  finishMesh(mesh, {.centring = center ? Centring::move : Centring::none}, progress);
  Console::stepOut("Import");
}

}  // namespace volcore
