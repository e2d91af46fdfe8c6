// Sets the keys of the JS mesh object on `target`, in this order: vertices
// and indices (Node Buffers copying V and F), formerCenter (Float32Array of
// 3), boundingBox {min, max} (Float32Arrays of 3) and volume (number).
// Everything is copied. A failing Node-API call throws its error.
#pragma once

#include <napi.h>

#include "mesh/SharedJSMesh.h"

namespace volcore {

void Export(const SharedJSMesh* mesh, Napi::Object target, Napi::Env env);

}  // namespace volcore
