#include "kernels/fast_winding_number.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kernels/FloatLanes.h"
#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"

namespace volcore::kernels {

namespace {
namespace winding_detail {

// Meshes with fewer triangles are built on the calling thread alone.
constexpr Eigen::Index kParallelBuildTriangles = Eigen::Index{1} << 16;
// A node over at most this many triangles is a leaf.
constexpr int32_t kLeafTriangles = 8;
// Triangles are ordered along a Morton curve of their centroids, with this
// many bits per axis.
constexpr int kMortonBits = 10;
// The deepest a tree gets: one level per Morton bit, then halvings of runs of
// equal codes (at most 31 for 2^31 triangles).
constexpr int kMaxDepth = 3 * kMortonBits + 32;

// The ten distinct entries of a symmetric 3x3x3 tensor, as sorted index
// triples, and the number of index orders each entry stands for.
constexpr int kTriples[10][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 1}, {0, 0, 2},
                                 {0, 1, 1}, {1, 1, 2}, {0, 2, 2}, {1, 2, 2}, {0, 1, 2}};
constexpr double kTripleOrders[10] = {1, 1, 1, 3, 3, 3, 3, 3, 3, 6};
// The six distinct entries of a symmetric 3x3 matrix, and their index orders.
constexpr int kPairs[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
constexpr double kPairOrders[6] = {1, 1, 1, 2, 2, 2};

// Position in kPairs of the entry (i, j) of a symmetric matrix.
constexpr int pairIndex(int i, int j) {
  if (i == j) return i;
  return i + j + 2;  // (0,1) -> 3, (0,2) -> 4, (1,2) -> 5
}

// The moments of a node's triangles about their area-weighted centre p:
// with a_t n_t the area vector of triangle t and x running over its surface,
//   order0_i   = sum_t a_t n_ti
//   order1_ij  = sum_t n_ti integral (x - p)_j          (its symmetric part)
//   order2_ijk = sum_t n_ti integral (x - p)_j (x - p)_k (fully symmetrised)
// Only the symmetric parts enter the expansion: its derivative tensors are
// symmetric.
struct Moments {
  double area = 0;
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();
  Eigen::AlignedBox3f box;
  Eigen::Vector3d order0 = Eigen::Vector3d::Zero();
  double order1[6] = {};
  double order2[10] = {};

  // Adds the moments m, taken about their own centre, to these, taken about
  // this centre.
  void addShifted(const Moments& m) {
    const Eigen::Vector3d e = m.centre - centre;
    for (int k = 0; k < 10; ++k) {
      const int a = kTriples[k][0], b = kTriples[k][1], c = kTriples[k][2];
      order2[k] += m.order2[k] +
                   (2.0 / 3.0) * (m.order1[pairIndex(a, b)] * e[c] + m.order1[pairIndex(a, c)] * e[b] +
                                  m.order1[pairIndex(b, c)] * e[a]) +
                   (m.order0[a] * e[b] * e[c] + m.order0[b] * e[a] * e[c] + m.order0[c] * e[a] * e[b]) / 3.0;
    }
    for (int k = 0; k < 6; ++k) {
      const int i = kPairs[k][0], j = kPairs[k][1];
      order1[k] += m.order1[k] + 0.5 * (m.order0[i] * e[j] + m.order0[j] * e[i]);
    }
    order0 += m.order0;
  }
};

Eigen::Vector3d cornerOf(const float* corners, int k) {
  return Eigen::Vector3f(corners[3 * k], corners[3 * k + 1], corners[3 * k + 2]).cast<double>();
}

// The area-weighted centre and the box of the triangles' corners (9 floats
// each); the mean of their centroids when they have no area.
void centreAndBox(const float* corners, int32_t count, Moments& m) {
  Eigen::Vector3d weighted = Eigen::Vector3d::Zero(), plain = Eigen::Vector3d::Zero();
  m.box.setEmpty();
  for (int32_t t = 0; t < count; ++t) {
    const float* tri = corners + 9 * t;
    const Eigen::Vector3d a = cornerOf(tri, 0), b = cornerOf(tri, 1), c = cornerOf(tri, 2);
    const double area = 0.5 * (b - a).cross(c - a).norm();
    const Eigen::Vector3d centroid = (a + b + c) / 3.0;
    weighted += area * centroid;
    plain += centroid;
    m.area += area;
    for (int k = 0; k < 3; ++k) m.box.extend(Eigen::Vector3f(tri[3 * k], tri[3 * k + 1], tri[3 * k + 2]));
  }
  m.centre = m.area > 0 ? Eigen::Vector3d(weighted / m.area) : Eigen::Vector3d(plain / count);
}

// The moments of the triangles of a leaf, from their corners.
Moments leafMoments(const float* corners, int32_t count) {
  Moments m;
  centreAndBox(corners, count, m);
  for (int32_t t = 0; t < count; ++t) {
    const float* tri = corners + 9 * t;
    const Eigen::Vector3d d0 = cornerOf(tri, 0) - m.centre, d1 = cornerOf(tri, 1) - m.centre,
                          d2 = cornerOf(tri, 2) - m.centre;
    const Eigen::Vector3d an = 0.5 * (d1 - d0).cross(d2 - d0);
    const Eigen::Vector3d sum = d0 + d1 + d2;
    // Mean of (x - p)(x - p)^T over the triangle.
    const Eigen::Matrix3d second =
        (d0 * d0.transpose() + d1 * d1.transpose() + d2 * d2.transpose() + sum * sum.transpose()) / 12.0;
    const Eigen::Vector3d mean = sum / 3.0;
    m.order0 += an;
    for (int k = 0; k < 6; ++k) {
      const int i = kPairs[k][0], j = kPairs[k][1];
      m.order1[k] += 0.5 * (an[i] * mean[j] + an[j] * mean[i]);
    }
    for (int k = 0; k < 10; ++k) {
      const int a = kTriples[k][0], b = kTriples[k][1], c = kTriples[k][2];
      m.order2[k] += (an[a] * second(b, c) + an[b] * second(a, c) + an[c] * second(a, b)) / 3.0;
    }
  }
  return m;
}

// The moments of a node from those of its children.
Moments mergedMoments(const Moments& left, const Moments& right) {
  Moments m;
  m.area = left.area + right.area;
  m.centre = m.area > 0 ? Eigen::Vector3d((left.area * left.centre + right.area * right.centre) / m.area)
                        : Eigen::Vector3d(0.5 * (left.centre + right.centre));
  m.box = left.box.merged(right.box);
  m.addShifted(left);
  m.addShifted(right);
  return m;
}

// Morton code of the cell of p in a grid of 2^kMortonBits cells per axis over
// the box [low, low + 1 / scale). Coordinates outside the box, infinite or
// NaN land in an edge cell.
uint32_t mortonCode(const Eigen::Vector3f& p, const Eigen::Vector3f& low, const Eigen::Vector3f& scale) {
  constexpr float kLastCell = static_cast<float>((1 << kMortonBits) - 1);
  uint32_t code = 0;
  for (int axis = 0; axis < 3; ++axis) {
    float cell = (p[axis] - low[axis]) * scale[axis];
    if (!(cell >= 0.0f)) cell = 0.0f;
    if (!(cell <= kLastCell)) cell = kLastCell;
    const uint32_t bits = static_cast<uint32_t>(cell);
    for (int bit = 0; bit < kMortonBits; ++bit) code |= ((bits >> bit) & 1u) << (3 * bit + axis);
  }
  return code;
}

// Sorts keys holding a 3 * kMortonBits-bit code in their upper 32 bits and a
// triangle number in their lower ones by code, keeping the triangle order of
// equal codes, one digit of kMortonBits bits a pass, between keys and the
// scratch room other of the same size; returns the one that holds the result.
const uint64_t* sortByCode(uint64_t* keys, uint64_t* other, size_t count) {
  constexpr size_t kBuckets = size_t{1} << kMortonBits;
  std::vector<size_t> start(kBuckets);
  for (int shift = 32; shift < 32 + 3 * kMortonBits; shift += kMortonBits) {
    std::fill(start.begin(), start.end(), 0);
    for (size_t k = 0; k < count; ++k) ++start[(keys[k] >> shift) & (kBuckets - 1)];
    size_t sum = 0;
    for (size_t& s : start) sum += std::exchange(s, sum);
    for (size_t k = 0; k < count; ++k) other[start[(keys[k] >> shift) & (kBuckets - 1)]++] = keys[k];
    std::swap(keys, other);
  }
  return keys;
}

// Where the triangles [begin, end), sorted by code, split: before the first
// code that has the highest bit in which the range's codes differ, or in the
// middle when their codes are all equal.
int32_t splitOf(const uint32_t* codes, int32_t begin, int32_t end) {
  const uint32_t differing = codes[begin] ^ codes[end - 1];
  if (differing == 0) return begin + (end - begin) / 2;
  const uint32_t bit = uint32_t{1} << (31 - std::countl_zero(differing));
  return static_cast<int32_t>(
      std::partition_point(codes + begin, codes + end, [bit](uint32_t c) { return !(c & bit); }) - codes);
}

// The number of nodes of the tree over the triangles [begin, end).
int32_t nodeCountOf(const uint32_t* codes, int32_t begin, int32_t end) {
  if (end - begin <= kLeafTriangles) return 1;
  const int32_t split = splitOf(codes, begin, end);
  return 1 + nodeCountOf(codes, begin, split) + nodeCountOf(codes, split, end);
}

// Below this share of the product of the corners' distances, the two
// single-precision terms of the solid angle may be rounding noise (each
// errs by some units in the last place of that product, as each sums
// products of three coordinates; this is 8 times more): with a numerator
// that small and a denominator that small or negative, the point lies on
// the triangle or on one of its edges, or nearly.
constexpr float kOnTriangleShare = 1.0f / (1 << 19);
// Below this share, the double-precision numerator is rounding noise: the
// point lies in the plane.
constexpr double kInPlaneShare = 0x1p-48;

// The solid angle of a triangle given by its 9 corner floats seen from q,
// in double precision: 0 from a point in its plane.
[[gnu::noinline]] float cornersSolidAngleInDouble(const float* t, float qx, float qy, float qz) {
  const Eigen::Vector3d q(qx, qy, qz);
  const Eigen::Vector3d a = Eigen::Vector3d(t[0], t[1], t[2]) - q, b = Eigen::Vector3d(t[3], t[4], t[5]) - q,
                        c = Eigen::Vector3d(t[6], t[7], t[8]) - q;
  const double la = a.norm(), lb = b.norm(), lc = c.norm();
  const double numerator = a.dot(b.cross(c));
  if (std::abs(numerator) <= kInPlaneShare * la * lb * lc) return 0.0f;
  return static_cast<float>(2.0 * std::atan2(numerator, la * lb * lc + a.dot(b) * lc + a.dot(c) * lb + b.dot(c) * la));
}

// The exact solid angle of a triangle given by its 9 corner floats, seen
// from the points of the lanes (van Oosterom and Strackee).
[[gnu::always_inline]] inline lanes::Floats cornersSolidAngle(const float* t, const lanes::Floats& qx,
                                                              const lanes::Floats& qy, const lanes::Floats& qz) {
  const lanes::Floats ax = t[0] - qx, ay = t[1] - qy, az = t[2] - qz;
  const lanes::Floats bx = t[3] - qx, by = t[4] - qy, bz = t[5] - qz;
  const lanes::Floats cx = t[6] - qx, cy = t[7] - qy, cz = t[8] - qz;
  const lanes::Floats la = lanes::sqrtOf(ax * ax + ay * ay + az * az);
  const lanes::Floats lb = lanes::sqrtOf(bx * bx + by * by + bz * bz);
  const lanes::Floats lc = lanes::sqrtOf(cx * cx + cy * cy + cz * cz);
  const lanes::Floats numerator = ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
  const lanes::Floats ab = ax * bx + ay * by + az * bz, ac = ax * cx + ay * cy + az * cz,
                      bc = bx * cx + by * cy + bz * cz;
  const lanes::Floats lengths = la * lb * lc;
  const lanes::Floats denominator = lengths + ab * lc + ac * lb + bc * la;
  // A point in the triangle's plane sees it edge-on: no solid angle. atan2
  // would answer +-pi there whenever the denominator is negative, so a grid
  // sample on an edge of a closed mesh would count a face twice.
  lanes::Floats angle =
      lanes::select(numerator == 0.0f, lanes::splat(0.0f), 2.0f * lanes::atan2Of(numerator, denominator));
  // On the triangle or its edges the single-precision terms may be rounding
  // noise, whose atan2 is anything (on an edge both terms vanish, on the
  // triangle the sign of the numerator flips the answer by 2 pi): such
  // points are answered in double precision.
  const lanes::Floats noise = kOnTriangleShare * lengths;
  const int onTriangle =
      lanes::bitsOf((numerator <= noise) & (-numerator <= noise) & (denominator <= noise) & (numerator != 0.0f));
  if (onTriangle == 0) return angle;
  for (int lane = 0; lane < lanes::kLanes; ++lane)
    if (onTriangle >> lane & 1) angle[lane] = cornersSolidAngleInDouble(t, qx[lane], qy[lane], qz[lane]);
  return angle;
}

// A walk of the tree takes this many points at once, in groups of four
// lanes, one bit each in a mask.
constexpr int kChunkPoints = 64;
constexpr int kChunkGroups = kChunkPoints / lanes::kLanes;

}  // namespace winding_detail
}  // namespace

// Builds the tree over the triangles sorted by code: splits the top levels
// on the calling thread, counts the nodes of the subtrees below them, then
// builds the subtrees on the parallel helpers' threads straight into their
// places and the top nodes over them last.
struct FastWindingNumber::Builder {
  const uint32_t* codes;
  const float* corners;
  std::optional<ScratchArray<Node>> nodes;
  std::optional<ScratchArray<Expansion>> expansions;

