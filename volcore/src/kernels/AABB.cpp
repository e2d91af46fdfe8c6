#include "kernels/AABB.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "kernels/face_corners.h"
#include "kernels/mesh_fingerprint.h"
#include "kernels/point_triangle_squared_distance.h"
#include "kernels/ray_box_intersect.h"
#include "kernels/ray_triangle_intersect.h"

namespace volcore::kernels {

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

// A point against a node's box in four lanes at once, without branches:
// whether the box holds it, and its squared distance outside the box, both
// as Eigen::AlignedBox computes them (contains, squaredExteriorDistance).
struct PointAgainstBox {
  Lanes point;

  explicit PointAgainstBox(const Eigen::RowVector3f& p) : point{p(0), p(1), p(2), 0.0f} {}

  static Lanes minOf(const Eigen::AlignedBox3f& box) { return Lanes{box.min()(0), box.min()(1), box.min()(2), 0.0f}; }
  static Lanes maxOf(const Eigen::AlignedBox3f& box) { return Lanes{box.max()(0), box.max()(1), box.max()(2), 0.0f}; }

  bool inside(const Eigen::AlignedBox3f& box) const {
    const auto holds = (minOf(box) <= point) & (point <= maxOf(box));
    return holds[0] & holds[1] & holds[2];
  }

  // Along each axis the distance below the minimum, else above the maximum,
  // else 0; the squares summed in axis order.
  float squaredDistance(const Eigen::AlignedBox3f& box) const {
    const Lanes min = minOf(box), max = maxOf(box);
    const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const Lanes outside = point < min ? min - point : (point > max ? point - max : zero);
    const Lanes squared = outside * outside;
    return (squared[0] + squared[1]) + squared[2];
  }
};

// The box of a run of faces.
GrowingBox boxOf(const BoxedFace* faces, size_t count) {
  GrowingBox box;
  for (const BoxedFace* face = faces; face != faces + count; ++face) box.extend(face->box.min, face->box.max);
  return box;
}

// The boxes of two neighbouring runs of faces, [0, leftCount) and
// [leftCount, count), where the second is no longer than the first. Both
// are grown in one loop, each over its faces in order.
void boxesOfHalves(const BoxedFace* faces, size_t count, size_t leftCount, GrowingBox& leftBox, GrowingBox& rightBox) {
  const size_t rightCount = count - leftCount;
  for (size_t k = 0; k < rightCount; ++k) {
    leftBox.extend(faces[k].box.min, faces[k].box.max);
    rightBox.extend(faces[leftCount + k].box.min, faces[leftCount + k].box.max);
  }
  for (size_t k = rightCount; k < leftCount; ++k) leftBox.extend(faces[k].box.min, faces[k].box.max);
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

void requireVertexNumbersInRange(const VerticesRef& V, const FacesRef& F) {
  bool outside = false;
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int k = 0; k < 3; ++k) outside |= static_cast<uint32_t>(F(f, k)) >= static_cast<uint64_t>(V.rows());
  if (outside) throw std::out_of_range("vertex number outside the vertex rows");
}

// The corners of a face, read straight from V.
struct Corners {
  const float* corner[3];

  Corners(const VerticesRef& V, const FacesRef& F, Eigen::Index row)
      : corner{V.data() + F(row, 0) * V.outerStride(), V.data() + F(row, 1) * V.outerStride(),
               V.data() + F(row, 2) * V.outerStride()} {}

  // Starts loading the corners, which are read soon after.
  void prefetch() const {
    for (const float* c : corner) __builtin_prefetch(c);
  }
};

// How many faces ahead the corners are loaded: faces in shuffled order or
// taken in sorted order have their corners anywhere in V.
constexpr size_t kPrefetchFaces = 32;

// Face f with the box of its corners.
BoxedFace boxedFace(const Corners& corners, int32_t f) {
  BoxedFace boxed;
  for (const float* c : corners.corner) {
    const Lanes lanes = {c[0], c[1], c[2], 0.0f};
    boxed.box.extend(lanes, lanes);
  }
  boxed.setFace(f);
  return boxed;
}

// Stable radix sort of faces by a 32-bit key, in three 11-bit digits:
// the keys are set face by face, counting the digits as they come, and the
// faces are then read out in key order, equal keys in face order.
class FaceKeySort {
 public:
  explicit FaceKeySort(size_t faces)
      : keys_(std::make_unique_for_overwrite<uint32_t[]>(faces)), starts_(kDigits * kBuckets, 0), faces_(faces) {}

