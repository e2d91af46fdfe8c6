#include "hollowing/signed_distance.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>

#include "hollowing/union_skin.h"
#include "kernels/squared_distances.h"
#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

constexpr double kDistanceFourPi = 12.566370614359172;
// Cells along each side of the blocks the grid form visits.
constexpr int kDistanceBlockCells = 8;
// The most samples a quarter of a block owns, and so the most points the
// grid form evaluates together.
constexpr int kQuarterSide = kDistanceBlockCells / 2 + 1;
constexpr int kBatchPoints = kQuarterSide * kQuarterSide * kQuarterSide;
using BatchPositions = Eigen::Matrix<float, Eigen::Dynamic, 3, Eigen::RowMajor, kBatchPoints, 3>;

// The sign factor 1 - 2w of a point and how many blockers the point's value
// consulted: all of them, or up to the first one that holds the point.
struct SignFactor {
  float s = 0.0f;
  int consulted = 0;
};

// 1 - 2w for the winding number w = solid angle / 4 pi, within [-1, 1]: a
// point inside two bodies (w = 2) is inside once, and a factor of magnitude
// above 1 would make a bounded search's early stop land in the band.
float oneMinusTwiceWinding(float solidAngle) {
  const auto w = static_cast<float>(solidAngle / kDistanceFourPi);
  return std::clamp(static_cast<float>(1.0 - 2.0 * static_cast<double>(w)), -1.0f, 1.0f);
}

// The band of distances that matters: searches stop at up2 (nothing farther
// is looked for) and may stop below low2 (any nearer triangle will do).
struct DistanceBand {
  float m = 0.0f;
  float up2 = 0.0f;
  float low2 = 0.0f;
};

DistanceBand distanceBandOf(float lower, float upper) {
  DistanceBand band;
  band.m = std::max(std::abs(lower), std::abs(upper));
  band.up2 = static_cast<float>(static_cast<double>(band.m) * band.m);
  const float d = band.m - (upper - lower);
  band.low2 = d < 0 ? 0.0f : static_cast<float>(static_cast<double>(d) * d);
  return band;
}

// The search structures of one signed distance, built before the fan-out
// and then only read. Values are taken one point at a time (the point form)
// or for up to kBatchPoints points together (the grid form); both give the
// same bits (the fast winding number's and the query tree's batched
// evaluations do), but for the one freedom of the bounded search: below
// low2, any triangle nearer than that will do.
class BlockedDistanceField {
 public:
  BlockedDistanceField(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree,
                       const std::vector<HollowBlocker*>& blockers, const DistanceBand& band, float pieceSize)
      : band_(band),
        skin_(union_skin(V, F, tree, pieceSize)),
        winding_(skin_ ? kernels::FastWindingNumber() : windingOf(V, F)),
        skinTree_(treeOf(skin_)),
        V_(skin_ ? kernels::VerticesRef(skin_->V) : V),
        F_(skin_ ? kernels::FacesRef(skin_->F) : F),
        tree_(skin_ ? skinTree_ : tree) {
    for (HollowBlocker* blocker : blockers)
      if (!blocker->Empty()) blockers_.push_back(blocker);
  }

  const DistanceBand& band() const { return band_; }

  SignFactor factor(const Eigen::RowVector3f& q) const {
    const float s = oneMinusTwiceWinding(skin_ ? skin_->windings->solidAngle(q) : winding_.solid_angle(q));
    for (size_t b = 0; b < blockers_.size(); ++b)
      if (oneMinusTwiceWinding(blockers_[b]->windingNumber.solid_angle(q)) < 0) return {1.0f, static_cast<int>(b) + 1};
    return {s, static_cast<int>(blockers_.size())};
  }

  float value(const Eigen::RowVector3f& q) const {
    const SignFactor f = factor(q);
    return std::sqrt(squaredDistance(q, f.consulted, band_.low2, band_.up2)) * f.s;
  }

  // The distances from the rows of Q (at most kBatchPoints) to the nearest
  // surface, mesh or blocker, into out, searched together: when it is below
  // bound, the distance to a triangle at most slack farther than the
  // nearest; else at least bound - slack.
  void nearestSurfaceDistances(const kernels::VerticesRef& Q, float bound, float slack, float* out) const {
    const std::array<SignFactor, kBatchPoints> everyBlocker = allBlockersConsulted();
    squaredDistances(Q, everyBlocker.data(), 0.0f, bound * bound, out, slack);
    for (Eigen::Index i = 0; i < Q.rows(); ++i) out[i] = std::sqrt(out[i]);
  }

