#include "hollowing/hollowMesh.h"

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "frame/except.h"
#include "frame/log.h"
#include "hollowing/offset_surface_Iso.h"
#include "hollowing/smoothShell.h"
#include "kernels/remove_unreferenced.h"
#include "mesh/Bounding.h"
#include "mesh/Optimize.h"
#include "mesh/QueryTree.h"
#include "mesh/mendBodies.h"
#include "slicing/BodyRoles.h"

namespace volcore {

namespace {

// The share of the progress a tree of the hollowing's own takes, before the
// grid is made (5).
constexpr int kHollowTreeProgressShare = 5;

Eigen::Vector3f hollowScaleMagnitudes(const Eigen::Vector3f& scale) {
  for (int axis = 0; axis < 3; ++axis) {
    if (!std::isfinite(scale[axis]) || scale[axis] == 0) {
      throw OperationError("the scale must have finite, non-zero components");
    }
  }
  return scale.cwiseAbs();
}

std::shared_ptr<const kernels::AABB> hollowOwnTree(const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                                   const std::function<void(int)>& progress) {
  auto tree = std::make_shared<kernels::AABB>();
  const int64_t faces = F.rows();
  int64_t splits = 0;
  // The build calls its hook once per split, one call at a time.
  tree->init(V, F, [&] { progress(static_cast<int>(kHollowTreeProgressShare * ++splits / faces)); });
  return tree;
}

// The shell of (V, F) at iso into result, over the given tree. A body saved
// inside out is measured from as the solid its layers cure. The grid and its
// samples are released on return.
void hollowOffset(const kernels::VerticesRef& V, const kernels::FacesRef& F, float iso, int32_t resolution,
                  const kernels::AABB& tree, const std::vector<HollowBlocker*>& blockers, SharedJSMesh& result,
                  const std::function<void(int)>& progress) {
  const std::optional<kernels::MatrixX3i> turned = FacesWithInsideOutBodiesTurned(V, F, tree);
  kernels::VoxelGrid grid;
  ScratchArray<float> samples(0);
  offset_surface_Iso(V, turned ? kernels::FacesRef(*turned) : F, iso, resolution, SignedDistanceTypeTarvo::Tarvo,
                     result.V, result.F, grid, samples, tree, blockers, progress);
}

// Drops the faces that repeat a vertex, and the vertices only they used.
void dropCollapsedFaces(SharedJSMesh& mesh) {
  SharedJSMesh::Faces kept(mesh.F.rows(), 3);
  Eigen::Index count = 0;
  for (Eigen::Index f = 0; f < mesh.F.rows(); ++f) {
    const auto face = mesh.F.row(f);
    if (face[0] != face[1] && face[1] != face[2] && face[2] != face[0]) kept.row(count++) = face;
  }
  if (count == mesh.F.rows()) return;
  kept.conservativeResize(count, 3);
  kernels::MatrixX3f vertices;
  kernels::MatrixX3i faces;
  kernels::remove_unreferenced(mesh.V, kept, vertices, faces);
  mesh.V = std::move(vertices);
  mesh.F = std::move(faces);
}

// Uniform when the thousandths of the components (magnitudes), truncated,
// differ by at most 10 between x and y and between x and z.
bool hollowIsUniformScale(const Eigen::Vector3f& magnitudes) {
  // Thousandths in float, truncated toward zero; compared as doubles so
  // that no scale overflows an integer.
  const auto thousandths = [](float component) { return static_cast<double>(std::trunc(1000.0f * component)); };
  const double x = thousandths(magnitudes.x());
  return std::abs(x - thousandths(magnitudes.y())) <= 10 && std::abs(x - thousandths(magnitudes.z())) <= 10;
}

}  // namespace

HollowingOutcome hollowMesh(const TempJSMesh& view, const HollowingSettings& settings,
                            const std::vector<HollowBlocker*>& blockers, SharedJSMesh& result,
                            const std::function<void(int)>& progress) {
  Console::stepIn("Get Hollowing");
  Console::log("closeness", 10);
  HollowingOutcome outcome;
  const Eigen::Vector3f scale = hollowScaleMagnitudes(settings.scale);
  if (view.VertexCount() == 0 || view.TriangleCount() == 0) {
    Console::stepOut("Get Hollowing");
    return outcome;
  }
  if (!view.indicesInRange) throw OperationError("triangle index out of range");
  const auto givenV = kernels::MapVertices(view.positions, static_cast<Eigen::Index>(view.VertexCount()));
  const auto givenF = kernels::MapFaces(view.indices, static_cast<Eigen::Index>(view.TriangleCount()));
  // The wall is measured from the bodies as mended: a missing or turned face
  // would otherwise turn the winding of its body around it.
  const std::optional<MendedMesh> mended = mendBodies(givenV, givenF);
  const kernels::VerticesRef V = mended ? kernels::VerticesRef(mended->V) : kernels::VerticesRef(givenV);
  const kernels::FacesRef F = mended ? kernels::FacesRef(mended->F) : kernels::FacesRef(givenF);
  if (hollowIsUniformScale(scale)) {
    std::shared_ptr<const kernels::AABB> tree =
        view.mesh && !mended ? StoredQueryTreeOf(*view.mesh, givenV, givenF) : nullptr;
    if (!tree) tree = hollowOwnTree(V, F, progress);
    hollowOffset(V, F, settings.thickness / scale.x(), settings.resolution, *tree, blockers, result, progress);
  } else {
    const kernels::MatrixX3f scaled = V * scale.asDiagonal();
    for (HollowBlocker* blocker : blockers) blocker->ScalePositions(scale);
    hollowOffset(scaled, F, settings.thickness, settings.resolution, *hollowOwnTree(scaled, F, progress), blockers,
                 result, progress);
    result.V.array().rowwise() /= scale.transpose().array();
  }
  outcome.hasGeometry = result.V.size() > 0;
  if (Console::debugEnabled) Console::log("\t hasGeometry", outcome.hasGeometry ? 1 : 0);
  progress(90);
  if (outcome.hasGeometry) {
    // Welded first: the smoothing then sees one vertex per point and no
    // collapsed face, and no weld after it can pinch what it moved.
    Optimize(&result, progress);
    dropCollapsedFaces(result);
    if (settings.smooth > kSmoothThreshold) {
      if (Console::debugEnabled) Console::log("\t smooth");
      outcome.smoothSuccess = smoothShell(result.V, result.F, settings.smooth);
      if (!outcome.smoothSuccess) Console::log("\t smooth failed");
    }
    Bounding(&result);
    if (settings.flip) result.F.col(0).swap(result.F.col(1));
    progress(93);
    progress(98);
  }
  Console::stepOut("Get Hollowing");
  return outcome;
}

}  // namespace volcore