  void set(size_t face, uint32_t key) {
    keys_[face] = key;
    for (int d = 0; d < kDigits; ++d) ++starts_[d * kBuckets + digit(key, d)];
  }

  // Writes the faces in key order to sorted, using the two buffers (one
  // entry per face each) as scratch.
  void sortInto(int32_t* sorted, uint64_t* buffer, uint64_t* otherBuffer) {
    for (int d = 0; d < kDigits; ++d) {
      size_t sum = 0;
      for (size_t b = 0; b < kBuckets; ++b) sum += std::exchange(starts_[d * kBuckets + b], sum);
    }
    // (key << 32 | face) entries carry each face through the passes.
    size_t* start = starts_.data();
    for (size_t f = 0; f < faces_; ++f) buffer[start[digit(keys_[f], 0)]++] = uint64_t{keys_[f]} << 32 | f;
    keys_.reset();
    start += kBuckets;
    for (size_t k = 0; k < faces_; ++k) {
      const uint64_t entry = buffer[k];
      otherBuffer[start[digit(static_cast<uint32_t>(entry >> 32), 1)]++] = entry;
    }
    start += kBuckets;
    for (size_t k = 0; k < faces_; ++k) {
      const uint64_t entry = otherBuffer[k];
      sorted[start[digit(static_cast<uint32_t>(entry >> 32), 2)]++] = static_cast<int32_t>(entry);
    }
  }

 private:
  static constexpr int kDigitBits = 11;
  static constexpr int kDigits = 3;
  static constexpr size_t kBuckets = size_t{1} << kDigitBits;
  static size_t digit(uint32_t key, int d) { return (key >> (d * kDigitBits)) & (kBuckets - 1); }

  std::unique_ptr<uint32_t[]> keys_;
  std::vector<size_t> starts_;  // per digit, the count and then the next place of each bucket
  size_t faces_;
};

// The faces sorted along each axis by barycentre coordinate, equal
// coordinates in face order. The barycentre is
// (corner 0 + corner 1 + corner 2) / 3, summed in that order.
struct FaceScan {
  std::array<FaceKeySort, 3> byAxis;

