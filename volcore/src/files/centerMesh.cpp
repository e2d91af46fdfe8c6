/*
 * Calls Bounding on the mesh, stores the midpoint of its min and max per axis, and shifts every
 * vertex row by it when asked.
 */
#include "files/centerMesh.h"

#include "mesh/Bounding.h"

void centerMesh(SharedJSMesh* mesh, bool move) {
  Bounding(mesh);
  for (int axis = 0; axis < 3; ++axis) {
    mesh->formerCenter[axis] = (mesh->max[axis] - mesh->min[axis]) * 0.5f + mesh->min[axis];
  }
  if (move) {
    mesh->V.rowwise() -= Eigen::RowVector3f(mesh->formerCenter[0], mesh->formerCenter[1], mesh->formerCenter[2]);
  }
}
