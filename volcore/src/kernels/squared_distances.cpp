#include "kernels/squared_distances.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "kernels/FloatLanes.h"
#include "kernels/face_corners.h"
#include "kernels/point_triangle_squared_distance.h"

namespace volcore::kernels {

namespace {

using lanes::Floats;
using lanes::Masks;

constexpr int kChunkPoints = 64;
constexpr int kChunkGroups = kChunkPoints / lanes::kLanes;
// Deeper than any tree: a tree over at most 2^30 faces halves them per level.
constexpr int kMaxTreeDepth = 64;

// The three coordinates of a point in each lane.
struct LanePoints {
  Floats x, y, z;
};

// a . b for vectors of three as Eigen sums them: a0 b0 + (a1 b1 + a2 b2).
template <class A, class B>
Floats dot(const A& ax, const A& ay, const A& az, const B& bx, const B& by, const B& bz) {
  return ax * bx + (ay * by + az * bz);
}

// The squared distance from the point of each lane to the triangle of the
// corners, with the very operations of point_triangle_squared_distance: the
// same region tests in the same order, the same projection onto the region
// the point falls in. Lanes whose triangle region tests all fail by rounding
// (a flat triangle) are measured by point_triangle_squared_distance itself.
Floats pointTriangleSquaredDistances(const std::array<Eigen::RowVector3f, 3>& corners, const LanePoints& p) {
  const Eigen::RowVector3f &a = corners[0], &b = corners[1], &c = corners[2];
  const Eigen::RowVector3f ab = b - a, ac = c - a, bc = c - b;
  const Floats apx = p.x - a[0], apy = p.y - a[1], apz = p.z - a[2];
  const Floats d1 = dot(ab[0], ab[1], ab[2], apx, apy, apz), d2 = dot(ac[0], ac[1], ac[2], apx, apy, apz);
  const Floats bpx = p.x - b[0], bpy = p.y - b[1], bpz = p.z - b[2];
  const Floats d3 = dot(ab[0], ab[1], ab[2], bpx, bpy, bpz), d4 = dot(ac[0], ac[1], ac[2], bpx, bpy, bpz);
  const Floats vc = d1 * d4 - d3 * d2;
  const Floats cpx = p.x - c[0], cpy = p.y - c[1], cpz = p.z - c[2];
  const Floats d5 = dot(ab[0], ab[1], ab[2], cpx, cpy, cpz), d6 = dot(ac[0], ac[1], ac[2], cpx, cpy, cpz);
  const Floats vb = d5 * d2 - d1 * d6;
  const Floats va = d3 * d6 - d5 * d4;
  const Floats sum = va + vb + vc;

  // From the last region tested to the first, so that the first holds.
  const Floats denom = 1.0f / sum;
  const Floats v = vb * denom, w = vc * denom;
  Floats x = (a[0] + ab[0] * v) + ac[0] * w, y = (a[1] + ab[1] * v) + ac[1] * w, z = (a[2] + ab[2] * v) + ac[2] * w;
  const auto take = [&](const Masks& region, const Floats& tx, const Floats& ty, const Floats& tz) {
    x = lanes::select(region, tx, x);
    y = lanes::select(region, ty, y);
    z = lanes::select(region, tz, z);
  };
  const auto onEdge = [&](const Masks& region, const Eigen::RowVector3f& from, const Eigen::RowVector3f& along,
                          const Floats& t) {
    take(region, from[0] + along[0] * t, from[1] + along[1] * t, from[2] + along[2] * t);
  };
  const auto atCorner = [&](const Masks& region, const Eigen::RowVector3f& corner) {
    take(region, lanes::splat(corner[0]), lanes::splat(corner[1]), lanes::splat(corner[2]));
  };
  const Floats d43 = d4 - d3, d56 = d5 - d6;
  const Masks onBc = (va <= 0.0f) & (d43 >= 0.0f) & (d56 >= 0.0f);
  onEdge(onBc, b, bc, d43 / (d43 + d56));
  const Masks onAc = (vb <= 0.0f) & (d2 >= 0.0f) & (d6 <= 0.0f);
  onEdge(onAc, a, ac, d2 / (d2 - d6));
  const Masks atC = (d6 >= 0.0f) & (d5 <= d6);
  atCorner(atC, c);
  const Masks onAb = a != b ? (vc <= 0.0f) & (d1 >= 0.0f) & (d3 <= 0.0f) : Masks{};
  onEdge(onAb, a, ab, d1 / (d1 - d3));
  const Masks atB = (d3 >= 0.0f) & (d4 <= d3);
  atCorner(atB, b);
  const Masks atA = (d1 <= 0.0f) & (d2 <= 0.0f);
  atCorner(atA, a);

  const Floats ex = p.x - x, ey = p.y - y, ez = p.z - z;
  Floats squared = ex * ex + (ey * ey + ez * ez);
  const Masks flat = ~(atA | atB | onAb | atC | onAc | onBc) & ~(sum > 0.0f);
  if (const int lanesFlat = lanes::bitsOf(flat); lanesFlat != 0) {
    for (int lane = 0; lane < lanes::kLanes; ++lane) {
      if (!(lanesFlat >> lane & 1)) continue;
      Eigen::RowVector3f closest;
      squared[lane] =
          point_triangle_squared_distance(Eigen::RowVector3f(p.x[lane], p.y[lane], p.z[lane]), a, b, c, closest);
    }
  }
  return squared;
}

// The squared distance from the point of each lane to a box: a lower bound
// of its distance to every face below the node (0 inside the box).
Floats boxSquaredDistances(const Eigen::AlignedBox3f& box, const LanePoints& p) {
  const Floats zero = lanes::splat(0.0f);
  const auto outside = [&](const Floats& q, float low, float high) {
    const Floats below = low - q, above = q - high;
    return lanes::select(below > zero, below, lanes::select(above > zero, above, zero));
  };
  const Floats dx = outside(p.x, box.min()[0], box.max()[0]), dy = outside(p.y, box.min()[1], box.max()[1]),
               dz = outside(p.z, box.min()[2], box.max()[2]);
  return dx * dx + dy * dy + dz * dz;
}

// Up to kChunkPoints points walking the tree together.
class DistanceChunk {
 public:
  DistanceChunk(const AABB& tree, const VerticesRef& V, const FacesRef& F, float low_sqr_d, float slack)
      : tree_(tree), V_(V), F_(F), low_(low_sqr_d), slack_(slack) {}