  FaceScan(const VerticesRef& V, const FacesRef& F)
      : byAxis{FaceKeySort(static_cast<size_t>(F.rows())), FaceKeySort(static_cast<size_t>(F.rows())),
               FaceKeySort(static_cast<size_t>(F.rows()))} {
    requireVertexNumbersInRange(V, F);
    const size_t faces = static_cast<size_t>(F.rows());
    for (size_t f = 0; f < faces; ++f) {
      if (f + kPrefetchFaces < faces) Corners(V, F, static_cast<Eigen::Index>(f + kPrefetchFaces)).prefetch();
      const Corners corners(V, F, static_cast<Eigen::Index>(f));
      for (int axis = 0; axis < 3; ++axis) {
        const float sum = corners.corner[0][axis] + corners.corner[1][axis] + corners.corner[2][axis];
        byAxis[axis].set(f, sortKey(sum / 3.0f));
      }
    }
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
void partitionStably(Entry* entries, size_t count, Entry* scratch, IsLeft isLeft) {
  size_t left = 0, right = 0;
  for (size_t k = 0; k < count; ++k) {
    const Entry entry = entries[k];
    const bool toLeft = isLeft(entry);
    entries[left] = entry;
    scratch[right] = entry;
    left += toLeft;
    right += !toLeft;
  }
  std::copy(scratch, scratch + right, entries + left);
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
    const size_t faces = static_cast<size_t>(F.rows());
    byY_ = std::make_unique_for_overwrite<int32_t[]>(faces);
    byZ_ = std::make_unique_for_overwrite<int32_t[]>(faces);
    const auto xOrder = std::make_unique_for_overwrite<int32_t[]>(faces);
    {
      FaceScan scan(V, F);
      const auto buffer = std::make_unique_for_overwrite<uint64_t[]>(faces);
      const auto otherBuffer = std::make_unique_for_overwrite<uint64_t[]>(faces);
      scan.byAxis[1].sortInto(byY_.get(), buffer.get(), otherBuffer.get());
      scan.byAxis[2].sortInto(byZ_.get(), buffer.get(), otherBuffer.get());
      scan.byAxis[0].sortInto(xOrder.get(), buffer.get(), otherBuffer.get());
    }
    byX_.reserve(faces);
    for (size_t rank = 0; rank < faces; ++rank) {
      if (rank + 2 * kPrefetchFaces < faces)
        __builtin_prefetch(F.data() + xOrder[rank + 2 * kPrefetchFaces] * F.outerStride());
      if (rank + kPrefetchFaces < faces) Corners(V, F, xOrder[rank + kPrefetchFaces]).prefetch();
      byX_.push_back(boxedFace(Corners(V, F, xOrder[rank]), xOrder[rank]));
    }
    marks_.assign(byX_.size() / 64 + 1, 0);
    // A split moves its right half, at most floor(n/2) faces, through
    // scratch, and may write one place past it.
    boxScratch_ = std::make_unique_for_overwrite<BoxedFace[]>(faces / 2 + 1);
    faceScratch_ = std::make_unique_for_overwrite<int32_t[]>(faces / 2 + 1);
  }

  void buildAll() { build(0, byX_.size(), false, boxOf(byX_.data(), byX_.size())); }

 private:
  // Appends the node over the faces [begin, begin + count), whose mark is
  // mark, and the nodes below it, depth first: the order in which the nodes
  // are stored.
  void build(size_t begin, size_t count, bool mark, const GrowingBox& box) {
    const int32_t index = static_cast<int32_t>(nodes_.size());
    const Eigen::AlignedBox3f aligned = box.aligned();
    if (count == 1) {
      nodes_.push_back(Node{aligned, -1, byX_[begin].face()});
      return;
    }
    const size_t leftCount = (count + 1) / 2;
    nodes_.push_back(Node{aligned, index + static_cast<int32_t>(2 * leftCount), -1});
    if (onSplit_) onSplit_();
    const int axis = longestAxis(aligned);
    if (count == 2) {
      appendLeavesInRankOrder(begin, axis);
      return;
    }
    GrowingBox leftBox, rightBox;
    split(axis, begin, count, leftCount, mark, leftBox, rightBox);
    build(begin, leftCount, !mark, leftBox);
    build(begin + leftCount, count - leftCount, mark, rightBox);
  }

  // The two leaves of a node of two faces, the lower ranked along the axis
  // first, without reordering the lists.
  void appendLeavesInRankOrder(size_t begin, int axis) {
    const int32_t lowest = axis == 0 ? byX_[begin].face() : (axis == 1 ? byY_ : byZ_)[begin];
    const bool inOrder = byX_[begin].face() == lowest;
    for (const BoxedFace* leaf : {&byX_[begin + !inOrder], &byX_[begin + inOrder]})
      nodes_.push_back(Node{boxOf(leaf, 1).aligned(), -1, leaf->face()});
  }

  // Reorders the node's faces into its halves and gathers their boxes.
  void split(int axis, size_t begin, size_t count, size_t leftCount, bool mark, GrowingBox& leftBox,
             GrowingBox& rightBox) {
    uint64_t* const marks = marks_.data();
    const BoxedFace* const byX = byX_.data() + begin;
    const int32_t* const byAxis = (axis == 1 ? byY_ : byZ_).get() + begin;
    for (size_t k = 0; k < leftCount; ++k) {
      const int32_t face = axis == 0 ? byX[k].face() : byAxis[k];
      marks[face >> 6] ^= uint64_t{1} << (face & 63);
    }
    const auto isLeftFace = [marks, mark](int32_t face) { return ((marks[face >> 6] >> (face & 63)) & 1) != mark; };
    if (axis != 0)
      partitionStably(byX_.data() + begin, count, boxScratch_.get(),
                      [&](const BoxedFace& entry) { return isLeftFace(entry.face()); });
    if (axis != 1) partitionStably(byY_.get() + begin, count, faceScratch_.get(), isLeftFace);
    if (axis != 2) partitionStably(byZ_.get() + begin, count, faceScratch_.get(), isLeftFace);
    boxesOfHalves(byX_.data() + begin, count, leftCount, leftBox, rightBox);
  }

  std::vector<BoxedFace> byX_;
  std::unique_ptr<int32_t[]> byY_;
  std::unique_ptr<int32_t[]> byZ_;
  // One bit per face. All the faces of a node share the node's mark; a
  // split flips the marks of its left half, so that each half again shares
  // one mark (the left child's the flipped one) and no mark needs resetting.
  std::vector<uint64_t> marks_;
  std::unique_ptr<BoxedFace[]> boxScratch_;
  std::unique_ptr<int32_t[]> faceScratch_;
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
    std::vector<Node> nodes;
    nodes.reserve(static_cast<size_t>(2 * F.rows() - 1));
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
  return squaredDistanceBelow(root(), (node_count() + 1) / 2, V, F, p, low_sqr_d, up_sqr_d, i, c);
}

float AABB::squared_distance(const VerticesRef& V, const FacesRef& F, const Eigen::RowVector3f& p, int& i,
                             Eigen::RowVector3f& c) const {
  return squared_distance(V, F, p, 0.0f, std::numeric_limits<float>::infinity(), i, c);
}

float AABB::squaredDistanceBelow(int32_t index, int32_t count, const VerticesRef& V, const FacesRef& F,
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
  const int32_t childCounts[2] = {(count + 1) / 2, count - (count + 1) / 2};
  // Two levels ahead: the search goes on to these grandchildren after
  // looking at the children's boxes.
  prefetchLevelBelow(index, count, 2);
  // A leaf's face row is needed next when the leaf is searched.
  for (int side = 0; side < 2; ++side)
    if (childCounts[side] == 1) __builtin_prefetch(F.data() + nodes_[children[side]].primitive * F.outerStride());
  bool looked[2] = {false, false};
  const auto look = [&](int side) {
    int childFace = -1;
    Eigen::RowVector3f childClosest = c;
    const float candidate =
        squaredDistanceBelow(children[side], childCounts[side], V, F, p, low_sqr_d, sqr_d, childFace, childClosest);
    if (candidate < sqr_d) {
      sqr_d = candidate;
      i = childFace;
      c = childClosest;
    }
    looked[side] = true;
  };
  // A child whose box holds p must be searched; the others only while their
  // box is nearer than the best face so far, the nearer box first.
  const PointAgainstBox point(p);
  for (int side = 0; side < 2; ++side)
    if (point.inside(nodes_[children[side]].box)) look(side);
  const float boxDistance[2] = {point.squaredDistance(nodes_[children[0]].box),
                                point.squaredDistance(nodes_[children[1]].box)};
  const int first = boxDistance[0] < boxDistance[1] ? 0 : 1;
  for (const int side : {first, 1 - first})
    if (!looked[side] && boxDistance[side] < sqr_d) look(side);
  return sqr_d;
}

void AABB::prefetchLevelBelow(int32_t index, int32_t count, int levels) const {
  if (count < 2) return;
  const int32_t leftCount = (count + 1) / 2;
  const int32_t children[2] = {index + 1, index + 2 * leftCount};
  if (levels == 1) {
    for (const int32_t child : children) __builtin_prefetch(&nodes_[child]);
    return;
  }
  prefetchLevelBelow(children[0], leftCount, levels - 1);
  prefetchLevelBelow(children[1], count - leftCount, levels - 1);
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

}  // namespace volcore::kernels
