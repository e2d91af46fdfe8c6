#include "supports/SupportPointsAlgo.h"

#include <cmath>
#include <limits>

#include "frame/except.h"
#include "mesh/TempJSMesh.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// Below this ratio of |det| to the product of the column lengths, the three
// axes of a placement are taken as lying in one plane: the model would be
// flattened, and float rounding leaves its inverse meaningless.
constexpr double kSingularAxesRatio = 1e-6;

// The inverse of the affine map of m (x' = m0 x + m4 y + m8 z + m12, ...),
// whatever the angles between its axes, computed in double precision; false
// when m flattens space or holds a value that is not a finite number.
bool invertPlacement(const MOrthoMat4f& m, MOrthoMat4f& inverse) {
  const MVec3d axes[3] = {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
  const MVec3d translation{m[12], m[13], m[14]};
  const double det = axes[0].Dot(axes[1].Cross(axes[2]));
  const double lengths = axes[0].Length() * axes[1].Length() * axes[2].Length();
  inverse = MMat4fBase::s_identity;
  if (!std::isfinite(det) || !std::isfinite(translation.Dot(translation)) ||
      !(std::abs(det) > kSingularAxesRatio * lengths))
    return false;
  // Row r of the inverse's 3 x 3 part is the cross product of the other two
  // axes over det.
  for (int r = 0; r < 3; ++r) {
    const MVec3d row = axes[(r + 1) % 3].Cross(axes[(r + 2) % 3]) * (1.0 / det);
    inverse[r] = static_cast<float>(row.x);
    inverse[4 + r] = static_cast<float>(row.y);
    inverse[8 + r] = static_cast<float>(row.z);
    inverse[12 + r] = static_cast<float>(-row.Dot(translation));
  }
  return true;
}

}  // namespace

void SupportPointsAlgo::Initialize(const TempJSMesh& js, const MOrthoMat4f& m) {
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

  vertices.resize(ref.vertexCount);
  parallel_for_loop(
      static_cast<unsigned>(ref.vertexCount),
      [this, &m](int begin, int end) {
        for (int v = begin; v < end; ++v) vertices[v] = m.Apply(mesh.vertices[v]);
      },
      true);

  topology.Reset();
  const auto* indices = reinterpret_cast<const int32_t*>(ref.triangles);
  topology.BuildVertexOccurencies(ref.vertexCount, 3 * ref.triangleCount, indices);
  topology.BuildOppositeIndices(ref.vertexCount, 3 * ref.triangleCount, indices);

  matrix = m;
  matrixInvertible = invertPlacement(m, inverseMatrix);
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
