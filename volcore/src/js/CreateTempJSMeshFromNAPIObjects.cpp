/*
 * Builds a view over the two ArrayBuffers without copying them, ties it to the given Mesh
 * afterwards, and hands the caller ownership.
 */
#include "js/CreateTempJSMeshFromNAPIObjects.h"

#include "js/JSMeshImport.h"

namespace volcore {

std::unique_ptr<TempJSMesh> CreateTempJSMeshFromNAPIObjects(Mesh& mesh, Napi::ArrayBuffer positions,
                                                            Napi::ArrayBuffer indices) {
  auto view = std::make_unique<TempJSMesh>();
  Import(view.get(), positions, indices);
  view->mesh = &mesh;
  return view;
}

}  // namespace volcore
