#include "mesh/Bounding.h"

namespace volcore {

void Bounding(SharedJSMesh* mesh) {
  const SharedJSMesh::Vertices& V = mesh->V;
  if (V.rows() == 0) return;
  for (int axis = 0; axis < 3; ++axis) {
    float low = V(0, axis);
    float high = V(0, axis);
    for (Eigen::Index row = 1; row < V.rows(); ++row) {
      const float c = V(row, axis);
      if (c < low) low = c;
      if (c > high) high = c;
    }
    mesh->min[axis] = low;
    mesh->max[axis] = high;
  }
}

}  // namespace volcore
