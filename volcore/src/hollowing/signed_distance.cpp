#include "hollowing/signed_distance.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>

#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

constexpr double kDistanceFourPi = 12.566370614359172;
// Cells along each side of the blocks the grid form visits.
constexpr int kDistanceBlockCells = 8;

// The sign factor 1 - 2w of a point and how many blockers the point's value
// consulted: all of them, or up to the first one that holds the point.
struct SignFactor {
  float s = 0.0f;
  int consulted = 0;
};

// 1 - 2w for the winding number w = solid angle / 4 pi of a structure.
float oneMinusTwiceWinding(const kernels::FastWindingNumber& winding, const Eigen::RowVector3f& q) {
  const float w =
      static_cast<float>(winding.solid_angle(q, kernels::FastWindingNumber::kAccuracyScale) / kDistanceFourPi);
  return static_cast<float>(1.0 - 2.0 * static_cast<double>(w));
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
// and then only read.
class BlockedDistanceField {
 public:
  BlockedDistanceField(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree,
                       const std::vector<HollowBlocker*>& blockers, const DistanceBand& band)
      : V_(V), F_(F), tree_(tree), band_(band) {
    for (HollowBlocker* blocker : blockers)
      if (!blocker->Empty()) blockers_.push_back(blocker);
    winding_.init(V, F);
  }

  const DistanceBand& band() const { return band_; }

  SignFactor factor(const Eigen::RowVector3f& q) const { return withBlockers(oneMinusTwiceWinding(winding_, q), q); }

  // The factors of the rows of Q from the mesh's winding numbers evaluated
  // together (kernels::FastWindingNumber::winding_numbers): as accurate as
  // factor's, yet not the same values.
  void approximateFactors(const kernels::VerticesRef& Q, std::span<float> windings, SignFactor* factors) const {
    winding_.winding_numbers(Q, windings);
    for (Eigen::Index i = 0; i < Q.rows(); ++i) {
      const auto s = static_cast<float>(1.0 - 2.0 * static_cast<double>(windings[i]));
      factors[i] = withBlockers(s, Q.row(i));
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

  float value(const Eigen::RowVector3f& q) const {
    const SignFactor f = factor(q);
    return std::sqrt(squaredDistance(q, f.consulted, band_.low2, band_.up2)) * f.s;
  }

  // The distance to the nearest surface, mesh or blocker, when it is below
  // bound; else bound.
  float nearestSurfaceDistance(const Eigen::RowVector3f& q, float bound) const {
    const float bound2 = bound * bound;
    return std::sqrt(squaredDistance(q, static_cast<int>(blockers_.size()), 0.0f, bound2));
  }

 private:
  // The factor s of the mesh at q, +1 inside the first blocker holding q.
  SignFactor withBlockers(float s, const Eigen::RowVector3f& q) const {
    for (size_t b = 0; b < blockers_.size(); ++b)
      if (oneMinusTwiceWinding(blockers_[b]->windingNumber, q) < 0) return {1.0f, static_cast<int>(b) + 1};
    return {s, static_cast<int>(blockers_.size())};
  }

  const kernels::VerticesRef& V_;
  const kernels::FacesRef& F_;
  const kernels::AABB& tree_;
  DistanceBand band_;
  std::vector<const HollowBlocker*> blockers_;
  kernels::FastWindingNumber winding_;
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

// Reports 15, prepares every blocker, builds the mesh's winding-number data
// and reports 20.
std::unique_ptr<BlockedDistanceField> prepareDistanceField(const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                                           const kernels::AABB& tree,
                                                           const std::vector<HollowBlocker*>& blockers, float lower,
                                                           float upper, const std::function<void(int)>& progress) {
  reportDistanceProgress(progress, 15);
  for (HollowBlocker* blocker : blockers) blocker->init(progress);
  auto field = std::make_unique<BlockedDistanceField>(V, F, tree, blockers, distanceBandOf(lower, upper));
  reportDistanceProgress(progress, 20);
  return field;
}

// The grid form (see signed_distance.h) in two passes.
//
// The first pass visits blocks of kDistanceBlockCells cells and gives every
// sample an estimate. The factor: interpolated from the corners of the block
// or of its quarter where no surface is near and the corner factors are
// flat, else evaluated for the quarter's samples together
// (approximateFactors); either lies within kEstimateFactorError of the point
// form's factor. The magnitude: boxes of samples get the distance from
// their centre to the nearest surface, hence an interval that holds every
// sample's magnitude (m itself where the box lies farther than m); where the
// value's interval lies wholly on one side of the band's middle, by more
// than the margin kEstimateFactorError * m, the samples keep an estimate in
// it and are not searched; the samples of other boxes are searched, each
// only within the magnitudes that bring its value near the middle
// (estimatedMagnitude).
//
// The second pass makes the values that decide the contour the point form's:
// both samples of every grid edge along which the value might cross the
// middle (its two estimates are not both beyond the margin on one side) are
// computed again as the point form does. Every other estimate lies on the
// same side of the middle as the point form's value, so a surface
// contoured at the middle gets the point form's faces and vertices.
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
        S_(S),
        progress_(progress) {
    for (int axis = 0; axis < 3; ++axis)
      blockCounts_[axis] = std::max(1, (grid.side[axis] - 1 + kDistanceBlockCells - 1) / kDistanceBlockCells);
  }

  void run() {
    const int64_t blockCount = int64_t{blockCounts_[0]} * blockCounts_[1] * blockCounts_[2];
    std::atomic<int64_t> nextBlock{0};
    const unsigned threads = parallelThreadCount();
    parallel_for_loop_no_reminder(
        threads, threads,
        [&](int, int, unsigned) {
          BlockScratch scratch;
          for (int64_t block = nextBlock++; block < blockCount; block = nextBlock++) estimateBlock(block, scratch);
        },
        true);
    recomputeWhereTheContourMayPass();
  }

 private:
  // The largest difference between an estimated factor and the point form's,
  // with a margin of about two: the winding numbers evaluated together differ
  // from those evaluated one by one by up to 3e-3 (on a sphere of a million
  // triangles), and the interpolation adds its spread and the winding
  // numbers' own unevenness. Factors spread less than kFlatSpread over a
  // box's corners are interpolated.
  static constexpr float kEstimateFactorError = 0.015f;
  static constexpr float kFlatSpread = 0.005f;
  // A box is interpolated only when its centre lies farther from every
  // surface than this many times its half diagonal.
  static constexpr float kSurfaceFreeMargin = 1.1f;
  static constexpr int kQuarterSide = kDistanceBlockCells / 2 + 1;

  struct Box {
    std::array<int, 3> lo;
    std::array<int, 3> hi;
    std::array<bool, 3> ownsUpper;
  };
  // The distance from a box's centre to the nearest surface (a lower bound
  // when inherited), and whether all its samples lie farther than m.
  struct BoxDistance {
    float centre = 0.0f;
    bool far = false;
  };
  // Where the factors of a quarter come from: the corners to interpolate,
  // or the quarter's samples evaluated together.
  struct FactorSource {
    Box box;
    bool interpolated = false;
    std::array<SignFactor, 8> corners;
    std::array<SignFactor, kQuarterSide * kQuarterSide * kQuarterSide> samples;
  };
  // The block's lattice of 3 x 3 x 3 samples (its corners and the corners of
  // its quarters) and room for the samples of one quarter.
  struct BlockScratch {
    std::array<std::array<int, 3>, 3> lattice;
    kernels::MatrixX3f latticePositions = kernels::MatrixX3f(27, 3);
    std::array<SignFactor, 27> latticeFactors;
    kernels::MatrixX3f positions = kernels::MatrixX3f(kQuarterSide * kQuarterSide * kQuarterSide, 3);
    std::array<float, kQuarterSide * kQuarterSide * kQuarterSide> windings;
    FactorSource source;
  };

  int blockSample(int axis, int b) const { return std::min(b * kDistanceBlockCells, grid_.side[axis] - 1); }

  void estimateBlock(int64_t block, BlockScratch& scratch) {
    const std::array<int, 3> b{static_cast<int>(block % blockCounts_[0]),
                               static_cast<int>(block / blockCounts_[0] % blockCounts_[1]),
                               static_cast<int>(block / (int64_t{blockCounts_[0]} * blockCounts_[1]))};
    Box box;
    for (int axis = 0; axis < 3; ++axis) {
      box.lo[axis] = blockSample(axis, b[axis]);
      box.hi[axis] = blockSample(axis, b[axis] + 1);
      box.ownsUpper[axis] = b[axis] + 1 == blockCounts_[axis];
      scratch.lattice[axis] = {box.lo[axis], (box.lo[axis] + box.hi[axis]) / 2, box.hi[axis]};
    }
    progress_.starting(ownedSampleCount(box));
    for (int i = 0; i < 27; ++i)
      scratch.latticePositions.row(i) =
          grid_.position(scratch.lattice[0][i % 3], scratch.lattice[1][i / 3 % 3], scratch.lattice[2][i / 9]);
    field_.approximateFactors(scratch.latticePositions, std::span<float>(scratch.windings.data(), 27),
                              scratch.latticeFactors.data());
    const BoxDistance distance = searchedDistance(box);
    if (interpolatesFactors(box, distance, scratch, {0, 0, 0}, 2)) {
      estimateBox(box, distance, scratch.source);
      return;
    }
    for (int part = 0; part < 8; ++part) {
      const std::array<int, 3> half{part & 1, part >> 1 & 1, part >> 2};
      Box quarter;
      bool empty = false;
      for (int axis = 0; axis < 3; ++axis) {
        const std::array<int, 3>& at = scratch.lattice[axis];
        quarter.lo[axis] = at[half[axis]];
        quarter.hi[axis] = at[half[axis] + 1];
        quarter.ownsUpper[axis] = half[axis] == 1 && box.ownsUpper[axis];
        // A block one cell thick has no lower half on that axis.
        empty = empty || (quarter.lo[axis] == quarter.hi[axis] && !quarter.ownsUpper[axis]);
      }
      if (empty) continue;
      const BoxDistance quarterDistance =
          distance.far ? inheritedDistance(quarter, box, distance) : searchedDistance(quarter);
      if (!interpolatesFactors(quarter, quarterDistance, scratch, half, 1)) evaluateFactors(quarter, scratch);
      estimateBox(quarter, quarterDistance, scratch.source);
    }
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

  BoxDistance searchedDistance(const Box& box) const {
    const float r = halfDiagonalOf(box);
    const float m = field_.band().m;
    const float centre = field_.nearestSurfaceDistance(centreOf(box), std::max(m + r, kSurfaceFreeMargin * r));
    return {centre, centre >= m + r};
  }
  // A box inside a parent all of whose samples lie farther than m.
  BoxDistance inheritedDistance(const Box& box, const Box& parent, const BoxDistance& distance) const {
    return {distance.centre - (centreOf(box) - centreOf(parent)).norm(), true};
  }

  // Makes the source interpolate the corners of the box, lattice points
  // first + step * (0 or 1) on each axis, when no surface is near and they
  // are flat; false otherwise.
  bool interpolatesFactors(const Box& box, const BoxDistance& distance, BlockScratch& scratch,
                           const std::array<int, 3>& first, int step) const {
    if (distance.centre <= kSurfaceFreeMargin * halfDiagonalOf(box)) return false;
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
    source.interpolated = true;
    return true;
  }

  // Makes the source hold the factors of the box's samples, evaluated together.
  void evaluateFactors(const Box& box, BlockScratch& scratch) const {
    FactorSource& source = scratch.source;
    source.box = box;
    source.interpolated = false;
    int count = 0;
    forEachOwnedSample(box, [&](int x, int y, int z) { scratch.positions.row(count++) = grid_.position(x, y, z); });
    field_.approximateFactors(scratch.positions.topRows(count), std::span<float>(scratch.windings.data(), count),
                              source.samples.data());
  }

  SignFactor factorAt(const FactorSource& source, int x, int y, int z) const {
    const Box& box = source.box;
    if (!source.interpolated) {
      const int sideX = box.hi[0] - box.lo[0] + (box.ownsUpper[0] ? 1 : 0);
      const int sideY = box.hi[1] - box.lo[1] + (box.ownsUpper[1] ? 1 : 0);
      return source.samples[(x - box.lo[0]) + sideX * ((y - box.lo[1]) + sideY * (z - box.lo[2]))];
    }
    const std::array<int, 3> sample{x, y, z};
    std::array<float, 3> t;
    for (int axis = 0; axis < 3; ++axis) {
      const int cells = box.hi[axis] - box.lo[axis];
      t[axis] = cells == 0 ? 0.0f : static_cast<float>(sample[axis] - box.lo[axis]) / static_cast<float>(cells);
    }
    float s = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
      const float weight =
          (corner & 1 ? t[0] : 1 - t[0]) * (corner & 2 ? t[1] : 1 - t[1]) * (corner & 4 ? t[2] : 1 - t[2]);
      s += weight * source.corners[corner].s;
    }
    return {s, source.corners[0].consulted};
  }

  // Gives the box's samples estimates: without a search where the value's
  // interval lies beyond the margin on one side of the middle, each sample
  // searched otherwise.
  void estimateBox(const Box& box, const BoxDistance& distance, const FactorSource& source) {
    const DistanceBand& band = field_.band();
    const float r = halfDiagonalOf(box);
    // The magnitude of every sample lies in [nearest, farthest]: the point
    // form's search may stop anywhere below sqrt(low2) and never passes m.
    const float m = std::sqrt(band.up2);
    const float nearest = distance.far ? m : std::clamp(distance.centre - r, 0.0f, m);
    float farthest = distance.far ? m : std::min(distance.centre + r, m);
    if (nearest < std::sqrt(band.low2)) farthest = std::max(farthest, std::min(std::sqrt(band.low2), m));
    float lowest = std::numeric_limits<float>::infinity(), highest = -lowest;
    forEachOwnedSample(box, [&](int x, int y, int z) {
      const float s = factorAt(source, x, y, z).s;
      lowest = std::min(lowest, s);
      highest = std::max(highest, s);
    });
    lowest -= kEstimateFactorError;
    highest += kEstimateFactorError;
    const std::array<float, 4> ends{nearest * lowest, nearest * highest, farthest * lowest, farthest * highest};
    const float below = *std::min_element(ends.begin(), ends.end()) - middle_;
    const float above = *std::max_element(ends.begin(), ends.end()) - middle_;
    if (below > margin_ || above < -margin_) {
      const float magnitude = 0.5f * (nearest + farthest);
      forEachOwnedSample(
          box, [&](int x, int y, int z) { S_[grid_.index(x, y, z)] = magnitude * factorAt(source, x, y, z).s; });
      return;
    }
    forEachOwnedSample(box, [&](int x, int y, int z) {
      const SignFactor factor = factorAt(source, x, y, z);
      const float d = distance.far ? m : estimatedMagnitude(grid_.position(x, y, z), factor);
      S_[grid_.index(x, y, z)] = d * factor.s;
    });
  }

  // The magnitude of a sample for the estimate d * s of its value. Only
  // magnitudes in the window where d * s lies within twice the margin of the
  // middle need the point form's: when that window lies within the band, the
  // search is bounded to it, a magnitude below or above it leaving the value
  // beyond the margin on the point form's side; else the search is the point
  // form's own.
  float estimatedMagnitude(const Eigen::RowVector3f& q, const SignFactor& factor) const {
    const DistanceBand& band = field_.band();
    const float m = std::sqrt(band.up2);
    if (factor.s != 0) {
      const float a = (middle_ - 2 * margin_) / factor.s, b = (middle_ + 2 * margin_) / factor.s;
      const float windowLow = std::min(a, b), windowHigh = std::min(std::max(a, b), m);
      if (std::max(a, b) < 0 || windowLow >= m) return m;
      if (windowLow >= std::sqrt(band.low2))
        return std::sqrt(field_.squaredDistance(q, factor.consulted, windowLow * windowLow, windowHigh * windowHigh));
    }
    return std::sqrt(field_.squaredDistance(q, factor.consulted, band.low2, band.up2));
  }

  template <class Visit>
  static void forEachOwnedSample(const Box& box, const Visit& visit) {
    std::array<int, 3> end;
    for (int axis = 0; axis < 3; ++axis) end[axis] = box.hi[axis] + (box.ownsUpper[axis] ? 1 : 0);
    for (int z = box.lo[2]; z < end[2]; ++z)
      for (int y = box.lo[1]; y < end[1]; ++y)
        for (int x = box.lo[0]; x < end[0]; ++x) visit(x, y, z);
  }
  // Whether the value may cross the middle between two estimates.
  bool mayCross(float a, float b) const {
    return !((a - middle_ > margin_ && b - middle_ > margin_) || (a - middle_ < -margin_ && b - middle_ < -margin_));
  }

  // Marks both ends of every edge along which the value may cross the
  // middle, then computes the marked samples as the point form does. The
  // marks are one bit per sample, set from the threads of the z sheets.
  void recomputeWhereTheContourMayPass() {
    const int64_t count = grid_.sample_count();
    std::vector<std::atomic<uint64_t>> marks(static_cast<size_t>((count + 63) / 64));
    const auto mark = [&](int64_t i) { marks[i / 64].fetch_or(uint64_t{1} << (i % 64), std::memory_order_relaxed); };
    const int64_t row = grid_.side[0], sheet = row * grid_.side[1];
    // The sheets are handed out one at a time: the samples to recompute
    // gather where the contour passes.
    const auto forEachSheetSample = [&](const auto& visit) {
      std::atomic<int> nextSheet{0};
      const unsigned threads = parallelThreadCount();
      parallel_for_loop_no_reminder(
          threads, threads,
          [&](int, int, unsigned) {
            for (int z = nextSheet++; z < grid_.side[2]; z = nextSheet++)
              for (int y = 0; y < grid_.side[1]; ++y)
                for (int x = 0; x < grid_.side[0]; ++x) visit(x, y, z, grid_.index(x, y, z));
          },
          true);
    };
    forEachSheetSample([&](int x, int y, int z, int64_t i) {
      const std::array<int64_t, 3> next{x + 1 < grid_.side[0] ? i + 1 : -1, y + 1 < grid_.side[1] ? i + row : -1,
                                        z + 1 < grid_.side[2] ? i + sheet : -1};
      for (const int64_t j : next)
        if (j >= 0 && mayCross(S_[i], S_[j])) {
          mark(i);
          mark(j);
        }
    });
    forEachSheetSample([&](int x, int y, int z, int64_t i) {
      if (marks[i / 64].load(std::memory_order_relaxed) >> (i % 64) & 1) S_[i] = field_.value(grid_.position(x, y, z));
    });
  }

  const kernels::VoxelGrid& grid_;
  const BlockedDistanceField& field_;
  float middle_;
  float margin_;
  float* S_;
  PointProgress& progress_;
  std::array<int, 3> blockCounts_{};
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