  // Searches rows [first, first + count) of P below up_sqr_d into out.
  void search(const VerticesRef& P, Eigen::Index first, int count, float up_sqr_d, float* out) {
    load(P, first, count, up_sqr_d);
    walk();
    for (int k = 0; k < count; ++k) out[k] = best_[k / lanes::kLanes][k % lanes::kLanes];
  }

 private:
  // The other lanes of the last group repeat the last point.
  void load(const VerticesRef& P, Eigen::Index first, int count, float up_sqr_d) {
    searching_ = count == kChunkPoints ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    const int laneCount = (count + lanes::kLanes - 1) / lanes::kLanes * lanes::kLanes;
    centre_.setZero();
    for (int k = 0; k < laneCount; ++k) {
      const Eigen::Index row = first + std::min(k, count - 1);
      const int group = k / lanes::kLanes, lane = k % lanes::kLanes;
      points_[group].x[lane] = P(row, 0);
      points_[group].y[lane] = P(row, 1);
      points_[group].z[lane] = P(row, 2);
      best_[group][lane] = up_sqr_d;
      reach_[group][lane] = reachOf(up_sqr_d);
      if (k < count) centre_ += P.row(row).transpose() / static_cast<float>(count);
    }
  }

  // The squared distance below which a box may hold a face worth
  // measuring, for a best squared distance so far: best less the slack.
  float reachOf(float best) const {
    if (slack_ == 0.0f) return best;
    const float reach = std::sqrt(best) - slack_;
    return reach > 0.0f ? reach * reach : 0.0f;
  }
  Floats reachOf(const Floats& best) const {
    if (slack_ == 0.0f) return best;
    const Floats reach = lanes::sqrtOf(best) - slack_;
    return lanes::select(reach > 0.0f, reach * reach, lanes::splat(0.0f));
  }