  // A node of the top levels: an inner node, or the root of a subtree built
  // on one thread.
  struct Top {
    int32_t begin, end;
    int32_t left = -1, right = -1;  // in tops; -1 for a subtree's root
    int32_t index = 0;              // in the nodes
    int32_t nodeCount = 0;          // of the nodes from index on that are below it
    winding_detail::Moments moments;
  };
  std::vector<Top> tops;
  std::vector<int32_t> subtrees;  // the tops that are subtrees' roots

  // Writes the node at index and its expansion.
  void put(int32_t index, const winding_detail::Moments& m, int32_t begin, int32_t end, int32_t right) {
    Node& node = (*nodes)[size_t(index)];
    Expansion& e = (*expansions)[size_t(index)];
    const Eigen::Vector3f centre = m.centre.cast<float>();
    for (int k = 0; k < 3; ++k) node.centre[k] = centre[k];
    // The radius reaches the farthest corner of the box.
    const Eigen::Vector3f far = (m.box.max() - centre).cwiseMax(centre - m.box.min());
    node.radiusSquared = m.box.isEmpty() ? 0.0f : far.squaredNorm();
    for (int k = 0; k < 3; ++k) e.order0[k] = static_cast<float>(m.order0[k]);
    // With x the vector from the query point to the centre and r its length,
    // the integral of n . (y - q) / |y - q|^3 over the triangles expands as
    //   order0 . x / r^3
    //   + trace(order1) / r^3 - 3 x^T order1 x / r^5
    //   - 9/2 t . x / r^5 + 15/2 order2[x, x, x] / r^7,   t_k = sum_i order2_iik.
    e.order1Trace = static_cast<float>(m.order1[0] + m.order1[1] + m.order1[2]);
    for (int k = 0; k < 6; ++k) e.order1[k] = static_cast<float>(-3.0 * winding_detail::kPairOrders[k] * m.order1[k]);
    const double trace[3] = {m.order2[0] + m.order2[5] + m.order2[7], m.order2[3] + m.order2[1] + m.order2[8],
                             m.order2[4] + m.order2[6] + m.order2[2]};
    for (int k = 0; k < 3; ++k) e.order2Grad[k] = static_cast<float>(-4.5 * trace[k]);
    for (int k = 0; k < 10; ++k) e.order2[k] = static_cast<float>(7.5 * winding_detail::kTripleOrders[k] * m.order2[k]);
    node.right = right;
    node.begin = begin;
    node.end = end;
  }

