#include "analysis/splitIntoParts.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>

#include "analysis/mergeInnerShells.h"
#include "frame/except.h"
#include "frame/log.h"
#include "kernels/facet_components.h"
#include "kernels/remove_unreferenced.h"
#include "mesh/Mesh.h"
#include "mesh/Volume.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// Batches of parts per building thread: enough for the threads to even out
// parts of very different sizes.
constexpr Eigen::Index kBatchesPerThread = 16;

// The triangle rows grouped by component, each group in increasing triangle
// number: component k's rows are rows start[k] to start[k + 1] of `faces`.
// Filled in one pass over the triangles once the groups are counted.
struct FacesByComponent {
  kernels::MatrixX3i faces;
  std::vector<Eigen::Index> start;

  FacesByComponent(const kernels::FacesRef& F, const Eigen::VectorXi& component, int componentCount)
      : faces(F.rows(), 3), start(static_cast<size_t>(componentCount) + 1, 0) {
    for (Eigen::Index t = 0; t < F.rows(); ++t) ++start[component(t) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<Eigen::Index> next(start.begin(), start.end() - 1);
    for (Eigen::Index t = 0; t < F.rows(); ++t) faces.row(next[component(t)]++) = F.row(t);
  }

  int count() const { return static_cast<int>(start.size()) - 1; }
  auto of(int k) const { return faces.middleRows(start[k], start[k + 1] - start[k]); }
};

// Consecutive components cut into batches of at least `triangles` triangles
// (the last may hold fewer): batch b holds components bounds[b] to
// bounds[b + 1].
std::vector<int> batchBounds(const FacesByComponent& groups, Eigen::Index triangles) {
  std::vector<int> bounds{0};
  for (int k = 0; k < groups.count(); ++k) {
    if (groups.start[k + 1] - groups.start[bounds.back()] >= triangles) bounds.push_back(k + 1);
  }
  if (bounds.back() != groups.count()) bounds.push_back(groups.count());
  return bounds;
}

// Reports (n - 1) * 100 / total once n of `total` parts are built, from any
// building thread. A value below one already reported is not sent, so the
// percentages rise whatever order the threads finish in.
class BuiltPartsProgress {
 public:
  BuiltPartsProgress(int64_t total, const std::function<void(int)>& progress) : total_(total), progress_(progress) {}

  void add(int64_t parts) {
    std::lock_guard lock(mutex_);
    built_ += parts;
    const int percent = static_cast<int>((built_ - 1) * 100 / total_);
    if (percent <= reported_) return;
    reported_ = percent;
    progress_(percent);
  }

 private:
  int64_t total_;
  const std::function<void(int)>& progress_;
  std::mutex mutex_;
  int64_t built_ = 0;
  int reported_ = -1;
};

std::unique_ptr<SharedJSMesh> buildPart(const kernels::VerticesRef& V, const kernels::FacesRef& faces) {
  auto part = std::make_unique<SharedJSMesh>();
  kernels::remove_unreferenced(V, faces, part->V, part->F);
  part->volume = Volume(part.get());
  return part;
}

// One part per component, in component order. Each thread takes the next
// batch not yet taken until none is left.
std::vector<std::unique_ptr<SharedJSMesh>> buildParts(const kernels::VerticesRef& V, const FacesByComponent& groups,
                                                      const std::function<void(int)>& progress) {
  std::vector<std::unique_ptr<SharedJSMesh>> parts(static_cast<size_t>(groups.count()));
  const unsigned threads = parallelThreadCount();
  const std::vector<int> bounds =
      batchBounds(groups, std::max<Eigen::Index>(1, groups.faces.rows() / (kBatchesPerThread * threads)));
  const size_t batchCount = bounds.size() - 1;
  std::atomic<size_t> nextBatch{0};
  BuiltPartsProgress built(groups.count(), progress);
  const auto buildBatches = [&](int, int, unsigned) {
    for (size_t b; (b = nextBatch++) < batchCount;) {
      for (int k = bounds[b]; k < bounds[b + 1]; ++k) parts[k] = buildPart(V, groups.of(k));
      built.add(bounds[b + 1] - bounds[b]);
    }
  };
  const unsigned workers = static_cast<unsigned>(std::min<size_t>(threads, batchCount));
  parallel_for_loop_no_reminder(workers, workers, buildBatches, true);
  return parts;
}

// The tree a former prepare or slicing left in the Mesh; null when none did.
std::shared_ptr<const kernels::AABB> builtQueryTree(Mesh& mesh) {
  std::lock_guard lock(mesh.jobStateMutex);
  return mesh.queryTree;
}

}  // namespace

SplitParts splitIntoParts(const TempJSMesh& view, bool countOnly, const std::function<void(int)>& progress) {
  Console::stepIn("Split Parts");
  if (!view.indicesInRange) throw OperationError("triangle index out of range");
  const auto V = kernels::MapVertices(view.positions, static_cast<Eigen::Index>(view.VertexCount()));
  const auto F = kernels::MapFaces(view.indices, static_cast<Eigen::Index>(view.TriangleCount()));
  // Shells are merged by the hits of rays through the tree: a tree over
  // other buffers would name triangles of another mesh.
  const std::shared_ptr<const kernels::AABB> tree = countOnly ? nullptr : builtQueryTree(*view.mesh);
  if (tree && !tree->built_from(V, F)) throw OperationError(kernels::AABB::kBuiltFromAnotherMesh);
  SplitParts split;
  Eigen::VectorXi component;
  const int componentCount = kernels::facet_components(F, V.rows(), component);
  split.partCount = static_cast<uint64_t>(componentCount);
  if (!countOnly) {
    split.parts = buildParts(V, FacesByComponent(F, component, componentCount), progress);
    mergeInnerShells(split.parts, component, V, F, tree.get());
  }
  Console::stepOut("Split Parts");
  return split;
}

}  // namespace volcore
