#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "supports/MSimpleRasterizer.h"

namespace volcore {
namespace {

using Rasterizer = MSimpleRasterizer<0, 1, 2>;
using Sample = std::pair<int, int>;  // (column, row)

std::vector<MVec3f> RasterizeAll(const MTriangle3f& triangle) {
  std::vector<MVec3f> samples;
  Rasterizer::Rasterize(triangle, [&](MVec3f sample) { samples.push_back(sample); });
  return samples;
}

std::vector<Sample> ColumnsAndRows(const std::vector<MVec3f>& samples) {
  std::vector<Sample> cells;
  for (const MVec3f& s : samples) cells.emplace_back(static_cast<int>(s.x), static_cast<int>(s.y));
  return cells;
}

int32_t InitializeResult(const MTriangle3f& triangle) {
  Rasterizer::RasterTriangle raster;
  const MVec3f corners[3] = {triangle.first, triangle.second, triangle.third};
  return raster.InitializeAndGoFirstRow(corners);
}

MTriangle3f Flat(float x0, float y0, float x1, float y1, float x2, float y2) {
  return {{x0, y0, 0}, {x1, y1, 0}, {x2, y2, 0}};
}

// The worked cases: which samples, in which order, and what the set-up
// answers (1 when the second and third corners trade roles, 0 when not, -1
// when no row is covered).
TEST(MSimpleRasterizer, WorkedCasesGiveTheirSamplesInRowThenColumnOrder) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    MTriangle3f triangle;
    int32_t initializeResult;
    std::vector<Sample> samples;
  };
  const std::vector<Sample> corner{{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {1, 3}};
  const std::vector<Case> cases{
      {"counter-clockwise, corners swapped", Flat(0.5f, 0.5f, 3.5f, 0.5f, 0.5f, 3.5f), 1, corner},
      {"clockwise, corners kept", Flat(0.5f, 0.5f, 0.5f, 3.5f, 3.5f, 0.5f), 0, corner},
      {"lowest corners exactly on row 1 start at row 2",
       Flat(0.5f, 1.0f, 3.5f, 1.0f, 0.5f, 3.5f),
       1,
       {{1, 2}, {2, 2}, {1, 3}}},
      {"top edge exactly on row 3 includes row 3",
       Flat(0.5f, 0.5f, 3.5f, 3.0f, 0.5f, 3.0f),
       1,
       {{1, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}, {3, 3}}},
      {"right edge exactly on column 3 includes it",
       Flat(0.5f, 0.5f, 3.0f, 0.5f, 3.0f, 3.5f),
       1,
       {{1, 1}, {2, 1}, {3, 1}, {2, 2}, {3, 2}, {3, 3}}},
      {"left edge exactly on column 1 excludes it",
       Flat(1.0f, 0.5f, 3.5f, 0.5f, 1.0f, 3.5f),
       1,
       {{2, 1}, {3, 1}, {2, 2}}},
      {"wide but between rows 1 and 2", Flat(0.2f, 1.1f, 100.7f, 1.5f, 50.0f, 1.9f), -1, {}},
      {"apex exactly on a sample is on the open left side",
       Flat(0.5f, 0.5f, 3.5f, 0.5f, 2.0f, 3.0f),
       1,
       {{1, 1}, {2, 1}, {3, 1}, {2, 2}}},
      {"not a number", Flat(0.5f, 0.5f, kNaN, 0.5f, 0.5f, 3.5f), -1, {}},
      {"beyond 2^30", Flat(0.5f, 0.5f, 3.5f, 0.5f, 0.5f, 3e9f), -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InitializeResult(c.triangle), c.initializeResult);
    EXPECT_EQ(ColumnsAndRows(RasterizeAll(c.triangle)), c.samples);
  }
}

// The lowest corner is the first of the corners with the smallest y: both
// first edges start there (the one with rows, when the other is flat).
TEST(MSimpleRasterizer, EqualLowestCornersPreferTheEarlierOne) {
  struct Case {
    std::array<MVec3f, 3> corners;
    int lowest;
  };
  const MVec3f low1{0.5f, 0.5f, 1}, low2{3.5f, 0.5f, 2}, top{2.0f, 3.5f, 3};
  for (const Case& c : {Case{{low1, low2, top}, 0}, Case{{low2, top, low1}, 0}, Case{{top, low1, low2}, 1},
                        Case{{low1, top, low2}, 0}, Case{{top, low2, low1}, 1}, Case{{low2, low1, top}, 0}}) {
    Rasterizer::RasterTriangle raster;
    ASSERT_GE(raster.InitializeAndGoFirstRow(c.corners.data()), 0);
    const Rasterizer::RasterEdge& firstEdge = raster.left[0].rows != 0 ? raster.left[0] : raster.right[0];
    EXPECT_EQ(firstEdge.start, c.corners[c.lowest]);
    EXPECT_EQ(raster.row, 1.0f);
    EXPECT_EQ(raster.rowsLeft, 3);
  }
}

MVec3f RandomCorner(std::mt19937& random) {
  std::uniform_real_distribution<float> position(0.0f, 12.0f);
  std::uniform_real_distribution<float> height(-5.0f, 5.0f);
  return {position(random), position(random), height(random)};
}

// Signed double area of (a, b, p) in the xy plane, in doubles.
double Turn(const MVec3f& a, const MVec3f& b, double px, double py) {
  return (double(b.x) - a.x) * (py - a.y) - (double(b.y) - a.y) * (px - a.x);
}

// Distance from (px, py) to segment a-b in the xy plane.
double DistanceToEdge(const MVec3f& a, const MVec3f& b, double px, double py) {
  const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
  const double t = std::clamp(((px - a.x) * ex + (py - a.y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
  return std::hypot(px - (a.x + t * ex), py - (a.y + t * ey));
}

// Random triangles against a brute-force scan of the grid: every sample
// clearly inside is emitted, none clearly outside, none twice, in row then
// column order, each with the z of the triangle's plane there. Samples within
// 1e-3 of an edge are left to the boundary rule tested above. Every order of
// the corners gives the very same samples.
TEST(MSimpleRasterizer, RandomTrianglesMatchABruteForceScanOfTheGrid) {
  std::mt19937 random(18);
  for (int trial = 0; trial < 300; ++trial) {
    const MTriangle3f triangle{RandomCorner(random), RandomCorner(random), RandomCorner(random)};
    const MVec3f& a = triangle.first;
    const MVec3f& b = triangle.second;
    const MVec3f& c = triangle.third;
    const double area = Turn(a, b, c.x, c.y);
    if (std::fabs(area) < 1.0) continue;
    const std::vector<MVec3f> samples = RasterizeAll(triangle);
    const std::vector<Sample> cells = ColumnsAndRows(samples);
    SCOPED_TRACE(trial);

    std::vector<Sample> ordered = cells;
    std::sort(ordered.begin(), ordered.end(),
              [](Sample p, Sample q) { return std::pair(p.second, p.first) < std::pair(q.second, q.first); });
    EXPECT_EQ(cells, ordered);
    EXPECT_EQ(std::set<Sample>(cells.begin(), cells.end()).size(), cells.size());

    const std::set<Sample> emitted(cells.begin(), cells.end());
    for (int y = 0; y <= 13; ++y) {
      for (int x = 0; x <= 13; ++x) {
        const double nearest =
            std::min({DistanceToEdge(a, b, x, y), DistanceToEdge(b, c, x, y), DistanceToEdge(c, a, x, y)});
        if (nearest < 1e-3) continue;
        const bool inside = Turn(a, b, x, y) * area > 0 && Turn(b, c, x, y) * area > 0 && Turn(c, a, x, y) * area > 0;
        EXPECT_EQ(emitted.count({x, y}) == 1, inside) << "sample " << x << ", " << y;
      }
    }

    for (const MVec3f& s : samples) {
      // z of the plane through the corners at (s.x, s.y), by barycentric weights.
      const double wa = Turn(b, c, s.x, s.y) / area, wb = Turn(c, a, s.x, s.y) / area;
      const double z = wa * a.z + wb * b.z + (1 - wa - wb) * c.z;
      EXPECT_NEAR(s.z, z, 1e-3);
    }

    const std::array<MTriangle3f, 5> others{MTriangle3f{a, c, b}, MTriangle3f{b, a, c}, MTriangle3f{b, c, a},
                                            MTriangle3f{c, a, b}, MTriangle3f{c, b, a}};
    for (const MTriangle3f& other : others) EXPECT_EQ(ColumnsAndRows(RasterizeAll(other)), cells);
  }
}

// Two triangles sharing an edge never both take a sample on it: the shared
// edge is the same edge in both (same start, same delta, so the same x on every
// row), on the open side of one and the closed side of the other. Fans of four
// triangles around a centre cover every sample of their quad exactly once; the
// first fan's diagonals pass through samples. (A sample exactly on a shared
// corner is not part of the rule in floats: it is reached through different
// edges, each rounded on its own.)
TEST(MSimpleRasterizer, TrianglesSharingAnEdgeTakeEachSampleOnce) {
  auto expectEachSampleOnce = [](const MVec3f& centre, const std::array<MVec3f, 4>& rim) {
    std::vector<std::vector<int>> counts(16, std::vector<int>(16, 0));
    for (int k = 0; k < 4; ++k)
      Rasterizer::Rasterize(MTriangle3f{centre, rim[k], rim[(k + 1) % 4]},
                            [&](MVec3f s) { ++counts[static_cast<int>(s.y)][static_cast<int>(s.x)]; });
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        EXPECT_EQ(counts[y][x], x >= 1 && x <= 14 && y >= 1 && y <= 14 ? 1 : 0)
            << "sample " << x << ", " << y << ", centre " << centre.x << ", " << centre.y;
  };
  expectEachSampleOnce({7.5f, 7.5f, 0}, {MVec3f{0.5f, 0.5f, 0}, MVec3f{14.5f, 0.5f, 0}, MVec3f{14.5f, 14.5f, 0},
                                         MVec3f{0.5f, 14.5f, 0}});
  std::mt19937 random(7);
  std::uniform_real_distribution<float> position(1.0f, 13.0f);
  for (int trial = 0; trial < 200; ++trial)
    expectEachSampleOnce({position(random), position(random), 0}, {MVec3f{0.3f, 0.2f, 0}, MVec3f{14.7f, 0.4f, 0},
                                                                   MVec3f{14.6f, 14.8f, 0}, MVec3f{0.1f, 14.5f, 0}});
}

}  // namespace
}  // namespace volcore
