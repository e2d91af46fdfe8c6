// The segment grid: set-up, the cells a segment visits, the candidates it
// finds, and the renumbering of ids after outlines are renumbered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "planarcut/SegmentGridProxy.h"

namespace volcore {
namespace {

constexpr int32_t kCells = 256;

struct Segment {
  MVec2f a, b;
};

MBoundingBox2f boxOf(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y1}}; }

SegmentGridProxy gridOver(const MBoundingBox2f& box, int32_t segments = 16, float meanLength2 = 1) {
  SegmentGridProxy grid;
  EXPECT_TRUE(grid.Initialize(box, kCells, segments, meanLength2));
  return grid;
}

// Whether the open segments cross, from orientations in double.
bool segmentsCross(const Segment& s, const Segment& t) {
  const auto side = [](const MVec2f& a, const MVec2f& b, const MVec2f& p) {
    return (static_cast<double>(b.x) - a.x) * (static_cast<double>(p.y) - a.y) -
           (static_cast<double>(b.y) - a.y) * (static_cast<double>(p.x) - a.x);
  };
  return side(s.a, s.b, t.a) * side(s.a, s.b, t.b) < 0 && side(t.a, t.b, s.a) * side(t.a, t.b, s.b) < 0;
}

// The parameter range of p + t (q − p), t in [0, 1], inside [lo, hi] on both
// axes (Liang–Barsky, double); empty when begin > end.
std::pair<double, double> rangeInSquare(const MVec2f& p, const MVec2f& q, double lo[2], double hi[2]) {
  double begin = 0, end = 1;
  for (int axis = 0; axis < 2; ++axis) {
    const double from = p[axis], delta = static_cast<double>(q[axis]) - from;
    if (delta == 0) {
      if (from < lo[axis] || from > hi[axis]) return {1, 0};
      continue;
    }
    double t0 = (lo[axis] - from) / delta, t1 = (hi[axis] - from) / delta;
    if (t0 > t1) std::swap(t0, t1);
    begin = std::max(begin, t0);
    end = std::min(end, t1);
  }
  return {begin, end};
}

std::set<int32_t> visitedCells(const SegmentGridProxy& grid) {
  std::set<int32_t> cells;
  for (size_t cell = 0; cell < grid.cellHeads.size(); ++cell)
    if (grid.cellHeads[cell] != -1) cells.insert(static_cast<int32_t>(cell));
  return cells;
}

std::vector<int64_t> chainOf(const SegmentGridProxy& grid, size_t cell) {
  std::vector<int64_t> chain;
  for (int32_t node = grid.cellHeads[cell]; node != -1; node = grid.nodes[node].next)
    chain.push_back(grid.nodes[node].segment);
  return chain;
}

TEST(SegmentGridProxyTest, InitializeSetsUpTheCellsWithAMargin) {
  SegmentGridProxy grid = gridOver(boxOf(-10, 0, 30, 5));
  EXPECT_EQ(grid.cellsX, kCells);
  EXPECT_EQ(grid.cellsY, kCells);
  EXPECT_EQ(grid.cellHeads.size(), static_cast<size_t>(kCells * kCells));
  EXPECT_FLOAT_EQ(grid.cellSize.x, 40 / 255.8f);
  EXPECT_FLOAT_EQ(grid.cellSize.y, 5 / 255.8f);
  // The box corners map a tenth of a cell inside the first and last cells.
  EXPECT_NEAR((-10 + grid.offset.x) * grid.scale.x, 0.1, 1e-4);
  EXPECT_NEAR((30 + grid.offset.x) * grid.scale.x, kCells - 0.1, 1e-3);
  EXPECT_NEAR((5 + grid.offset.y) * grid.scale.y, kCells - 0.1, 1e-3);
}

TEST(SegmentGridProxyTest, BoxesWithoutAreaAreRefused) {
  const float nan = std::nanf("");
  const MBoundingBox2f boxes[] = {boxOf(0, 0, 0, 5), boxOf(0, 3, 5, 3), MBoundingBox2f::s_invalidBoundingBox,
                                  boxOf(0, 0, nan, 1), boxOf(0, -INFINITY, 1, 1)};
  for (const MBoundingBox2f& box : boxes) {
    SegmentGridProxy grid;
    EXPECT_FALSE(grid.Initialize(box, kCells, 4, 1));
    EXPECT_EQ(grid.cellsX, 0);
    EXPECT_TRUE(grid.cellHeads.empty());
    std::vector<int64_t> found;
    grid.ProcessSegment(0, {0, 0}, {1, 1}, &found);
    EXPECT_TRUE(grid.nodes.empty());
  }
}

