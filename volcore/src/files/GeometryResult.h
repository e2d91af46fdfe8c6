// What the queued file operations take from the Geometry they are called on
// and hand back to JS, on the JS thread: the Geometry's path field, which
// the mesh-result operations set when they complete, and the result object
// of an operation that produces a mesh. Kept apart from the workers so that
// they need not know the Geometry class.
#pragma once

#include <napi.h>

#include <string>

#include "mesh/SharedJSMesh.h"

namespace volcore {

class Geometry3D;

// The Geometry's path field; valid while the Geometry lives (a queued
// operation retains it until its result is delivered).
std::string& geometryPath(Geometry3D& geometry);

// The keys of the JS mesh object (vertices, indices, formerCenter,
// boundingBox, volume), then success set to true.
Napi::Object meshResult(Napi::Env env, const SharedJSMesh& mesh);

}  // namespace volcore
