#include "supports/SupportPointsAlgo.h"

#include <limits>

#include "frame/except.h"
#include "mesh/TempJSMesh.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

void SupportPointsAlgo::Initialize(const TempJSMesh& js, const MOrthoMat4f& m) {
  RequirePlacement(m);
  js.RequireValidIndices();
  constexpr uint64_t largestCount = std::numeric_limits<int32_t>::max();
  if (js.VertexCount() > largestCount || js.TriangleCount() > largestCount) {
    throw OperationError("The mesh has too many vertices or triangles");
  }
  MMeshReference view;
  view.vertexCount = static_cast<int32_t>(js.VertexCount());
  view.triangleCount = static_cast<int32_t>(js.TriangleCount());
  view.vertices = reinterpret_cast<const MVec3f*>(js.positions);
  view.triangles = reinterpret_cast<const MIndexedTriangle*>(js.indices);
  Initialize(view, m, &js);
}

void SupportPointsAlgo::Initialize(const MMeshReference& ref, const MOrthoMat4f& m, const TempJSMesh* js) {
  jsMesh = js;
  Clear();
  mesh = ref;
  inputTriangles = ref.triangles;
  // Under a mirror the faces as given would face into the placed solid: the
  // working faces are wound the other way round, so that every normal
  // computed in working space points out of it.
  workingTriangles.clear();
  if (m.Mirrors()) {
    workingTriangles.assign(ref.triangles, ref.triangles + ref.triangleCount);
    ReverseWinding(workingTriangles.data(), workingTriangles.size());
    mesh.triangles = workingTriangles.data();
  }

  vertices.resize(ref.vertexCount);
  parallel_for_loop(
      static_cast<unsigned>(ref.vertexCount),
      [this, &m](int begin, int end) {
        for (int v = begin; v < end; ++v) vertices[v] = m.Apply(mesh.vertices[v]);
      },
      true);

  topology.Reset();
  const auto* indices = reinterpret_cast<const int32_t*>(mesh.triangles);
  topology.BuildVertexOccurencies(ref.vertexCount, 3 * ref.triangleCount, indices);
  topology.BuildOppositeIndices(ref.vertexCount, 3 * ref.triangleCount, indices);

  matrix = m;
  matrixInvertible = m.GeneralInverse(inverseMatrix);
}

void SupportPointsAlgo::Clear() {
  vertices.clear();
  faceFlags.clear();
  minimaPositions.clear();
  supportPoints.clear();
  minimaVertices.clear();
  faceGroups.clear();
  vertexColors.clear();
  markerVertices.clear();
  markerTriangles.clear();
}

// The last value is shared by every engine of the process, so a value that
// any engine just sent is not sent again.
void SupportPointsAlgo::updateProgress(float percent) const {
  static std::atomic<int32_t> s_lastPercentage{0};
  if (progress == nullptr) return;
  const auto value = static_cast<int32_t>(percent);
  if (s_lastPercentage.load(std::memory_order_relaxed) == value || s_lastPercentage.exchange(value) == value) return;
  (*progress)(value);
}

}  // namespace volcore