// The node reservation stays bounded for flat sections in large units.
TEST(SegmentGridProxyTest, NodeReservationIsBounded) {
  const int32_t segments = 1000;
  SegmentGridProxy grid;
  ASSERT_TRUE(grid.Initialize(boxOf(0, 0, 1e6f, 1e-3f), kCells, segments, 1e11f));
  EXPECT_GE(grid.nodes.capacity(), static_cast<size_t>(segments));
  EXPECT_LE(grid.nodes.capacity(), static_cast<size_t>(8 * segments));
}

TEST(SegmentGridProxyTest, SegmentsOutsideOrNonFiniteAreIgnored) {
  SegmentGridProxy grid = gridOver(boxOf(0, 0, 10, 10));
  grid.ProcessSegment(1, {2, 2}, {3, 3}, nullptr);
  const size_t nodes = grid.nodes.size();
  const Segment ignored[] = {{{11, 0}, {12, 10}},
                             {{-5, 11}, {15, 30}},
                             {{-1, -1}, {-1, 20}},
                             {{2, std::nanf("")}, {3, 3}},
                             {{-INFINITY, 2.5f}, {3, 2.5f}}};
  for (const Segment& s : ignored) {
    std::vector<int64_t> found;
    grid.ProcessSegment(2, s.a, s.b, &found);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(grid.nodes.size(), nodes);
  }
}

TEST(SegmentGridProxyTest, SegmentsInOneCell) {
  SegmentGridProxy grid = gridOver(boxOf(0, 0, 256, 256));
  std::vector<int64_t> found;
  grid.ProcessSegment(7, {100.2f, 50.2f}, {100.6f, 50.5f}, &found);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(grid.nodes.size(), 1u);
  grid.ProcessSegment(-1, {100.3f, 50.6f}, {100.5f, 50.25f}, &found);
  EXPECT_EQ(found, std::vector<int64_t>{7});
  EXPECT_EQ(grid.nodes.size(), 1u);  // a query stores nothing
}

// A long segment met by earlier ones in several cells finds each id once, in
// decreasing order, after ids already in the list.
TEST(SegmentGridProxyTest, FoundIdsAreMergedInDecreasingOrder) {
  SegmentGridProxy grid = gridOver(boxOf(0, 0, 100, 100));
  grid.ProcessSegment(3, {10, 10}, {10, 90}, nullptr);
  grid.ProcessSegment(9, {50, 10}, {50, 90}, nullptr);
  grid.ProcessSegment(4, {20, 10}, {20, 90}, nullptr);
  std::vector<int64_t> found{5};
  grid.ProcessSegment(-1, {5, 20}, {95, 80}, &found);
  EXPECT_EQ(found, (std::vector<int64_t>{9, 5, 4, 3}));
}

// Random segments: each one finds, among the segments added before it, every
// one it crosses (brute force over all pairs), and visits only cells its path
// enters.
TEST(SegmentGridProxyTest, RandomSegmentsFindEveryCrossing) {
  std::mt19937 random(1234);
  for (const float scaleY : {1.0f, 0.01f}) {
    std::uniform_real_distribution<float> coordinate(0, 100);
    std::vector<Segment> segments(400);
    MBoundingBox2f box = MBoundingBox2f::s_invalidBoundingBox;
    for (Segment& s : segments) {
      s.a = {coordinate(random), coordinate(random) * scaleY};
      const float length = std::uniform_real_distribution<float>(0, 30)(random);
      const float angle = std::uniform_real_distribution<float>(0, 6.2831853f)(random);
      s.b = {s.a.x + length * std::cos(angle), s.a.y + length * std::sin(angle) * scaleY};
      box.Add(s.a);
      box.Add(s.b);
    }
    SegmentGridProxy grid = gridOver(box, static_cast<int32_t>(segments.size()), 100);
    for (size_t k = 0; k < segments.size(); ++k) {
      std::vector<int64_t> found;
      grid.ProcessSegment(static_cast<int64_t>(k), segments[k].a, segments[k].b, &found);
      EXPECT_TRUE(std::is_sorted(found.rbegin(), found.rend()));
      EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end());
      for (size_t j = 0; j < k; ++j) {
        if (!segmentsCross(segments[j], segments[k])) continue;
        EXPECT_NE(std::find(found.begin(), found.end(), static_cast<int64_t>(j)), found.end())
            << "segment " << k << " misses its crossing with " << j;
      }
    }
  }
}

