// The result object of an operation that produces a mesh: the keys of the JS
// mesh object (vertices, indices, formerCenter, boundingBox, volume), then
// success set to true.
#pragma once

#include <napi.h>

#include "mesh/SharedJSMesh.h"

Napi::Object meshResult(Napi::Env env, const SharedJSMesh& mesh);