  // The factors of the rows of Q (at most kBatchPoints) into out, evaluated
  // together: the values factor gives, or at a lower accuracy scale of the
  // mesh's winding numbers when asked (the blockers keep theirs, so that
  // the points they hold are the point form's). Each blocker in turn is
  // evaluated at the points no earlier blocker holds.
  void factors(const kernels::VerticesRef& Q, SignFactor* out,
               float accuracyScale = kernels::FastWindingNumber::kAccuracyScale) const {
    const auto count = static_cast<int>(Q.rows());
    std::array<float, kBatchPoints> angles;
    const std::span<float> meshAngles(angles.data(), size_t(count));
    if (skin_)
      skin_->windings->solidAngles(Q, meshAngles, accuracyScale);
    else
      winding_.solid_angles(Q, meshAngles, accuracyScale);
    for (int i = 0; i < count; ++i) out[i] = {oneMinusTwiceWinding(angles[i]), static_cast<int>(blockers_.size())};
    std::array<int, kBatchPoints> open;
    int openCount = count;
    for (int i = 0; i < count; ++i) open[i] = i;
    BatchPositions gathered;
    for (size_t b = 0; b < blockers_.size() && openCount > 0; ++b) {
      gathered.resize(openCount, 3);
      for (int k = 0; k < openCount; ++k) gathered.row(k) = Q.row(open[k]);
      blockers_[b]->windingNumber.solid_angles(gathered, std::span<float>(angles.data(), size_t(openCount)));
      int stillOpen = 0;
      for (int k = 0; k < openCount; ++k) {
        if (oneMinusTwiceWinding(angles[k]) < 0)
          out[open[k]] = {1.0f, static_cast<int>(b) + 1};
        else
          open[stillOpen++] = open[k];
      }
      openCount = stillOpen;
    }
  }

  // The values of the rows of Q (at most kBatchPoints) with their factors
  // into out, searched together: the values value gives.
  void values(const kernels::VerticesRef& Q, const SignFactor* factors, float* out) const {
    squaredDistances(Q, factors, band_.low2, band_.up2, out);
    for (Eigen::Index i = 0; i < Q.rows(); ++i) out[i] = std::sqrt(out[i]) * factors[i].s;
  }

 private:
  std::array<SignFactor, kBatchPoints> allBlockersConsulted() const {
    std::array<SignFactor, kBatchPoints> factors;
    factors.fill({1.0f, static_cast<int>(blockers_.size())});
    return factors;
  }

  // The squared distances of the rows of Q (at most kBatchPoints) to the
  // mesh and to the first blockers each one's factor consulted, searched
  // together between the given bounds.
  void squaredDistances(const kernels::VerticesRef& Q, const SignFactor* factors, float low2, float up2, float* out,
                        float slack = 0.0f) const {
    const auto count = static_cast<int>(Q.rows());
    kernels::squared_distances(tree_, V_, F_, Q, low2, up2, std::span<float>(out, size_t(count)), slack);
    std::array<int, kBatchPoints> consulting;
    std::array<float, kBatchPoints> squared;
    BatchPositions gathered;
    for (size_t b = 0; b < blockers_.size(); ++b) {
      int n = 0;
      for (int i = 0; i < count; ++i)
        if (factors[i].consulted > static_cast<int>(b)) consulting[n++] = i;
      if (n == 0) break;
      gathered.resize(n, 3);
      for (int k = 0; k < n; ++k) gathered.row(k) = Q.row(consulting[k]);
      const HollowBlocker& blocker = *blockers_[b];
      kernels::squared_distances(blocker.tree, blocker.Vertices(), blocker.Faces(), gathered, low2, up2,
                                 std::span<float>(squared.data(), size_t(n)), slack);
      for (int k = 0; k < n; ++k) out[consulting[k]] = std::min(out[consulting[k]], squared[k]);
    }
  }

  // The squared distance to the mesh and the first `consulted` blockers,
  // searched between the given bounds.
  float squaredDistance(const Eigen::RowVector3f& q, int consulted, float low2, float up2) const {
    int face = -1;
    Eigen::RowVector3f closest;
    float d2 = tree_.squared_distance(V_, F_, q, low2, up2, face, closest);
    for (int b = 0; b < consulted; ++b) {
      const HollowBlocker& blocker = *blockers_[b];
      d2 =
          std::min(d2, blocker.tree.squared_distance(blocker.Vertices(), blocker.Faces(), q, low2, up2, face, closest));
    }
    return d2;
  }

  static kernels::FastWindingNumber windingOf(const kernels::VerticesRef& V, const kernels::FacesRef& F) {
    kernels::FastWindingNumber winding;
    winding.init(V, F);
    return winding;
  }
  static kernels::AABB treeOf(const std::optional<UnionSkin>& skin) {
    kernels::AABB tree;
    if (skin) tree.init(skin->V, skin->F);
    return tree;
  }

  DistanceBand band_;
  std::vector<const HollowBlocker*> blockers_;
  // Distances are measured to the union's skin, which is the mesh itself
  // unless some of its faces are buried in other bodies. The sign comes
  // from the winding numbers of the whole mesh, summed body by body where
  // there is a skin (the skin's own), else from one tree over all faces.
  std::optional<UnionSkin> skin_;
  kernels::FastWindingNumber winding_;
  kernels::AABB skinTree_;
  const kernels::VerticesRef V_;
  const kernels::FacesRef F_;
  const kernels::AABB& tree_;
};

// Reports 25 + trunc(60 k / n) as the k-th of n points starts, k counted over
// all threads.
class PointProgress {
 public:
  PointProgress(int64_t pointCount, const std::function<void(int)>& progress)
      : pointCount_(pointCount), progress_(progress) {}

