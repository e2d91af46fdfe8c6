/*
 * Builds a fresh object, lets Export fill the mesh keys, then adds success last.
 */
#include "files/meshResult.h"

#include "js/JSMeshExport.h"

Napi::Object meshResult(Napi::Env env, const SharedJSMesh& mesh) {
  Napi::Object result = Napi::Object::New(env);
  Export(&mesh, result, env);
  result.Set("success", true);
  return result;
}
