#include "supports/supportsAlongPlaneCut.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"
#include "mesh/Mesh.h"
#include "mesh/TempJSMesh.h"
#include "meshplane/PathTools.h"

namespace volcore {

namespace {

// The crossings of the request's plane with the mesh, from the tree and the
// face components of the view's Mesh, read under the Mesh's job-state mutex
// so that a prepare cannot replace them meanwhile. Refuses what would make
// the cut read another mesh's faces or miss the components it filters on.
std::vector<Tarvo3D::LibrariesLEGACY::Math::IntersectionOnFace> planeCrossings(const TempJSMesh& view,
                                                                               const PlaneCutSupportRequest& request) {
  using Tarvo3D::LibrariesLEGACY::Math::IntersectionMeshPlane, Tarvo3D::LibrariesLEGACY::Math::IntersectionOnFace;
  const auto V = kernels::MapVertices(view.positions, static_cast<Eigen::Index>(view.VertexCount()));
  const auto F = kernels::MapFaces(view.indices, static_cast<Eigen::Index>(view.TriangleCount()));
  Mesh& mesh = *view.mesh;
  std::lock_guard lock(mesh.jobStateMutex);
  const kernels::AABB* tree = mesh.queryTree.get();
  if (tree == nullptr || tree->empty()) throw std::runtime_error("aabb should be evaluated");
  if (!tree->built_from(V, F)) throw std::invalid_argument(kernels::AABB::kBuiltFromAnotherMesh);
  if (mesh.faceComponentIds.size() != F.rows())
    throw std::invalid_argument("the face component ids do not cover the mesh");
  const bool stayInComponent = request.pathAreaType != static_cast<int32_t>(PathAreaType::WholeMesh);
  std::vector<IntersectionOnFace> crossings;
  IntersectionMeshPlane::Execute(V, F, *tree, mesh.faceComponentIds, request.planePoint, request.planeNormal,
                                 stayInComponent, crossings);
  return crossings;
}

// Resampling holds every sample before anything is answered, and each path
// is bounded on its own: many long paths at a tiny step would still exhaust
// memory. So the samples of all paths together are bounded as those of one
// path are, counted from above (lengths times the largest scale factor).
void requireSampleBudget(const Tarvo3D::LibrariesLEGACY::Math::Paths& paths, float step, const MVec3f& scale) {
  const double factor = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
  double length = 0;
  for (const auto& path : paths)
    for (size_t j = 1; j < path.size(); ++j) length += (path[j] - path[j - 1]).Length();
  if (length * factor / step > static_cast<double>(Tarvo3D::LibrariesLEGACY::Math::kMaxSamplesPerPath))
    throw std::length_error("the step is too small for the length of the paths");
}

}  // namespace

MVec3f UnitOrZero(const MVec3f& v) {
  const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
  if (!(squared > 0)) return v;
  const float length = std::sqrt(squared);
  return {v.x / length, v.y / length, v.z / length};
}

PlaneCutSupports SupportsAlongPlaneCut(const TempJSMesh& view, const PlaneCutSupportRequest& request) {
  namespace math = Tarvo3D::LibrariesLEGACY::Math;
  if (!(request.step > 0)) throw std::invalid_argument("step should be greater than 0");
  std::vector<math::IntersectionOnFace> crossings = planeCrossings(view, request);
  math::Paths paths, normals;
  math::IntersectionMeshPlane::EvaluatePaths(crossings, paths, normals);
  const auto type = static_cast<uint32_t>(request.pathAreaType);
  if (type <= static_cast<uint32_t>(PathAreaType::ThroughPoint))
    math::KeepPathsContainingPoint(paths, normals, request.planePoint);
  math::ForceStartPoint(paths, normals, request.planePoint);
  if (type == static_cast<uint32_t>(PathAreaType::ThroughPointUpToCut))
    math::CutAtPoint(paths, normals, request.cutPoint);
  requireSampleBudget(paths, request.step, request.scale);
  PlaneCutSupports supports;
  math::GetUniformDiscretization(paths, normals, request.step, request.scale, supports.points, supports.normals);
  math::RemovePointFromExtrimities(supports.points, supports.normals, request.planePoint);
  return supports;
}

}  // namespace volcore
