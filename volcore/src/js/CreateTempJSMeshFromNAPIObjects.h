// The view of the mesh a call hands over in two ArrayBuffers, tied to the
// native state of the Geometry the call was made on. The caller owns (and
// deletes) the result. `flag` has no effect.
#pragma once

#include <napi.h>

#include "mesh/TempJSMesh.h"

class Geometry3D;

TempJSMesh* CreateTempJSMeshFromNAPIObjects(Geometry3D* geometry, bool flag, Napi::ArrayBuffer positions,
                                           Napi::ArrayBuffer indices);