  void starting(int64_t points) {
    if (!progress_) return;
    const int64_t k = started_.fetch_add(points, std::memory_order_relaxed);
    const float share = static_cast<float>(k) / static_cast<float>(pointCount_);
    progress_(25 + static_cast<int>(60.0 * static_cast<double>(share)));
  }

 private:
  std::atomic<int64_t> started_{0};
  int64_t pointCount_;
  const std::function<void(int)>& progress_;
};

void reportDistanceProgress(const std::function<void(int)>& progress, int value) {
  if (progress) progress(value);
}

// The band is a cell diagonal (sqrt(3) spacings) either side of the level:
// faces cut into the union's skin (union_skin.h) are cut into pieces of half
// a spacing.
float skinPieceSize(float lower, float upper) {
  return static_cast<float>((double{upper} - double{lower}) / (4.0 * std::numbers::sqrt3));
}

// Reports 15, prepares every blocker, builds the mesh's winding-number data
// and its skin, and reports 20.
std::unique_ptr<BlockedDistanceField> prepareDistanceField(const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                                           const kernels::AABB& tree,
                                                           const std::vector<HollowBlocker*>& blockers, float lower,
                                                           float upper, const std::function<void(int)>& progress) {
  reportDistanceProgress(progress, 15);
  for (HollowBlocker* blocker : blockers) blocker->init(progress);
  auto field = std::make_unique<BlockedDistanceField>(V, F, tree, blockers, distanceBandOf(lower, upper),
                                                      skinPieceSize(lower, upper));
  reportDistanceProgress(progress, 20);
  return field;
}

// One bit per grid sample, set from several threads at once.
class SampleBits {
 public:
  explicit SampleBits(int64_t count) : words_(static_cast<size_t>((count + 63) / 64)) {}
  void set(int64_t i) { words_[size_t(i / 64)].fetch_or(uint64_t{1} << (i % 64), std::memory_order_relaxed); }
  bool operator[](int64_t i) const { return words_[size_t(i / 64)].load(std::memory_order_relaxed) >> (i % 64) & 1; }

 private:
  std::vector<std::atomic<uint64_t>> words_;
};

// The grid form (see signed_distance.h) in two passes.
//
// The first pass visits blocks of kDistanceBlockCells cells and gives every
// sample a value, the point form's (exact) or an estimate. The factor:
// interpolated from the corners of the block or of its quarter where no
// surface is near and the corner factors are flat (within
// kEstimateFactorError of the point form's), else evaluated for the
// quarter's samples together: first at the lower accuracy scale
// kDecisionAccuracyScale (within kDecisionFactorError), which settles most
// quarters, then, for the others, the point form's. The corner factors are
// the point form's, evaluated once for the lattice of all the blocks'
// corners and their quarters' corners before the blocks are visited. The magnitude: boxes of
// samples get the distance from their centre to the nearest surface, hence
// an interval that holds every sample's magnitude (m itself where the box
// lies farther than m). Where the value's interval lies wholly on one side
// of the band's middle, by more than the margin kEstimateFactorError * m,
// the samples keep an estimate in it, without a search; where the box lies
// farther than m and its factors are the point form's, the values m s are
// the point form's too. The samples of the other quarters get the point
// form's values, searched together.
//
// The second pass makes the values that decide the contour the point form's:
// both samples of every grid edge along which the value might cross the
// middle (its two values are not both beyond the margin on one side) are
// computed as the point form computes them, where they are estimates. Every
// other estimate lies on the same side of the middle as the point form's
// value, so a surface contoured at the middle gets the point form's faces
// and vertices.
//
// A box is a range of samples [lo, hi] on each axis, its corners being
// samples; it owns the samples below hi on each axis, and those at hi where
// ownsUpper is set (on the grid's last sample), so that the boxes of a split
// own every sample once.
class GridDistancePass {
 public:
  GridDistancePass(const kernels::VoxelGrid& grid, const BlockedDistanceField& field, float middle, float* S,
                   PointProgress& progress)
      : grid_(grid),
        field_(field),
        middle_(middle),
        margin_(kEstimateFactorError * field.band().m),
        slack_(kCentreSlackSpacings * grid.spacing),
        S_(S),
        progress_(progress),
        exact_(grid.sample_count()) {
    for (int axis = 0; axis < 3; ++axis)
      blockCounts_[axis] = std::max(1, (grid.side[axis] - 1 + kDistanceBlockCells - 1) / kDistanceBlockCells);
  }

  void run() {
    evaluateLattice();
    forEachBlock([this](int64_t block, BlockScratch& scratch) { estimateBlock(block, scratch); });
    recomputeWhereTheContourMayPass();
  }

