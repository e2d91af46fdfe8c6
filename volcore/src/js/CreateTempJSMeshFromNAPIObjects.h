// The view of the mesh a call hands over in two ArrayBuffers, tied to the
// native state (Mesh) of the Geometry the call is about.
#pragma once

#include <napi.h>

#include <memory>

#include "mesh/TempJSMesh.h"

namespace volcore {

std::unique_ptr<TempJSMesh> CreateTempJSMeshFromNAPIObjects(Mesh& mesh, Napi::ArrayBuffer positions,
                                                            Napi::ArrayBuffer indices);

}  // namespace volcore
