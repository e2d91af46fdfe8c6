#include "js/CreateTempJSMeshFromNAPIObjects.h"

#include <memory>

#include "Geometry3D.h"
#include "js/JSMeshImport.h"

TempJSMesh* CreateTempJSMeshFromNAPIObjects(Geometry3D* geometry, bool /*flag*/, Napi::ArrayBuffer positions,
                                           Napi::ArrayBuffer indices) {
  auto view = std::make_unique<TempJSMesh>();
  Import(view.get(), positions, indices);
  view->mesh = geometry->mesh.get();
  return view.release();
}
