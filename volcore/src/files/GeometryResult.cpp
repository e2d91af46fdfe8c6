/*
 * Gives queued mesh operations the Geometry's path field, and builds the object that JS receives
 * for a finished mesh.
 */
#include "files/GeometryResult.h"

#include "Geometry3D.h"
#include "js/JSMeshExport.h"

namespace volcore {

std::string& geometryPath(Geometry3D& geometry) { return geometry.path; }

Napi::Object meshResult(Napi::Env env, const SharedJSMesh& mesh) {
  Napi::Object result = Napi::Object::New(env);
  Export(&mesh, result, env);
  result.Set("success", true);
  return result;
}

}  // namespace volcore
