#include "AABB.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "face_corners.h"
#include "mesh_fingerprint.h"
#include "point_triangle_squared_distance.h"
#include "ray_box_intersect.h"
#include "ray_triangle_intersect.h"

namespace kernels {

namespace {

// Node numbers are 32-bit: a tree over T faces has 2T - 1 nodes.
constexpr Eigen::Index kMaxFaces = Eigen::Index{1} << 30;

// Four floats handled at once; the fourth lane of a box is spare.
using Lanes = float __attribute__((vector_size(16)));

// A box being grown. A coordinate that is not a number never enters it (as
// with Eigen::AlignedBox::extend, which this mirrors).
struct GrowingBox {
  static constexpr float kHighest = std::numeric_limits<float>::max();
  Lanes min = {kHighest, kHighest, kHighest, kHighest};
  Lanes max = {-kHighest, -kHighest, -kHighest, -kHighest};

  void extend(const Lanes& lo, const Lanes& hi) {
    min = lo < min ? lo : min;
    max = hi > max ? hi : max;
  }

  Eigen::AlignedBox3f aligned() const {
    return Eigen::AlignedBox3f(Eigen::Vector3f(min[0], min[1], min[2]), Eigen::Vector3f(max[0], max[1], max[2]));
  }
};

// A face with the box of its corners; the face number rides in the spare
// lane of the box's maximum, where the box of a run of faces ignores it.
struct BoxedFace {
  GrowingBox box;

  int32_t face() const { return std::bit_cast<int32_t>(box.max[3]); }
  void setFace(int32_t face) { box.max[3] = std::bit_cast<float>(face); }
};

// The box of a run of faces.
GrowingBox boxOf(const BoxedFace* faces, size_t count) {
  GrowingBox box;
  for (const BoxedFace* face = faces; face != faces + count; ++face) box.extend(face->box.min, face->box.max);
  return box;
}

// Sort key of a coordinate: unsigned order of the keys is the order of the
// numbers, -0 and +0 are equal, and every NaN sorts after +infinity.
uint32_t sortKey(float value) {
  if (std::isnan(value)) return 0xffffffffu;
  if (value == 0.0f) value = 0.0f;
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

// Stable radix sort of (key << 32 | face) entries on their keys.
void sortByKey(std::vector<uint64_t>& entries) {
  constexpr int kDigitBits = 11;
  constexpr int kDigits = 3;
  constexpr size_t kBuckets = size_t{1} << kDigitBits;
  const auto digit = [](uint64_t entry, int d) { return (entry >> (32 + d * kDigitBits)) & (kBuckets - 1); };
  std::vector<size_t> start(kDigits * kBuckets, 0);
  for (const uint64_t entry : entries)
    for (int d = 0; d < kDigits; ++d) ++start[d * kBuckets + digit(entry, d)];
  for (int d = 0; d < kDigits; ++d) {
    size_t sum = 0;
    for (size_t b = 0; b < kBuckets; ++b) sum += std::exchange(start[d * kBuckets + b], sum);
  }
  std::vector<uint64_t> buffer(entries.size());
  for (int d = 0; d < kDigits; ++d) {
    for (const uint64_t entry : entries) buffer[start[d * kBuckets + digit(entry, d)]++] = entry;
    entries.swap(buffer);
  }
}

void requireVertexNumbersInRange(const VerticesRef& V, const FacesRef& F) {
  bool outside = false;
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int k = 0; k < 3; ++k) outside |= static_cast<uint32_t>(F(f, k)) >= static_cast<uint64_t>(V.rows());
  if (outside) throw std::out_of_range("vertex number outside the vertex rows");
}

// What the build needs of each face, gathered in one pass over the faces:
// its box, and its barycentre coordinates as sort keys (key << 32 | face).
// The barycentre is (corner 0 + corner 1 + corner 2) / 3, summed in that order.
struct FaceScan {
  std::vector<BoxedFace> boxes;
  std::array<std::vector<uint64_t>, 3> keyed;