 private:
  // The largest difference between an interpolated factor and the point
  // form's, with a margin of about two: the interpolation's spread and the
  // winding numbers' own unevenness. Factors spread less than kFlatSpread
  // over a box's corners are interpolated.
  static constexpr float kEstimateFactorError = 0.015f;
  static constexpr float kFlatSpread = 0.005f;
  // Nodes of the winding numbers' tree seen from up to 1.5 times their
  // radius are opened (FastWindingNumber::kThresholdOpening times this
  // scale): the winding numbers are then within 2e-2 of the exact sum
  // around closed, holed and open meshes, for about a quarter of the work
  // of the point form's; their factors are taken within 0.1, with a margin
  // of 2.5.
  static constexpr float kDecisionAccuracyScale = 1.2f;
  static constexpr float kDecisionFactorError = 0.1f;
  // A box is interpolated only when its centre lies farther from every
  // surface than this many times its half diagonal.
  static constexpr float kSurfaceFreeMargin = 1.1f;
  // The distances from boxes' centres are searched with a slack of this
  // many grid spacings (squared_distances): much cheaper deep inside a
  // finely meshed model, and the box's interval grows by no more than that.
  static constexpr float kCentreSlackSpacings = 0.5f;

  struct Box {
    std::array<int, 3> lo;
    std::array<int, 3> hi;
    std::array<bool, 3> ownsUpper;
  };
  // Bounds of the distance from a box's centre to the nearest surface, and
  // whether all its samples lie farther than m.
  struct BoxDistance {
    float low = 0.0f;
    float high = 0.0f;
    bool far = false;
  };
  // Where the factors of a box come from: the corners to interpolate, or
  // the factors of the box's samples, in forEachOwnedSample's order, at the
  // decision accuracy or the point form's.
  enum class FactorKind { kInterpolated, kDecision, kExact };
  struct FactorSource {
    Box box;
    FactorKind kind = FactorKind::kExact;
    std::array<SignFactor, 8> corners;
    std::array<SignFactor, kBatchPoints> samples;

    bool interpolated() const { return kind == FactorKind::kInterpolated; }
    // How far the source's factors may lie from the point form's.
    float error() const {
      return kind == FactorKind::kInterpolated ? kEstimateFactorError
             : kind == FactorKind::kDecision   ? kDecisionFactorError
                                               : 0.0f;
    }
  };
  // The factors of the block's lattice of 3 x 3 x 3 samples (its corners
  // and the corners of its quarters) and room for the samples of one quarter.
  struct BlockScratch {
    std::array<SignFactor, 27> latticeFactors;
    BatchPositions positions;
    std::array<std::array<int, 3>, kBatchPoints> samples;
    std::array<SignFactor, kBatchPoints> factors;
    std::array<float, kBatchPoints> values;
    FactorSource source;
  };
  // The eight parts of a box (its halves along each axis) that own samples,
  // and their distances.
  struct Parts {
    std::array<Box, 8> boxes;
    std::array<BoxDistance, 8> distances;
    std::array<bool, 8> present{};
  };

  // Runs visit(task, scratch) for tasks 0 to count - 1, handed out one at a
  // time in order to the threads.
  template <class Visit>
  static void forEachTask(int64_t count, const Visit& visit) {
    std::atomic<int64_t> next{0};
    const unsigned threads = parallelThreadCount();
    parallel_for_loop_no_reminder(
        threads, threads,
        [&](int, int, unsigned) {
          auto scratch = std::make_unique<BlockScratch>();
          for (int64_t task = next++; task < count; task = next++) visit(task, *scratch);
        },
        true);
  }
  // The blocks, in sample order.
  template <class Visit>
  void forEachBlock(const Visit& visit) const {
    forEachTask(int64_t{blockCounts_[0]} * blockCounts_[1] * blockCounts_[2], visit);
  }

  // The sample of lattice point t along an axis: the bounds of the blocks
  // at even t, the middles of the blocks at odd t.
  int latticeSample(int axis, int t) const {
    return t % 2 == 0 ? blockSample(axis, t / 2) : (blockSample(axis, t / 2) + blockSample(axis, t / 2 + 1)) / 2;
  }
  int64_t latticeIndex(int x, int y, int z) const {
    return x + int64_t{latticeSide_[0]} * (y + int64_t{latticeSide_[1]} * z);
  }

  // The point form's factors of every lattice point, evaluated together in
  // bricks of kQuarterSide^3 lattice points.
  void evaluateLattice() {
    std::array<int, 3> bricks;
    for (int axis = 0; axis < 3; ++axis) {
      latticeSide_[axis] = 2 * blockCounts_[axis] + 1;
      bricks[axis] = (latticeSide_[axis] + kQuarterSide - 1) / kQuarterSide;
    }
    lattice_.resize(static_cast<size_t>(latticeIndex(0, 0, latticeSide_[2])));
    forEachTask(int64_t{bricks[0]} * bricks[1] * bricks[2], [&](int64_t brick, BlockScratch& scratch) {
      const std::array<int, 3> first{static_cast<int>(brick % bricks[0]) * kQuarterSide,
                                     static_cast<int>(brick / bricks[0] % bricks[1]) * kQuarterSide,
                                     static_cast<int>(brick / (int64_t{bricks[0]} * bricks[1])) * kQuarterSide};
      std::array<int64_t, kBatchPoints> points;
      int count = 0;
      scratch.positions.resize(kBatchPoints, 3);
      for (int z = first[2]; z < std::min(first[2] + kQuarterSide, latticeSide_[2]); ++z)
        for (int y = first[1]; y < std::min(first[1] + kQuarterSide, latticeSide_[1]); ++y)
          for (int x = first[0]; x < std::min(first[0] + kQuarterSide, latticeSide_[0]); ++x) {
            scratch.positions.row(count) =
                grid_.position(latticeSample(0, x), latticeSample(1, y), latticeSample(2, z));
            points[count++] = latticeIndex(x, y, z);
          }
      field_.factors(scratch.positions.topRows(count), scratch.factors.data());
      for (int k = 0; k < count; ++k) lattice_[size_t(points[k])] = scratch.factors[k];
    });
  }