  // Builds the node over [begin, end) at index next, and those below it
  // after it; next ends past them.
  winding_detail::Moments build(int32_t begin, int32_t end, int32_t& next) {
    const int32_t index = next++;
    if (end - begin <= winding_detail::kLeafTriangles) {
      const winding_detail::Moments m = winding_detail::leafMoments(corners + 9 * size_t(begin), end - begin);
      put(index, m, begin, end, -1);
      return m;
    }
    const int32_t split = winding_detail::splitOf(codes, begin, end);
    const winding_detail::Moments left = build(begin, split, next);
    const int32_t right = next;
    const winding_detail::Moments merged = winding_detail::mergedMoments(left, build(split, end, next));
    put(index, merged, begin, end, right);
    return merged;
  }

  // Splits the top levels down to subtrees of at most maxSubtree triangles.
  int32_t planTop(int32_t begin, int32_t end, int32_t maxSubtree) {
    const int32_t top = static_cast<int32_t>(tops.size());
    tops.push_back(Top{begin, end, -1, -1, 0, 0, {}});
    if (end - begin <= maxSubtree) {
      subtrees.push_back(top);
      return top;
    }
    const int32_t split = winding_detail::splitOf(codes, begin, end);
    const int32_t left = planTop(begin, split, maxSubtree);
    const int32_t right = planTop(split, end, maxSubtree);
    tops[top].left = left;
    tops[top].right = right;
    return top;
  }