  FaceScan(const VerticesRef& V, const FacesRef& F) : boxes(static_cast<size_t>(F.rows())) {
    requireVertexNumbersInRange(V, F);
    for (auto& axisKeys : keyed) axisKeys.resize(boxes.size());
    for (size_t f = 0; f < boxes.size(); ++f) {
      const Eigen::Index row = static_cast<Eigen::Index>(f);
      const float* corner[3] = {V.data() + F(row, 0) * V.outerStride(), V.data() + F(row, 1) * V.outerStride(),
                                V.data() + F(row, 2) * V.outerStride()};
      BoxedFace& boxed = boxes[f];
      for (const float* c : corner) {
        const Lanes lanes = {c[0], c[1], c[2], 0.0f};
        boxed.box.extend(lanes, lanes);
      }
      boxed.setFace(static_cast<int32_t>(f));
      for (int axis = 0; axis < 3; ++axis) {
        const float sum = corner[0][axis] + corner[1][axis] + corner[2][axis];
        keyed[axis][f] = uint64_t{sortKey(sum / 3.0f)} << 32 | f;
      }
    }
  }

  // The faces sorted along one axis, equal coordinates in face order.
  std::vector<int32_t> sortedAlong(int axis) {
    std::vector<uint64_t>& entries = keyed[axis];
    sortByKey(entries);
    std::vector<int32_t> faces(entries.size());
    for (size_t rank = 0; rank < entries.size(); ++rank) faces[rank] = static_cast<int32_t>(entries[rank] & 0xffffffffu);
    std::vector<uint64_t>().swap(entries);
    return faces;
  }
};

// The axis along which the box is longest; the first of equal lengths.
int longestAxis(const Eigen::AlignedBox3f& box) {
  Eigen::Index axis = 0;
  box.diagonal().maxCoeff(&axis);
  return static_cast<int>(axis);
}

// Stable partition: the entries marked left first, each half in its former
// order. Branch-free, since which half a face goes to is unpredictable.
template <class Entry, class IsLeft>
void partitionStably(Entry* entries, size_t count, std::vector<Entry>& scratch, IsLeft isLeft) {
  size_t left = 0, right = 0;
  for (size_t k = 0; k < count; ++k) {
    const Entry entry = entries[k];
    const bool toLeft = isLeft(entry);
    entries[left] = entry;
    scratch[right] = entry;
    left += toLeft;
    right += !toLeft;
  }
  std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(right), entries + left);
}

}  // namespace

// Builds the nodes depth first. The faces of the node being built are held
// three times, sorted along each axis, in the same range of three lists; a
// split takes the first ceil(n/2) faces of the list of its axis and
// partitions the two other lists stably into the same halves. The x list
// carries each face's box, so that the boxes of a node's two halves are
// gathered in one pass over neighbouring memory.
class AABB::Builder {
 public:
  Builder(const VerticesRef& V, const FacesRef& F, const SplitHook& onSplit, std::vector<Node>& nodes)
      : onSplit_(onSplit), nodes_(nodes) {
    FaceScan scan(V, F);
    const std::vector<int32_t> xOrder = scan.sortedAlong(0);
    byX_.resize(xOrder.size());
    for (size_t rank = 0; rank < xOrder.size(); ++rank) byX_[rank] = scan.boxes[xOrder[rank]];
    byY_ = scan.sortedAlong(1);
    byZ_ = scan.sortedAlong(2);
    inLeftHalf_.assign(byX_.size() / 64 + 1, 0);
    boxScratch_.resize(byX_.size());
    faceScratch_.resize(byX_.size());
  }

  void buildAll() { build(0, 0, byX_.size(), boxOf(byX_.data(), byX_.size())); }

 private:
  void build(int32_t index, size_t begin, size_t count, const GrowingBox& box) {
    Node& node = nodes_[index];
    node.box = box.aligned();
    if (count == 1) {
      node.primitive = byX_[begin].face();
      return;
    }
    const size_t leftCount = (count + 1) / 2;
    if (onSplit_) onSplit_();
    GrowingBox leftBox, rightBox;
    split(longestAxis(node.box), begin, count, leftCount, leftBox, rightBox);
    node.right = index + static_cast<int32_t>(2 * leftCount);
    build(index + 1, begin, leftCount, leftBox);
    build(node.right, begin + leftCount, count - leftCount, rightBox);
  }