  int blockSample(int axis, int b) const { return std::min(b * kDistanceBlockCells, grid_.side[axis] - 1); }

  // The block's position along the axes.
  std::array<int, 3> blockAt(int64_t block) const {
    return {static_cast<int>(block % blockCounts_[0]), static_cast<int>(block / blockCounts_[0] % blockCounts_[1]),
            static_cast<int>(block / (int64_t{blockCounts_[0]} * blockCounts_[1]))};
  }

  Box blockBox(int64_t block) const {
    const std::array<int, 3> b = blockAt(block);
    Box box;
    for (int axis = 0; axis < 3; ++axis) {
      box.lo[axis] = blockSample(axis, b[axis]);
      box.hi[axis] = blockSample(axis, b[axis] + 1);
      box.ownsUpper[axis] = b[axis] + 1 == blockCounts_[axis];
    }
    return box;
  }

  // Part `part` of a box: its lower or upper half (split at the middle
  // sample) along each axis, by bits 0, 1, 2 of part; false when the box is
  // one cell thick on an axis where the part would be its lower half, which
  // then owns nothing. The parts of a block are its quarters, whose corners
  // are the block's lattice points.
  static bool partOf(const Box& box, int part, Box& sub) {
    for (int axis = 0; axis < 3; ++axis) {
      const int middle = (box.lo[axis] + box.hi[axis]) / 2;
      const bool upper = part >> axis & 1;
      sub.lo[axis] = upper ? middle : box.lo[axis];
      sub.hi[axis] = upper ? box.hi[axis] : middle;
      sub.ownsUpper[axis] = upper && box.ownsUpper[axis];
      if (sub.lo[axis] == sub.hi[axis] && !sub.ownsUpper[axis]) return false;
    }
    return true;
  }

  // The parts of a box with their distances: inherited from a box that lies
  // farther than m, else searched from their centres together.
  Parts partsOf(const Box& box, const BoxDistance& distance, BlockScratch& scratch) const {
    Parts parts;
    std::array<int, 8> searched;
    int count = 0;
    float bound = 0.0f;
    scratch.positions.resize(8, 3);
    for (int part = 0; part < 8; ++part) {
      Box& sub = parts.boxes[part];
      parts.present[part] = partOf(box, part, sub);
      if (!parts.present[part]) continue;
      if (distance.far) {
        parts.distances[part] = inheritedDistance(sub, box, distance);
        continue;
      }
      bound = std::max(bound, searchBound(sub));
      scratch.positions.row(count) = centreOf(sub);
      searched[count++] = part;
    }
    if (count == 0) return parts;
    searchCentres(scratch.positions.topRows(count), bound, scratch.values.data());
    for (int k = 0; k < count; ++k) {
      const Box& sub = parts.boxes[searched[k]];
      parts.distances[searched[k]] = distanceOf(sub, scratch.values[k]);
    }
    return parts;
  }

  void estimateBlock(int64_t block, BlockScratch& scratch) {
    const Box box = blockBox(block);
    progress_.starting(ownedSampleCount(box));
    const std::array<int, 3> b = blockAt(block);
    for (int i = 0; i < 27; ++i)
      scratch.latticeFactors[i] =
          lattice_[size_t(latticeIndex(2 * b[0] + i % 3, 2 * b[1] + i / 3 % 3, 2 * b[2] + i / 9))];
    const BoxDistance distance = searchedDistance(box, scratch);
    if (interpolatesFactors(box, distance, scratch, {0, 0, 0}, 2) && estimateBox(box, distance, scratch.source)) return;
    const Parts quarters = partsOf(box, distance, scratch);
    for (int part = 0; part < 8; ++part) {
      if (!quarters.present[part]) continue;
      const Box& quarter = quarters.boxes[part];
      const BoxDistance& quarterDistance = quarters.distances[part];
      if (!interpolatesFactors(quarter, quarterDistance, scratch, {part & 1, part >> 1 & 1, part >> 2}, 1)) {
        evaluateFactors(quarter, scratch, FactorKind::kDecision);
        if (estimateBox(quarter, quarterDistance, scratch.source)) continue;
        evaluateFactors(quarter, scratch, FactorKind::kExact);
      }
      if (!estimateBox(quarter, quarterDistance, scratch.source)) settleByParts(quarter, quarterDistance, scratch);
    }
  }

  // Gives the samples of a quarter whose values its distance and factors
  // leave undecided values part by part: estimates where a part's own
  // distance decides them, else the point form's values, evaluated
  // together.
  void settleByParts(const Box& quarter, const BoxDistance& distance, BlockScratch& scratch) {
    const Parts parts = partsOf(quarter, distance, scratch);
    int count = 0;
    for (int part = 0; part < 8; ++part) {
      if (!parts.present[part] || estimateBox(parts.boxes[part], parts.distances[part], scratch.source)) continue;
      forEachOwnedSample(parts.boxes[part], [&](int x, int y, int z) { scratch.samples[count++] = {x, y, z}; });
    }
    computeExactly(count, distance.far, scratch);
  }