  // Gives the top and what is below it their places from index on; returns
  // their node count.
  int32_t placeTop(int32_t top, int32_t index) {
    Top& t = tops[top];
    t.index = index;
    if (t.left != -1)
      t.nodeCount = 1 + placeTop(t.left, index + 1) + placeTop(t.right, index + 1 + tops[t.left].nodeCount);
    return t.nodeCount;
  }

  // Writes the inner top nodes once their subtrees are built.
  const winding_detail::Moments& finishTop(int32_t top) {
    Top& t = tops[top];
    if (t.left == -1) return t.moments;
    t.moments = winding_detail::mergedMoments(finishTop(t.left), finishTop(t.right));
    put(t.index, t.moments, t.begin, t.end, tops[t.right].index);
    return t.moments;
  }

  // Runs body(top) for every subtree's root, spread over the threads.
  template <class Body>
  void eachSubtree(unsigned threads, bool threaded, Body body) {
    std::atomic<size_t> next{0};
    parallel_for_loop_no_reminder(
        threads, threads,
        [&](int, int, unsigned) {
          for (size_t k = next++; k < subtrees.size(); k = next++) body(tops[subtrees[k]]);
        },
        threaded);
  }

  // Builds the nodes and their expansions; returns their count.
  int32_t run(int32_t triangles, bool threaded) {
    const unsigned threads = threaded ? parallelThreadCount() : 1u;
    // Several subtrees per thread even out their unequal sizes.
    const int32_t maxSubtree =
        std::max<int32_t>(winding_detail::kLeafTriangles, triangles / static_cast<int32_t>(8 * threads));
    planTop(0, triangles, maxSubtree);
    eachSubtree(threads, threaded,
                [this](Top& t) { t.nodeCount = winding_detail::nodeCountOf(codes, t.begin, t.end); });
    const int32_t nodeCount = placeTop(0, 0);
    nodes.emplace(static_cast<size_t>(nodeCount));
    expansions.emplace(static_cast<size_t>(nodeCount));
    eachSubtree(threads, threaded, [this](Top& t) {
      int32_t next = t.index;
      t.moments = build(t.begin, t.end, next);
    });
    finishTop(0);
    return nodeCount;
  }
};

float triangle_solid_angle(const Eigen::RowVector3f& a, const Eigen::RowVector3f& b, const Eigen::RowVector3f& c,
                           const Eigen::RowVector3f& q) {
  const float corners[9] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
  return winding_detail::cornersSolidAngle(corners, lanes::splat(q[0]), lanes::splat(q[1]), lanes::splat(q[2]))[0];
}

void FastWindingNumber::init(const VerticesRef& V, const FacesRef& F) {
  deinit();
  if (V.rows() == 0 || F.rows() == 0) return;
  if (F.rows() > std::numeric_limits<int32_t>::max() / 9) throw std::length_error("too many triangles");
  const int32_t triangles = static_cast<int32_t>(F.rows());
  const bool threaded = F.rows() >= winding_detail::kParallelBuildTriangles;
  const Eigen::Index vertexRows = V.rows();
  const auto centroidOf = [&V, &F](int f) {
    return Eigen::Vector3f((V.row(F(f, 0)) + V.row(F(f, 1)) + V.row(F(f, 2))).transpose() / 3.0f);
  };
  // The check of the vertex numbers and the box of the centroids, one chunk
  // of faces per thread.
  const unsigned chunks = threaded ? parallelThreadCount() : 1u;
  std::vector<Eigen::AlignedBox3f> boxes(chunks);
  std::vector<char> outOfRange(chunks, 0);
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(triangles), chunks,
      [&](int begin, int end, unsigned chunk) {
        Eigen::AlignedBox3f box;
        for (int f = begin; f < end; ++f) {
          for (int k = 0; k < 3; ++k) {
            if (F(f, k) < 0 || F(f, k) >= vertexRows) {
              outOfRange[chunk] = 1;
              return;
            }
          }
          const Eigen::Vector3f centroid = centroidOf(f);
          // Comparisons skip NaN coordinates.
          for (int axis = 0; axis < 3; ++axis) {
            if (centroid[axis] < box.min()[axis]) box.min()[axis] = centroid[axis];
            if (centroid[axis] > box.max()[axis]) box.max()[axis] = centroid[axis];
          }
        }
        boxes[chunk] = box;
      },
      threaded);
  if (std::find(outOfRange.begin(), outOfRange.end(), 1) != outOfRange.end())
    throw std::out_of_range("a triangle uses a vertex that does not exist");
  Eigen::AlignedBox3f box;
  for (const Eigen::AlignedBox3f& b : boxes) box.extend(b);
  Eigen::Vector3f scale = Eigen::Vector3f::Zero();
  for (int axis = 0; box.isEmpty() == false && axis < 3; ++axis) {
    const float extent = box.max()[axis] - box.min()[axis];
    if (extent > 0 && std::isfinite(extent))
      scale[axis] = static_cast<float>(1 << winding_detail::kMortonBits) / extent;
  }