  // Reorders the node's faces into its halves and gathers their boxes.
  void split(int axis, size_t begin, size_t count, size_t leftCount, GrowingBox& leftBox, GrowingBox& rightBox) {
    uint64_t* const inLeftHalf = inLeftHalf_.data();
    const BoxedFace* const byX = byX_.data() + begin;
    const int32_t* const byAxis = (axis == 1 ? byY_.data() : byZ_.data()) + begin;
    const auto forEachLeftFace = [&](auto&& apply) {
      for (size_t k = 0; k < leftCount; ++k) {
        const int32_t face = axis == 0 ? byX[k].face() : byAxis[k];
        apply(inLeftHalf[face >> 6], uint64_t{1} << (face & 63));
      }
    };
    forEachLeftFace([](uint64_t& word, uint64_t bit) { word |= bit; });
    const auto isLeftFace = [inLeftHalf](int32_t face) { return (inLeftHalf[face >> 6] >> (face & 63)) & 1; };
    if (axis != 0)
      partitionStably(byX_.data() + begin, count, boxScratch_,
                      [&](const BoxedFace& entry) { return isLeftFace(entry.face()); });
    if (axis != 1) partitionStably(byY_.data() + begin, count, faceScratch_, isLeftFace);
    if (axis != 2) partitionStably(byZ_.data() + begin, count, faceScratch_, isLeftFace);
    leftBox = boxOf(byX_.data() + begin, leftCount);
    rightBox = boxOf(byX_.data() + begin + leftCount, count - leftCount);
    forEachLeftFace([](uint64_t& word, uint64_t bit) { word &= ~bit; });
  }

  std::vector<BoxedFace> byX_;
  std::vector<int32_t> byY_;
  std::vector<int32_t> byZ_;
  std::vector<uint64_t> inLeftHalf_;  // one bit per face: in the left half of the node being split
  std::vector<BoxedFace> boxScratch_;
  std::vector<int32_t> faceScratch_;
  const SplitHook& onSplit_;
  std::vector<Node>& nodes_;
};

AABB::AABB() { deinit(); }

void AABB::deinit() {
  nodes_.assign(1, Node{});
  source_.reset();
}

void AABB::init(const VerticesRef& V, const FacesRef& F, const SplitHook& onSplit) {
  deinit();
  if (F.rows() > kMaxFaces) throw std::length_error("too many faces for one query tree");
  if (V.size() > 0 && F.size() > 0) {
    std::vector<Node> nodes(static_cast<size_t>(2 * F.rows() - 1));
    Builder(V, F, onSplit, nodes).buildAll();
    nodes_ = std::move(nodes);
  }
  source_ = Source{V.rows(), F.rows(), mesh_fingerprint(V, F)};
}

bool AABB::built_from(const VerticesRef& V, const FacesRef& F) const {
  return source_ && source_->vertexRows == V.rows() && source_->faceRows == F.rows() &&
         source_->fingerprint == mesh_fingerprint(V, F);
}

void AABB::check_rows(const VerticesRef& V, const FacesRef& F) const {
  if (!source_ || source_->vertexRows != V.rows() || source_->faceRows != F.rows())
    throw std::invalid_argument(kBuiltFromAnotherMesh);
}

float AABB::squared_distance(const VerticesRef& V, const FacesRef& F, const Eigen::RowVector3f& p, float low_sqr_d,
                             float up_sqr_d, int& i, Eigen::RowVector3f& c) const {
  i = -1;
  if (low_sqr_d > up_sqr_d) return low_sqr_d;
  if (empty()) return up_sqr_d;
  check_rows(V, F);
  return squaredDistanceBelow(root(), V, F, p, low_sqr_d, up_sqr_d, i, c);
}

float AABB::squared_distance(const VerticesRef& V, const FacesRef& F, const Eigen::RowVector3f& p, int& i,
                             Eigen::RowVector3f& c) const {
  return squared_distance(V, F, p, 0.0f, std::numeric_limits<float>::infinity(), i, c);
}