  static int64_t ownedSampleCount(const Box& box) {
    int64_t count = 1;
    for (int axis = 0; axis < 3; ++axis) count *= box.hi[axis] - box.lo[axis] + (box.ownsUpper[axis] ? 1 : 0);
    return count;
  }

  Eigen::RowVector3f centreOf(const Box& box) const {
    return 0.5f * (grid_.position(box.lo[0], box.lo[1], box.lo[2]) + grid_.position(box.hi[0], box.hi[1], box.hi[2]));
  }
  float halfDiagonalOf(const Box& box) const {
    const Eigen::Vector3f cells(static_cast<float>(box.hi[0] - box.lo[0]), static_cast<float>(box.hi[1] - box.lo[1]),
                                static_cast<float>(box.hi[2] - box.lo[2]));
    return 0.5f * grid_.spacing * cells.norm();
  }

  // How far the search from a box's centre looks: far enough to tell that
  // the box lies farther than m, or that no surface is near for its factors
  // to be interpolated.
  float searchBound(const Box& box) const {
    const float r = halfDiagonalOf(box);
    return std::max(field_.band().m + r, kSurfaceFreeMargin * r) + slack_;
  }
  void searchCentres(const kernels::VerticesRef& centres, float bound, float* distances) const {
    field_.nearestSurfaceDistances(centres, bound, slack_, distances);
  }
  // The box's distance from the searched distance of its centre.
  BoxDistance distanceOf(const Box& box, float searched) const {
    const float low = std::max(searched - slack_, 0.0f);
    return {low, searched, low >= field_.band().m + halfDiagonalOf(box)};
  }

  BoxDistance searchedDistance(const Box& box, BlockScratch& scratch) const {
    scratch.positions.resize(1, 3);
    scratch.positions.row(0) = centreOf(box);
    float searched = 0.0f;
    searchCentres(scratch.positions, searchBound(box), &searched);
    return distanceOf(box, searched);
  }
  // A box inside a parent all of whose samples lie farther than m.
  BoxDistance inheritedDistance(const Box& box, const Box& parent, const BoxDistance& distance) const {
    const float offset = (centreOf(box) - centreOf(parent)).norm();
    return {distance.low - offset, distance.high + offset, true};
  }

  // Makes the source interpolate the corners of the box, lattice points
  // first + step * (0 or 1) on each axis, when no surface is near and they
  // are flat; false otherwise.
  bool interpolatesFactors(const Box& box, const BoxDistance& distance, BlockScratch& scratch,
                           const std::array<int, 3>& first, int step) const {
    if (distance.low <= kSurfaceFreeMargin * halfDiagonalOf(box)) return false;
    FactorSource& source = scratch.source;
    for (int corner = 0; corner < 8; ++corner) {
      const int x = first[0] + (corner & 1) * step, y = first[1] + (corner >> 1 & 1) * step,
                z = first[2] + (corner >> 2) * step;
      source.corners[corner] = scratch.latticeFactors[x + 3 * (y + 3 * z)];
    }
    float lowest = source.corners[0].s, highest = source.corners[0].s;
    for (const SignFactor& corner : source.corners) {
      if (corner.consulted != source.corners[0].consulted) return false;
      lowest = std::min(lowest, corner.s);
      highest = std::max(highest, corner.s);
    }
    if (highest - lowest > kFlatSpread) return false;
    source.box = box;
    source.kind = FactorKind::kInterpolated;
    return true;
  }

  // Puts the positions of the box's samples in the scratch, in
  // forEachOwnedSample's order; returns their count.
  int gatherPositions(const Box& box, BlockScratch& scratch) const {
    int count = 0;
    scratch.positions.resize(ownedSampleCount(box), 3);
    forEachOwnedSample(box, [&](int x, int y, int z) { scratch.positions.row(count++) = grid_.position(x, y, z); });
    return count;
  }

  // Makes the source hold the factors of the box's samples, at the
  // decision accuracy or the point form's.
  void evaluateFactors(const Box& box, BlockScratch& scratch, FactorKind kind) const {
    FactorSource& source = scratch.source;
    source.box = box;
    source.kind = kind;
    gatherPositions(box, scratch);
    if (kind == FactorKind::kDecision)
      field_.factors(scratch.positions, source.samples.data(), kDecisionAccuracyScale);
    else
      field_.factors(scratch.positions, source.samples.data());
  }

  // The factor of a sample of a source that holds its samples' factors.
  static const SignFactor& factorAt(const FactorSource& source, int x, int y, int z) {
    const Box& box = source.box;
    const int sideX = box.hi[0] - box.lo[0] + (box.ownsUpper[0] ? 1 : 0);
    const int sideY = box.hi[1] - box.lo[1] + (box.ownsUpper[1] ? 1 : 0);
    return source.samples[(x - box.lo[0]) + sideX * ((y - box.lo[1]) + sideY * (z - box.lo[2]))];
  }

