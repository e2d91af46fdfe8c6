/*
 * Wraps centerMesh in two debug lines built from the label, so a trace shows where the centring
 * begins and ends.
 */
#include "files/centerMeshTraced.h"

#include <string>

#include "files/DebugLine.h"
#include "files/centerMesh.h"

void centerMeshTraced(SharedJSMesh* mesh, bool move, const char* label) {
  debugLine(("\t " + std::string(label) + " before").c_str());
  centerMesh(mesh, move);
  debugLine(("\t " + std::string(label) + " after").c_str());
}