// A long diagonal visits the cells its path enters (about 2 × 256), not its
// bounding rectangle of cells.
TEST(SegmentGridProxyTest, DiagonalVisitsOnlyTheCellsItEnters) {
  SegmentGridProxy grid = gridOver(boxOf(0, 0, 100, 100));
  const Segment diagonal{{0.37f, 3.1f}, {99.3f, 71.7f}};
  grid.ProcessSegment(0, diagonal.a, diagonal.b, nullptr);
  const MVec2f cellA{(diagonal.a.x + grid.offset.x) * grid.scale.x, (diagonal.a.y + grid.offset.y) * grid.scale.y};
  const MVec2f cellB{(diagonal.b.x + grid.offset.x) * grid.scale.x, (diagonal.b.y + grid.offset.y) * grid.scale.y};
  std::set<int32_t> entered, touched;
  for (int32_t j = 0; j < kCells; ++j)
    for (int32_t i = 0; i < kCells; ++i) {
      double lo[2] = {static_cast<double>(i), static_cast<double>(j)}, hi[2] = {i + 1.0, j + 1.0};
      const auto [begin, end] = rangeInSquare(cellA, cellB, lo, hi);
      // Entered: a stretch of the path lies inside; touched: within rounding.
      if (end - begin > 1e-6) entered.insert(i + j * kCells);
      double loose[2] = {lo[0] - 1e-3, lo[1] - 1e-3}, looseHi[2] = {hi[0] + 1e-3, hi[1] + 1e-3};
      const auto [b2, e2] = rangeInSquare(cellA, cellB, loose, looseHi);
      if (e2 >= b2) touched.insert(i + j * kCells);
    }
  const std::set<int32_t> visited = visitedCells(grid);
  EXPECT_EQ(grid.nodes.size(), visited.size());
  EXPECT_TRUE(std::includes(visited.begin(), visited.end(), entered.begin(), entered.end()));
  EXPECT_TRUE(std::includes(touched.begin(), touched.end(), visited.begin(), visited.end()));
  EXPECT_LT(visited.size(), 2u * kCells);
}

// Outline 0 dropped and outline 1 moved to 0: its ids lose one stride, and
// every chain keeps its other nodes in their order.
TEST(SegmentGridProxyTest, RenumberingFollowsTheOutlineMap) {
  SegmentGridProxy grid = gridOver(boxOf(0, 0, 40, 40));
  const int64_t stride = 10;
  const MVec2f squares[3][4] = {{{1, 1}, {20, 1}, {20, 20}, {1, 20}},
                                {{5, 5}, {39, 5}, {39, 39}, {5, 39}},
                                {{2, 30}, {12, 30}, {12, 38}, {2, 38}}};
  for (int64_t outline = 0; outline < 3; ++outline)
    for (int64_t k = 0; k < 4; ++k)
      grid.ProcessSegment(outline * stride + k, squares[outline][k], squares[outline][(k + 1) % 4], nullptr);
  const std::vector<int32_t> map{-1, 0, 1};
  std::vector<std::vector<int64_t>> expected(grid.cellHeads.size());
  for (size_t cell = 0; cell < expected.size(); ++cell)
    for (int64_t id : chainOf(grid, cell))
      if (map[id / stride] >= 0) expected[cell].push_back(id + (map[id / stride] - id / stride) * stride);

  grid.OnUpdateSegmentGroupIndices(map, stride);
  for (size_t cell = 0; cell < expected.size(); ++cell) EXPECT_EQ(chainOf(grid, cell), expected[cell]) << cell;
  for (const auto& node : grid.nodes) EXPECT_GE(node.segment, 0);
  std::vector<int64_t> found;
  grid.ProcessSegment(-1, {0, 10}, {40, 10}, &found);
  EXPECT_EQ(found, (std::vector<int64_t>{3, 1}));  // the old outline 1's sides, outline 0's gone
}

// Ids beyond 32 bits (many outlines, one long one) are kept and renumbered.
TEST(SegmentGridProxyTest, SixtyFourBitIds) {
  SegmentGridProxy grid = gridOver(boxOf(0, 0, 10, 10));
  const int64_t stride = int64_t{1} << 20, outline = 5000, id = outline * stride + 7;
  grid.ProcessSegment(id, {1, 1}, {9, 9}, nullptr);
  std::vector<int32_t> map(outline + 1, -1);
  map[outline] = outline - 1;
  grid.OnUpdateSegmentGroupIndices(map, stride);
  std::vector<int64_t> found;
  grid.ProcessSegment(-1, {1, 9}, {9, 1}, &found);
  EXPECT_EQ(found, std::vector<int64_t>{id - stride});
}

TEST(SegmentGridProxyTest, ClearEmptiesTheGrid) {
  SegmentGridProxy grid = gridOver(boxOf(0, 0, 10, 10));
  grid.ProcessSegment(0, {1, 1}, {9, 9}, nullptr);
  grid.Clear();
  EXPECT_EQ(grid.cellsX, 0);
  EXPECT_TRUE(grid.cellHeads.empty());
  EXPECT_TRUE(grid.nodes.empty());
  EXPECT_FALSE(grid.bounds.IsValid());
  EXPECT_EQ(grid.scale, MVec2f::s_zero);
}

}  // namespace
}  // namespace volcore