  // The points of the mask for which the node may hold a face nearer than
  // their best so far (by more than the slack), among those still searching.
  uint64_t pointsNearer(int32_t index, uint64_t points) const {
    const Eigen::AlignedBox3f& box = tree_.node(index).box;
    uint64_t nearer = 0;
    const lanes::ActiveGroups active(points & searching_);
    for (int k = 0; k < active.count; ++k) {
      const int group = active.groups[k];
      const int bits = lanes::bitsOf(boxSquaredDistances(box, points_[group]) < reach_[group]) & active.bits[k];
      nearer |= uint64_t(bits) << (lanes::kLanes * group);
    }
    return nearer;
  }

  // Measures the face of a leaf for the points of the mask; a point with a
  // face nearer than low_sqr_d stops searching.
  void measureLeaf(int32_t index, uint64_t points) {
    const auto corners = face_corners(V_, F_, tree_.node(index).primitive);
    const lanes::ActiveGroups active(points);
    for (int k = 0; k < active.count; ++k) {
      const int group = active.groups[k];
      const Floats squared = pointTriangleSquaredDistances(corners, points_[group]);
      const Masks nearer = (squared < best_[group]) & lanes::masksOf(active.bits[k]);
      best_[group] = lanes::select(nearer, squared, best_[group]);
      reach_[group] = reachOf(best_[group]);
      const int stopped = lanes::bitsOf(best_[group] < low_) & active.bits[k];
      searching_ &= ~(uint64_t(stopped) << (lanes::kLanes * group));
    }
  }

  // Depth first from the root, the child nearer to the points' centre first.
  void walk() {
    struct Pending {
      int32_t node;
      uint64_t points;
    };
    Pending stack[kMaxTreeDepth];
    int depth = 0;
    stack[depth++] = {tree_.root(), searching_};
    while (depth > 0) {
      const Pending pending = stack[--depth];
      const uint64_t points = pointsNearer(pending.node, pending.points);
      if (points == 0) continue;
      if (tree_.is_leaf(pending.node)) {
        measureLeaf(pending.node, points);
        continue;
      }
      const int32_t left = tree_.left(pending.node), right = tree_.right(pending.node);
      const bool leftFirst = tree_.node(left).box.squaredExteriorDistance(centre_) <=
                             tree_.node(right).box.squaredExteriorDistance(centre_);
      __builtin_prefetch(&tree_.node(left));
      __builtin_prefetch(&tree_.node(right));
      stack[depth++] = {leftFirst ? right : left, points};
      stack[depth++] = {leftFirst ? left : right, points};
    }
  }

  const AABB& tree_;
  const VerticesRef& V_;
  const FacesRef& F_;
  float low_;
  float slack_;
  LanePoints points_[kChunkGroups];
  Floats best_[kChunkGroups];
  Floats reach_[kChunkGroups];
  uint64_t searching_ = 0;
  Eigen::Vector3f centre_;
};

}  // namespace

void squared_distances(const AABB& tree, const VerticesRef& V, const FacesRef& F, const VerticesRef& P, float low_sqr_d,
                       float up_sqr_d, std::span<float> out, float slack) {
  if (out.size() != static_cast<size_t>(P.rows())) throw std::invalid_argument("one squared distance per point");
  if (low_sqr_d > up_sqr_d || tree.empty()) {
    std::fill(out.begin(), out.end(), low_sqr_d > up_sqr_d ? low_sqr_d : up_sqr_d);
    return;
  }
  tree.check_rows(V, F);
  DistanceChunk chunk(tree, V, F, low_sqr_d, slack);
  for (Eigen::Index first = 0; first < P.rows(); first += kChunkPoints) {
    const int count = static_cast<int>(std::min<Eigen::Index>(kChunkPoints, P.rows() - first));
    chunk.search(P, first, count, up_sqr_d, out.data() + first);
  }
}

}  // namespace volcore::kernels
