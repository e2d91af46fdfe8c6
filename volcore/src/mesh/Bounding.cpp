/*
 * Grows a box from the first vertex row through every later row, then copies its corners into the
 * mesh's min and max.
 */
#include "mesh/Bounding.h"

#include <algorithm>

namespace volcore {

void Bounding(SharedJSMesh* mesh) {
  const SharedJSMesh::Vertices& V = mesh->V;
  if (V.rows() == 0) return;
  GrowingBox box = GrowingBox::Of(V.row(0).data());
  for (Eigen::Index row = 1; row < V.rows(); ++row) box.Add(V.row(row).data());
  std::copy_n(box.min, 3, mesh->min);
  std::copy_n(box.max, 3, mesh->max);
}

}  // namespace volcore
