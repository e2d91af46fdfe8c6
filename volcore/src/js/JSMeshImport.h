// Points a view at two JS ArrayBuffers (positions, indices) without copying
// them, and checks once that every triangle index addresses a vertex.
// A value that is not an ArrayBuffer throws the Node-API error.
#pragma once

#include <napi.h>

#include "mesh/TempJSMesh.h"

namespace volcore {

void Import(TempJSMesh* view, Napi::ArrayBuffer positions, Napi::ArrayBuffer indices);

}  // namespace volcore