  // visit(x, y, z, s) for the samples a box owns (inside the source's box)
  // with their factors s: from the source's samples, or interpolated
  // trilinearly from its corners.
  template <class Visit>
  static void forEachOwnedFactor(const FactorSource& source, const Box& box, const Visit& visit) {
    if (!source.interpolated()) {
      forEachOwnedSample(box, [&](int x, int y, int z) { visit(x, y, z, factorAt(source, x, y, z).s); });
      return;
    }
    const Box& from = source.box;
    const auto along = [&](int axis, int sample) {
      const int cells = from.hi[axis] - from.lo[axis];
      return cells == 0 ? 0.0f : static_cast<float>(sample - from.lo[axis]) / static_cast<float>(cells);
    };
    const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    const std::array<SignFactor, 8>& c = source.corners;
    std::array<int, 3> end;
    for (int axis = 0; axis < 3; ++axis) end[axis] = box.hi[axis] + (box.ownsUpper[axis] ? 1 : 0);
    for (int z = box.lo[2]; z < end[2]; ++z) {
      const float tz = along(2, z);
      // The four edges along z at this height: (x, y) = (0, 0), (1, 0), (0, 1), (1, 1).
      const float e00 = lerp(c[0].s, c[4].s, tz), e10 = lerp(c[1].s, c[5].s, tz), e01 = lerp(c[2].s, c[6].s, tz),
                  e11 = lerp(c[3].s, c[7].s, tz);
      for (int y = box.lo[1]; y < end[1]; ++y) {
        const float ty = along(1, y);
        const float low = lerp(e00, e01, ty), high = lerp(e10, e11, ty);
        for (int x = box.lo[0]; x < end[0]; ++x) visit(x, y, z, lerp(low, high, along(0, x)));
      }
    }
  }

  void putExact(int64_t i, float value) {
    S_[i] = value;
    exact_.set(i);
  }

  // Gives the box's samples their values without a search where that can
  // be done: the point form's where the box lies farther than m and the
  // factors are the point form's; estimates where the value's interval lies
  // beyond the margin on one side of the middle. False otherwise.
  bool estimateBox(const Box& box, const BoxDistance& distance, const FactorSource& source) {
    const DistanceBand& band = field_.band();
    // The magnitude of every sample lies in [nearest, farthest]: the point
    // form's search may stop anywhere below sqrt(low2) and never passes m.
    const float m = std::sqrt(band.up2);
    if (distance.far && source.kind == FactorKind::kExact) {
      forEachOwnedFactor(source, box, [&](int x, int y, int z, float s) { putExact(grid_.index(x, y, z), m * s); });
      return true;
    }
    const float r = halfDiagonalOf(box);
    const float nearest = distance.far ? m : std::clamp(distance.low - r, 0.0f, m);
    float farthest = distance.far ? m : std::min(distance.high + r, m);
    if (nearest < std::sqrt(band.low2)) farthest = std::max(farthest, std::min(std::sqrt(band.low2), m));
    // Interpolated factors lie between their corners'.
    float lowest = std::numeric_limits<float>::infinity(), highest = -lowest;
    const auto extend = [&](float s) {
      lowest = std::min(lowest, s);
      highest = std::max(highest, s);
    };
    if (source.interpolated())
      for (const SignFactor& corner : source.corners) extend(corner.s);
    else
      forEachOwnedSample(box, [&](int x, int y, int z) { extend(factorAt(source, x, y, z).s); });
    lowest -= source.error();
    highest += source.error();
    const std::array<float, 4> ends{nearest * lowest, nearest * highest, farthest * lowest, farthest * highest};
    const float below = *std::min_element(ends.begin(), ends.end()) - middle_;
    const float above = *std::max_element(ends.begin(), ends.end()) - middle_;
    if (!(below > margin_ || above < -margin_)) return false;
    const float magnitude = 0.5f * (nearest + farthest);
    forEachOwnedFactor(source, box, [&](int x, int y, int z, float s) { S_[grid_.index(x, y, z)] = magnitude * s; });
    return true;
  }

  // Gives the first count samples of the scratch (inside the source's box)
  // the point form's values, evaluated together; far when they all lie
  // farther than m.
  void computeExactly(int count, bool far, BlockScratch& scratch) {
    if (count == 0) return;
    const FactorSource& source = scratch.source;
    scratch.positions.resize(count, 3);
    for (int k = 0; k < count; ++k) {
      const auto& [x, y, z] = scratch.samples[k];
      scratch.positions.row(k) = grid_.position(x, y, z);
      if (source.kind == FactorKind::kExact) scratch.factors[k] = factorAt(source, x, y, z);
    }
    if (source.kind != FactorKind::kExact) field_.factors(scratch.positions, scratch.factors.data());
    if (far) {
      const float m = std::sqrt(field_.band().up2);
      for (int k = 0; k < count; ++k) scratch.values[k] = m * scratch.factors[k].s;
    } else {
      field_.values(scratch.positions, scratch.factors.data(), scratch.values.data());
    }
    for (int k = 0; k < count; ++k) {
      const auto& [x, y, z] = scratch.samples[k];
      putExact(grid_.index(x, y, z), scratch.values[k]);
    }
  }

