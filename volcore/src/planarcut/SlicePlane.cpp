#include "planarcut/SlicePlane.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "T3D/MTopoCache.h"
#include "frame/log.h"
#include "planarcut/InputMesh.h"

namespace volcore {

namespace {

constexpr size_t kPlaneOutlineReserve = 4096;

const MVec3f& planeVertex(const TempJSMesh& mesh, int32_t vertex) {
  return reinterpret_cast<const MVec3f*>(mesh.positions)[vertex];
}

// The plain average of the vertices (non-finite without vertices).
MVec3f planeOrigin(const TempJSMesh& mesh, int32_t vertexCount) {
  MVec3f sum = MVec3f::s_zero;
  for (int32_t v = 0; v < vertexCount; ++v) sum += planeVertex(mesh, v);
  const auto count = static_cast<float>(vertexCount);
  return {sum.x / count, sum.y / count, sum.z / count};
}

// The sum of the triangles' cross products, normalised.
MVec3f planeNormal(const TempJSMesh& mesh, int32_t triangleCount) {
  MVec3f sum = MVec3f::s_zero;
  for (int64_t corner = 0; corner < 3 * static_cast<int64_t>(triangleCount); corner += 3) {
    const MVec3f& p0 = planeVertex(mesh, mesh.indices[corner]);
    const MVec3f p1 = planeVertex(mesh, mesh.indices[corner + 1]) - p0;
    const MVec3f p2 = planeVertex(mesh, mesh.indices[corner + 2]) - p0;
    sum += p1.Cross(p2);
  }
  return sum * (1.0f / sum.Length());
}

MVec3f unitOf(const MVec3f& v) { return v * (1.0f / v.Length()); }

// Columns x axis, y axis, n, origin. The x axis is n × e, e the unit axis
// after n's largest component (ties to the lower axis), and the y axis
// (n × e) × n: x axis × y axis = −n, a left-handed frame. A normal without a
// component above 1e-10 gives non-finite axes.
MOrthoMat4f planeFrame(const MVec3f& n, const MVec3f& origin) {
  int largest = 0;
  for (int axis = 1; axis < 3; ++axis)
    if (std::fabs(n[axis]) > std::fabs(n[largest])) largest = axis;
  MVec3f next = MVec3f::s_zero;
  if (std::fabs(n[largest]) > 1e-10f) next[(largest + 1) % 3] = 1;
  const MVec3f a = n.Cross(next);
  const MVec3f xAxis = unitOf(a), yAxis = unitOf(a.Cross(n));
  MOrthoMat4f frame = MMat4fBase::s_identity;
  const MVec3f columns[4] = {xAxis, yAxis, n, origin};
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 3; ++row) frame[4 * column + row] = columns[column][row];
  return frame;
}

int32_t nextInTriangle(int32_t halfEdge) { return 3 * (halfEdge / 3) + (halfEdge + 1) % 3; }

}  // namespace

void SlicePlane::BuildFromMesh(const TempJSMesh& planeMesh) {
  const CutMeshCounts counts = CheckedCutMeshCounts(planeMesh);
  MTopoCache topology;
  BuildCutTopology(topology, counts, planeMesh.indices);

  const MVec3f origin = planeOrigin(planeMesh, counts.vertexCount);
  Console::log("origin", origin.x, origin.y, origin.z);
  const MVec3f n = planeNormal(planeMesh, counts.triangleCount);
  Console::log("normal", n.x, n.y, n.z);
  normal = unitOf(n);
  distance = normal.Dot(origin);
  transform.Initialize(planeFrame(n, origin));
  flatness = 0;
  for (int32_t v = 0; v < counts.vertexCount; ++v)
    flatness = std::max(flatness, std::fabs(transform.inverse.Apply(planeVertex(planeMesh, v)).z));
  BuildOutline(planeMesh, topology);
}

void SlicePlane::BuildOutline(const TempJSMesh& planeMesh, const MTopoCache& topology) {
  outline.clear();
  if (outline.capacity() < kPlaneOutlineReserve) outline.reserve(kPlaneOutlineReserve);
  const std::vector<int32_t>& opposite = topology.oppositeHalfEdges;
  int32_t start = 0;
  while (start < static_cast<int32_t>(opposite.size()) && opposite[start] >= 0) ++start;
  if (start == static_cast<int32_t>(opposite.size())) return;
  // Each border half-edge is followed by the next one leaving its end vertex:
  // turn around that vertex across paired edges until a border one.
  int32_t halfEdge = start;
  do {
    const MVec3f point = transform.inverse.Apply(planeVertex(planeMesh, planeMesh.indices[halfEdge]));
    outline.push_back({point.x, point.y});
    halfEdge = nextInTriangle(halfEdge);
    while (opposite[halfEdge] >= 0) halfEdge = nextInTriangle(opposite[halfEdge]);
  } while (halfEdge != start);
}

void SlicePlane::Clear() {
  normal = MVec3f::s_unitZ;
  distance = 0;
  transform.Clear();
  outline.clear();
  flatness = 0;
}

}  // namespace volcore
