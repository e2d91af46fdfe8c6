// The centre of a mesh's bounding box, (max - min) x 0.5 + min per axis in
// single precision, stored as the mesh's formerCenter and, when `move` is
// set, subtracted from every vertex. The mesh must have a vertex.
#pragma once

#include "mesh/SharedJSMesh.h"

void centerMesh(SharedJSMesh* mesh, bool move);
