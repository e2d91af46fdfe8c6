// centerMesh between the debug lines "\t <label> before" and
// "\t <label> after", which the bodies of load, loadTRV, import and importRaw
// print around their centring.
#pragma once

#include "mesh/SharedJSMesh.h"

void centerMeshTraced(SharedJSMesh* mesh, bool move, const char* label);
