#include "mesh/CopyMeshRows.h"

#include <climits>
#include <cstring>
#include <stdexcept>

#include "parallel/ScratchArray.h"

namespace volcore {

namespace {

// Rows of three floats and of three int32, twelve bytes a row as MVec3f and
// MIndexedTriangle lay them out; the new rows are advised to be backed by
// huge pages before they are first written.
constexpr size_t kRowBytes = 3 * sizeof(float);
static_assert(sizeof(MVec3f) == kRowBytes && sizeof(MIndexedTriangle) == kRowBytes);

void copyRows(const void* vertexRows, size_t vertexCount, const void* triangleRows, size_t triangleCount,
              SharedJSMesh& out) {
  if (vertexCount > INT32_MAX || triangleCount > INT32_MAX) throw std::length_error("too many rows for a mesh record");
  out.V.resize(static_cast<Eigen::Index>(vertexCount), 3);
  out.F.resize(static_cast<Eigen::Index>(triangleCount), 3);
  adviseHugePages(out.V.data(), vertexCount * kRowBytes);
  adviseHugePages(out.F.data(), triangleCount * kRowBytes);
  if (vertexCount > 0) std::memcpy(out.V.data(), vertexRows, vertexCount * kRowBytes);
  if (triangleCount > 0) std::memcpy(out.F.data(), triangleRows, triangleCount * kRowBytes);
}

}  // namespace

void CopyMeshRows(const MMesh& mesh, SharedJSMesh& out, bool reverseWinding) {
  copyRows(mesh.vertices.data(), mesh.vertices.size(), mesh.triangles.data(), mesh.triangles.size(), out);
  if (reverseWinding) out.F.col(0).swap(out.F.col(1));
}

void CopyMeshRows(const std::vector<MVec3f>& vertices, const std::vector<int32_t>& indices, SharedJSMesh& out) {
  copyRows(vertices.data(), vertices.size(), indices.data(), indices.size() / 3, out);
}

}  // namespace volcore