float AABB::squaredDistanceBelow(int32_t index, const VerticesRef& V, const FacesRef& F,
                                 const Eigen::RowVector3f& p, float low_sqr_d, float up_sqr_d, int& i,
                                 Eigen::RowVector3f& c) const {
  if (low_sqr_d > up_sqr_d) return low_sqr_d;
  float sqr_d = up_sqr_d;
  const Node& node = nodes_[index];
  if (is_leaf(index)) {
    const auto corners = face_corners(V, F, node.primitive);
    Eigen::RowVector3f closest;
    const float candidate = point_triangle_squared_distance(p, corners[0], corners[1], corners[2], closest);
    if (candidate < sqr_d) {
      sqr_d = candidate;
      i = node.primitive;
      c = closest;
    }
    return sqr_d;
  }
  const int32_t children[2] = {left(index), right(index)};
  prefetchChildren(children[0]);
  prefetchChildren(children[1]);
  bool looked[2] = {false, false};
  const auto look = [&](int side) {
    int childFace = -1;
    Eigen::RowVector3f childClosest = c;
    const float candidate = squaredDistanceBelow(children[side], V, F, p, low_sqr_d, sqr_d, childFace, childClosest);
    if (candidate < sqr_d) {
      sqr_d = candidate;
      i = childFace;
      c = childClosest;
    }
    looked[side] = true;
  };
  // A child whose box holds p must be searched; the others only while their
  // box is nearer than the best face so far, the nearer box first.
  for (int side = 0; side < 2; ++side)
    if (nodes_[children[side]].box.contains(p.transpose())) look(side);
  const float boxDistance[2] = {nodes_[children[0]].box.squaredExteriorDistance(p.transpose()),
                                nodes_[children[1]].box.squaredExteriorDistance(p.transpose())};
  const int first = boxDistance[0] < boxDistance[1] ? 0 : 1;
  for (const int side : {first, 1 - first})
    if (!looked[side] && boxDistance[side] < sqr_d) look(side);
  return sqr_d;
}

void AABB::prefetchChildren(int32_t index) const {
  const Node& node = nodes_[index];
  if (node.right == -1) return;
  __builtin_prefetch(&nodes_[index + 1]);
  __builtin_prefetch(&nodes_[node.right]);
}

struct AABB::RayQuery {
  const VerticesRef& V;
  const FacesRef& F;
  Eigen::RowVector3f origin;
  Eigen::RowVector3f dir;
  Eigen::Vector3d originD;
  Eigen::Vector3d dirD;

  // The hit of the ray with face f at t > 0, if any.
  bool hitFace(int32_t f, Hit& hit) const {
    const auto corners = face_corners(V, F, f);
    double t = 0, u = 0, v = 0;
    if (!ray_triangle_intersect(originD, dirD, corners[0].transpose().cast<double>(),
                                corners[1].transpose().cast<double>(), corners[2].transpose().cast<double>(), t, u,
                                v) ||
        !(t > 0))
      return false;
    hit = {f, -1, static_cast<float>(u), static_cast<float>(v), static_cast<float>(t)};
    return true;
  }
};

bool AABB::intersect_ray(const VerticesRef& V, const FacesRef& F, const Eigen::RowVector3f& origin,
                         const Eigen::RowVector3f& dir, std::vector<Hit>& hits) const {
  hits.clear();
  if (empty()) return false;
  check_rows(V, F);
  const RayQuery ray{V, F, origin, dir, origin.transpose().cast<double>(), dir.transpose().cast<double>()};
  collectHits(root(), ray, hits);
  return !hits.empty();
}

void AABB::collectHits(int32_t index, const RayQuery& ray, std::vector<Hit>& hits) const {
  float tmin = 0, tmax = 0;
  const Node& node = nodes_[index];
  if (!ray_box_intersect(ray.origin, ray.dir, node.box, 0.0f, std::numeric_limits<float>::max(), tmin, tmax)) return;
  if (is_leaf(index)) {
    Hit hit;
    if (ray.hitFace(node.primitive, hit)) hits.push_back(hit);
    return;
  }
  prefetchChildren(index);
  collectHits(left(index), ray, hits);
  collectHits(right(index), ray, hits);
}

bool AABB::intersect_ray(const VerticesRef& V, const FacesRef& F, const Eigen::RowVector3f& origin,
                         const Eigen::RowVector3f& dir, Hit& hit) const {
  if (empty()) return false;
  check_rows(V, F);
  const RayQuery ray{V, F, origin, dir, origin.transpose().cast<double>(), dir.transpose().cast<double>()};
  return firstHit(root(), ray, std::numeric_limits<float>::infinity(), hit);
}

bool AABB::firstHit(int32_t index, const RayQuery& ray, float min_t, Hit& hit) const {
  float tmin = 0, tmax = 0;
  const Node& node = nodes_[index];
  if (!ray_box_intersect(ray.origin, ray.dir, node.box, 0.0f, min_t, tmin, tmax)) return false;
  if (is_leaf(index)) return ray.hitFace(node.primitive, hit);
  prefetchChildren(index);
  bool found = false;
  for (const int32_t child : {left(index), right(index)}) {
    Hit childHit;
    if (firstHit(child, ray, min_t, childHit) && childHit.t < min_t) {
      min_t = childHit.t;
      hit = childHit;
      found = true;
    }
  }
  return found;
}

}  // namespace kernels