  ScratchArray<uint64_t> keys(static_cast<size_t>(triangles)), scratch(static_cast<size_t>(triangles));
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(triangles),
      [&](int begin, int end) {
        for (int f = begin; f < end; ++f)
          keys[f] =
              uint64_t{winding_detail::mortonCode(centroidOf(f), box.min(), scale)} << 32 | static_cast<uint32_t>(f);
      },
      threaded);
  const uint64_t* sorted = winding_detail::sortByCode(keys.data(), scratch.data(), keys.size());

  ScratchArray<uint32_t> codes(static_cast<size_t>(triangles));
  std::optional<ScratchArray<float>> corners(std::in_place, 9 * static_cast<size_t>(triangles));
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(triangles),
      [&](int begin, int end) {
        for (int k = begin; k < end; ++k) {
          codes[k] = static_cast<uint32_t>(sorted[k] >> 32);
          const Eigen::Index f = static_cast<Eigen::Index>(sorted[k] & 0xffffffffu);
          float* to = corners->data() + 9 * size_t(k);
          for (int c = 0; c < 3; ++c)
            for (int axis = 0; axis < 3; ++axis) to[3 * c + axis] = V(F(f, c), axis);
        }
      },
      threaded);
  Builder builder{codes.data(), corners->data(), {}, {}, {}, {}};
  const int32_t nodeCount = builder.run(triangles, threaded);
  nodes_ = std::move(builder.nodes);
  expansions_ = std::move(builder.expansions);
  corners_ = std::move(corners);
  nodeCount_ = nodeCount;
}

