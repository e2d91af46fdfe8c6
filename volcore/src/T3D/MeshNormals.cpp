/*
 * Computes a triangle's unit normal from its three indexed corners, and a vertex normal by summing
 * the face normals of every triangle in the vertex's corner list and scaling the sum to unit
 * length.
 */
#include "T3D/MeshNormals.h"

#include <cmath>

#include "T3D/RecordRows.h"

namespace volcore {

MVec3f ComputeFaceNormalAux(const MVec3f* vertices, const MIndexedTriangle* triangles, int32_t triangle) {
  const MIndexedTriangle& t = triangles[triangle];
  return FaceNormal(vertices[t[0]], vertices[t[1]], vertices[t[2]]);
}

MVec3f ComputeVertexNormalAux(int32_t /*vertexCount*/, const MVec3f* vertices, const MIndexedTriangle* triangles,
                              const MPackedInds& cornerLists, int32_t vertex) {
  const int32_t count = cornerLists.Count(vertex);
  const int32_t* corners = cornerLists.Items(vertex);
  MVec3f sum = MVec3f::s_zero;
  // corners[i] / 3 is the triangle of that corner, since each triangle owns three consecutive
  // corner ids.
  for (int32_t i = 0; i < count; ++i) sum += ComputeFaceNormalAux(vertices, triangles, corners[i] / 3);
  return sum * (1.0f / std::sqrt(sum.Dot(sum)));
}

}  // namespace volcore
