/*
 * Builds the borrowed view, narrowing the vector sizes to int32.
 */
#include "T3D/MMesh.h"

namespace volcore {

MMeshReference MMesh::Reference() const {
  return {static_cast<int32_t>(vertices.size()), static_cast<int32_t>(triangles.size()), vertices.data(),
          triangles.data()};
}

}  // namespace volcore