void FastWindingNumber::deinit() {
  nodeCount_ = 0;
  nodes_.reset();
  expansions_.reset();
  corners_.reset();
}

// The points of one walk, one lane each, and the solid angles summed so far.
struct FastWindingNumber::Chunk {
  lanes::Floats xs[winding_detail::kChunkGroups];
  lanes::Floats ys[winding_detail::kChunkGroups];
  lanes::Floats zs[winding_detail::kChunkGroups];
  lanes::Floats sums[winding_detail::kChunkGroups];
  uint64_t points = 0;  // a bit per point

  // Takes rows [first, first + count) of Q (0 < count <= kChunkPoints); the
  // other lanes of the last group repeat the last point.
  void load(const VerticesRef& Q, Eigen::Index first, int count) {
    points = count == winding_detail::kChunkPoints ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    const int laneCount = (count + lanes::kLanes - 1) / lanes::kLanes * lanes::kLanes;
    for (int k = 0; k < laneCount; ++k) {
      const Eigen::Index row = first + std::min(k, count - 1);
      const int group = k / lanes::kLanes, lane = k % lanes::kLanes;
      xs[group][lane] = Q(row, 0);
      ys[group][lane] = Q(row, 1);
      zs[group][lane] = Q(row, 2);
      sums[group][lane] = 0.0f;
    }
  }
};

