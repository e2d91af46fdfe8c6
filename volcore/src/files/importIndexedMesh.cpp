#include "files/importIndexedMesh.h"

#include "files/centerMeshTraced.h"
#include "frame/log.h"
#include "kernels/MeshMatrices.h"
#include "mesh/Bounding.h"
#include "mesh/Optimize.h"

std::string importIndexedMesh(const TempJSMesh& view, bool center, SharedJSMesh* mesh,
                              const std::function<void(int)>& progress) {
  Console::stepIn("Import");
  view.RequireValidIndices();
  mesh->V = kernels::MapVertices(view.positions, static_cast<Eigen::Index>(view.VertexCount()));
  mesh->F = kernels::MapFaces(view.indices, static_cast<Eigen::Index>(view.TriangleCount()));
  // Centring and the box need a vertex.
  if (mesh->V.rows() == 0) return "stl empty";
  if (center) centerMeshTraced(mesh, true, "center");
  Optimize(mesh, progress);
  Bounding(mesh);
  Console::stepOut("Import");
  return std::string();
}