  template <class Visit>
  static void forEachOwnedSample(const Box& box, const Visit& visit) {
    std::array<int, 3> end;
    for (int axis = 0; axis < 3; ++axis) end[axis] = box.hi[axis] + (box.ownsUpper[axis] ? 1 : 0);
    for (int z = box.lo[2]; z < end[2]; ++z)
      for (int y = box.lo[1]; y < end[1]; ++y)
        for (int x = box.lo[0]; x < end[0]; ++x) visit(x, y, z);
  }
  // Whether the value may cross the middle between two values.
  bool mayCross(float a, float b) const {
    return !((a - middle_ > margin_ && b - middle_ > margin_) || (a - middle_ < -margin_ && b - middle_ < -margin_));
  }

  // Marks both ends of every edge along which the value may cross the
  // middle, then computes the marked samples that hold estimates as the
  // point form does, those of each quarter of a block together.
  void recomputeWhereTheContourMayPass() {
    SampleBits marks(grid_.sample_count());
    const int64_t row = grid_.side[0], sheet = row * grid_.side[1];
    std::atomic<int> nextSheet{0};
    const unsigned threads = parallelThreadCount();
    parallel_for_loop_no_reminder(
        threads, threads,
        [&](int, int, unsigned) {
          for (int z = nextSheet++; z < grid_.side[2]; z = nextSheet++)
            for (int y = 0; y < grid_.side[1]; ++y)
              for (int x = 0; x < grid_.side[0]; ++x) {
                const int64_t i = grid_.index(x, y, z);
                const std::array<int64_t, 3> next{x + 1 < grid_.side[0] ? i + 1 : -1,
                                                  y + 1 < grid_.side[1] ? i + row : -1,
                                                  z + 1 < grid_.side[2] ? i + sheet : -1};
                for (const int64_t j : next)
                  if (j >= 0 && mayCross(S_[i], S_[j])) {
                    marks.set(i);
                    marks.set(j);
                  }
              }
        },
        true);
    forEachBlock([&](int64_t block, BlockScratch& scratch) {
      const Box box = blockBox(block);
      for (int part = 0; part < 8; ++part) {
        Box quarter;
        if (partOf(box, part, quarter)) recomputeMarked(quarter, marks, scratch);
      }
    });
  }

  void recomputeMarked(const Box& box, const SampleBits& marks, BlockScratch& scratch) {
    std::array<int64_t, kBatchPoints> samples;
    int count = 0;
    scratch.positions.resize(ownedSampleCount(box), 3);
    forEachOwnedSample(box, [&](int x, int y, int z) {
      const int64_t i = grid_.index(x, y, z);
      if (!marks[i] || exact_[i]) return;
      scratch.positions.row(count) = grid_.position(x, y, z);
      samples[count++] = i;
    });
    if (count == 0) return;
    const auto positions = scratch.positions.topRows(count);
    field_.factors(positions, scratch.factors.data());
    field_.values(positions, scratch.factors.data(), scratch.values.data());
    for (int k = 0; k < count; ++k) S_[samples[k]] = scratch.values[k];
  }

  const kernels::VoxelGrid& grid_;
  const BlockedDistanceField& field_;
  float middle_;
  float margin_;
  float slack_;
  float* S_;
  PointProgress& progress_;
  std::array<int, 3> blockCounts_{};
  SampleBits exact_;
  // The point form's factors at the lattice points, x fastest.
  std::array<int, 3> latticeSide_{};
  std::vector<SignFactor> lattice_;
};

}  // namespace

void signed_distance(const kernels::VerticesRef& P, const kernels::VerticesRef& V, const kernels::FacesRef& F,
                     SignedDistanceTypeTarvo, float lower, float upper, std::vector<HollowBlocker*> blockers,
                     Eigen::VectorXf& S, const kernels::AABB& tree, const std::function<void(int)>& progress) {
  const auto field = prepareDistanceField(V, F, tree, blockers, lower, upper, progress);
  S.resize(P.rows());
  reportDistanceProgress(progress, 25);
  PointProgress pointProgress(P.rows(), progress);
  parallel_for_loop(
      static_cast<unsigned>(P.rows()),
      [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
          pointProgress.starting(1);
          S[i] = field->value(P.row(i));
        }
      },
      true);
}

void signed_distance(const kernels::VoxelGrid& grid, const kernels::VerticesRef& V, const kernels::FacesRef& F,
                     SignedDistanceTypeTarvo, float lower, float upper, std::vector<HollowBlocker*> blockers,
                     std::span<float> S, const kernels::AABB& tree, const std::function<void(int)>& progress) {
  const int64_t sampleCount = grid.empty() ? 0 : grid.sample_count();
  if (static_cast<int64_t>(S.size()) != sampleCount)
    throw std::invalid_argument("signed_distance: one value per grid sample expected");
  const auto field = prepareDistanceField(V, F, tree, blockers, lower, upper, progress);
  reportDistanceProgress(progress, 25);
  if (sampleCount == 0) return;
  PointProgress pointProgress(sampleCount, progress);
  GridDistancePass(grid, *field, 0.5f * (lower + upper), S.data(), pointProgress).run();
}

}  // namespace volcore