[[gnu::always_inline]] inline lanes::Floats FastWindingNumber::expansion(const Expansion& e, const lanes::Floats& x,
                                                                         const lanes::Floats& y, const lanes::Floats& z,
                                                                         const lanes::Floats& r2) {
  const lanes::Floats inv2 = 1.0f / r2;
  const lanes::Floats inv3 = inv2 * lanes::sqrtOf(inv2);
  const lanes::Floats inv5 = inv3 * inv2;
  const float* o1 = e.order1;
  const float* o2 = e.order2;
  const lanes::Floats term3 = e.order0[0] * x + e.order0[1] * y + e.order0[2] * z + e.order1Trace;
  const lanes::Floats term5 = o1[0] * x * x + o1[1] * y * y + o1[2] * z * z + o1[3] * x * y + o1[4] * x * z +
                              o1[5] * y * z + e.order2Grad[0] * x + e.order2Grad[1] * y + e.order2Grad[2] * z;
  const lanes::Floats term7 =
      x * (o2[0] * x * x + o2[3] * x * y + o2[4] * x * z + o2[5] * y * y + o2[9] * y * z + o2[7] * z * z) +
      y * (o2[1] * y * y + o2[6] * y * z + o2[8] * z * z) + z * (o2[2] * z * z);
  return inv3 * term3 + inv5 * term5 + inv5 * inv2 * term7;
}

void FastWindingNumber::addLeafSolidAngles(const Node& node, uint64_t points, Chunk& chunk) const {
  const lanes::ActiveGroups active(points);
  lanes::Floats leafSums[winding_detail::kChunkGroups];
  for (int k = 0; k < active.count; ++k) leafSums[k] = lanes::splat(0.0f);
  for (int32_t t = node.begin; t < node.end; ++t) {
    const float* corners = corners_->data() + 9 * size_t(t);
    for (int k = 0; k < active.count; ++k) {
      const int group = active.groups[k];
      leafSums[k] += winding_detail::cornersSolidAngle(corners, chunk.xs[group], chunk.ys[group], chunk.zs[group]);
    }
  }
  for (int k = 0; k < active.count; ++k) {
    const int group = active.groups[k];
    chunk.sums[group] =
        lanes::select(lanes::masksOf(active.bits[k]), chunk.sums[group] + leafSums[k], chunk.sums[group]);
  }
}

// Walks the tree depth first from the root, with for each point the node's
// own choice: a node whose centre lies farther from the point than
// kThresholdOpening times the accuracy scale times its radius answers with
// its expansion, a leaf nearer
// than that with the exact sum over its triangles, an inner node nearer
// than that with its children, left then right. Each point collects its
// terms in the order a walk for it alone would, so it gets the same sum
// whatever points share its walk.
void FastWindingNumber::walk(Chunk& chunk, float accuracyScale) const {
  if (nodeCount_ == 0) return;
  const Node* nodes = nodes_->data();
  const Expansion* expansions = expansions_->data();
  const float opening = kThresholdOpening * accuracyScale;
  const float openingSquared = opening * opening;
  struct Pending {
    int32_t node;
    uint64_t points;
  };
  Pending stack[winding_detail::kMaxDepth + 1];
  int depth = 0;
  int32_t index = 0;
  uint64_t points = chunk.points;
  for (;;) {
    const Node& node = nodes[index];
    const float reachSquared = openingSquared * node.radiusSquared;
    uint64_t near = 0;
    const lanes::ActiveGroups active(points);
    for (int k = 0; k < active.count; ++k) {
      const int group = active.groups[k], bits = active.bits[k];
      const lanes::Floats x = node.centre[0] - chunk.xs[group], y = node.centre[1] - chunk.ys[group],
                          z = node.centre[2] - chunk.zs[group];
      const lanes::Floats r2 = x * x + y * y + z * z;
      const int far = lanes::bitsOf(r2 > reachSquared) & bits;
      if (far != 0) {
        chunk.sums[group] = lanes::select(
            lanes::masksOf(far), chunk.sums[group] + expansion(expansions[index], x, y, z, r2), chunk.sums[group]);
      }
      near |= uint64_t(bits & ~far) << (lanes::kLanes * group);
    }
    if (near != 0) {
      if (node.right != -1) {
        // The left child is next to this node; the right one is read later.
        __builtin_prefetch(&nodes[node.right]);
        stack[depth++] = {node.right, near};
        ++index;
        points = near;
        continue;
      }
      addLeafSolidAngles(node, near, chunk);
    }
    if (depth == 0) break;
    --depth;
    index = stack[depth].node;
    points = stack[depth].points;
  }
}

float FastWindingNumber::solid_angle(const Eigen::RowVector3f& q, float accuracyScale) const {
  Chunk chunk;
  chunk.load(q, 0, 1);
  walk(chunk, accuracyScale);
  return chunk.sums[0][0];
}

float FastWindingNumber::winding_number(const Eigen::RowVector3f& q, float accuracyScale) const {
  return solid_angle(q, accuracyScale) / static_cast<float>(4.0 * std::numbers::pi);
}

void FastWindingNumber::solid_angles(const VerticesRef& Q, std::span<float> out, float accuracyScale) const {
  if (out.size() != static_cast<size_t>(Q.rows())) throw std::invalid_argument("one solid angle per point");
  Chunk chunk;
  for (Eigen::Index first = 0; first < Q.rows(); first += winding_detail::kChunkPoints) {
    const int count = static_cast<int>(std::min<Eigen::Index>(winding_detail::kChunkPoints, Q.rows() - first));
    chunk.load(Q, first, count);
    walk(chunk, accuracyScale);
    for (int k = 0; k < count; ++k) out[size_t(first + k)] = chunk.sums[k / lanes::kLanes][k % lanes::kLanes];
  }
}

size_t FastWindingNumber::memory_bytes() const {
  return nodeCount_ == 0 ? 0
                         : nodes_->size() * sizeof(Node) + expansions_->size() * sizeof(Expansion) +
                               corners_->size() * sizeof(float);
}

}  // namespace volcore::kernels
