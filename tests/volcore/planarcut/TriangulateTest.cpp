// The cap fill: the constrained triangulation of an outer outline with holes
// whose corners are the outline points, and the slivers that close the fill
// over points merged with their neighbour. Fixed cases with their expected
// triangles, then random star polygons with holes checked against what any
// fill of the region must satisfy: counter-clockwise triangles, their number,
// their area, and a border that matches the outlines edge for edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "planarcut/Triangulate.h"

namespace volcore {
namespace {

using Points2 = std::vector<std::pair<double, double>>;

// Outlines as the cut hands them: section vertices with their plane points,
// each outline with the identity frame.
struct CapOutlines {
  std::vector<std::vector<SliceVertex>> vertices;
  std::vector<bool> reversedFlags;
  std::vector<OutlineReference> references;

  void Add(const Points2& points, bool reversed = false) {
    std::vector<SliceVertex>& outline = vertices.emplace_back();
    for (const auto& [x, y] : points) outline.push_back({{0, 0, 0}, {static_cast<float>(x), static_cast<float>(y)}});
    reversedFlags.push_back(reversed);
    references.clear();
    for (size_t o = 0; o < vertices.size(); ++o) {
      OutlineReference& reference = references.emplace_back();
      reference.first = vertices[o].data();
      reference.count = static_cast<int32_t>(vertices[o].size());
      reference.reversed = reversedFlags[o];
      SetOutlineFrame(reference, MMat4fBase::s_identity);
    }
  }
  // Point i in list order.
  std::pair<double, double> Point(int32_t index) const {
    for (const auto& v : vertices) {
      if (index < static_cast<int32_t>(v.size())) return {v[index].planePoint.x, v[index].planePoint.y};
      index -= static_cast<int32_t>(v.size());
    }
    return {NAN, NAN};
  }
  double SignedArea(const MIndexedTriangle& t) const {
    const auto [ax, ay] = Point(t[0]);
    const auto [bx, by] = Point(t[1]);
    const auto [cx, cy] = Point(t[2]);
    return ((bx - ax) * (cy - ay) - (cx - ax) * (by - ay)) / 2;
  }
};

std::vector<MIndexedTriangle> fillOf(const CapOutlines& cap) {
  std::vector<MIndexedTriangle> triangles;
  Triangulate(cap.references, triangles);
  return triangles;
}

using Triple = std::vector<int32_t>;
Triple tripleOf(const MIndexedTriangle& t) { return {t[0], t[1], t[2]}; }

// A triangle as the same cycle started at its lowest index.
Triple canonicalTriple(const MIndexedTriangle& t) {
  const int k = t[0] <= t[1] && t[0] <= t[2] ? 0 : (t[1] <= t[2] ? 1 : 2);
  return {t[k], t[(k + 1) % 3], t[(k + 2) % 3]};
}

std::vector<Triple> canonicalSet(const std::vector<MIndexedTriangle>& triangles) {
  std::vector<Triple> set;
  for (const MIndexedTriangle& t : triangles) set.push_back(canonicalTriple(t));
  std::sort(set.begin(), set.end());
  return set;
}

const Points2 kUnitSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Ten points clockwise around (0.5, 0.5); positions 4, 5 and 6 coincide.
Points2 clockwiseDecagonWithRun() {
  Points2 points;
  for (int i = 0; i < 10; ++i) {
    const double angle = -2 * M_PI * (i <= 4 ? i : (i <= 6 ? 4 : i - 2)) / 8.0;
    points.push_back({0.5 + std::cos(angle), 0.5 + std::sin(angle)});
  }
  return points;
}

TEST(TriangulateTest, AnEmptyListLeavesTheOutputAsItWas) {
  std::vector<MIndexedTriangle> triangles{{{7, 8, 9}}};
  Triangulate({}, triangles);
  ASSERT_EQ(triangles.size(), 1u);
  EXPECT_EQ(tripleOf(triangles[0]), (Triple{7, 8, 9}));
}

// Simple regions: the triangle count of a polygon with n points and h holes
// is n + 2h − 2, every triangle counter-clockwise, the areas adding up.
TEST(TriangulateTest, SimpleRegionsGiveCounterClockwiseTrianglesCoveringThem) {
  struct Case {
    const char* name;
    std::vector<std::pair<Points2, bool>> outlines;
    size_t triangles;
    double area;
  };
  const Points2 hole{{0.25, 0.25}, {0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}};
  const Points2 clockwiseSquare{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  const std::vector<Case> cases{
      {"square", {{kUnitSquare, false}}, 2, 1},
      {"square handed reversed", {{clockwiseSquare, true}}, 2, 1},
      {"clockwise square", {{clockwiseSquare, false}}, 2, 1},
      {"square with a hole", {{kUnitSquare, false}, {hole, false}}, 8, 0.75},
      {"square with a hole handed reversed", {{kUnitSquare, false}, {hole, true}}, 8, 0.75},
      {"collinear run on one side", {{{{0, 0}, {0.25, 0}, {0.5, 0}, {0.75, 0}, {1, 0}, {1, 1}, {0, 1}}, false}}, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapOutlines cap;
    for (const auto& [points, reversed] : c.outlines) cap.Add(points, reversed);
    const std::vector<MIndexedTriangle> triangles = fillOf(cap);
    ASSERT_EQ(triangles.size(), c.triangles);
    double area = 0;
    for (const MIndexedTriangle& t : triangles) {
      EXPECT_GT(cap.SignedArea(t), 0);
      area += cap.SignedArea(t);
    }
    EXPECT_NEAR(area, c.area, 1e-12);
  }
}

// Merged points: the slivers recorded after the triangulation's triangles,
// with the neighbours at the time of removal, oriented by the side of the
// handed polyline the region lies on (the decagon turns clockwise, so its
// region lies to the right).
TEST(TriangulateTest, MergedPointsAreClosedBySlivers) {
  struct Case {
    const char* name;
    Points2 points;
    bool reversed;
    std::vector<Triple> slivers;
  };
  Points2 lastRepeatsPrevious = clockwiseDecagonWithRun();
  lastRepeatsPrevious.erase(lastRepeatsPrevious.begin() + 5, lastRepeatsPrevious.begin() + 7);
  lastRepeatsPrevious.push_back(lastRepeatsPrevious.back());
  Points2 lastRepeatsFirst = clockwiseDecagonWithRun();
  lastRepeatsFirst.erase(lastRepeatsFirst.begin() + 5, lastRepeatsFirst.begin() + 7);
  lastRepeatsFirst.push_back(lastRepeatsFirst.front());
  Points2 startsInsideARun = clockwiseDecagonWithRun();
  std::rotate(startsInsideARun.begin(), startsInsideARun.begin() + 5, startsInsideARun.end());
  Points2 counterClockwise = clockwiseDecagonWithRun();
  std::reverse(counterClockwise.begin(), counterClockwise.end());
  Points2 square = kUnitSquare;
  square.insert(square.begin() + 2, {1, 0});
  const std::vector<Case> cases{
      {"run of three at 4, 5, 6", clockwiseDecagonWithRun(), false, {{5, 4, 6}, {6, 4, 7}}},
      {"duplicate at the last position", lastRepeatsPrevious, false, {{8, 7, 0}}},
      {"last point equal to the first", lastRepeatsFirst, false, {{8, 7, 0}}},
      // The run 0, 1 ends the loop at 9 (the same point): entry 1 merges
      // into 0, then the last entry into the first.
      {"chain starting inside the run", startsInsideARun, false, {{1, 0, 2}, {9, 8, 0}}},
      // Counter-clockwise: the region lies to the left.
      {"counter-clockwise run", counterClockwise, false, {{3, 4, 5}, {3, 5, 6}}},
      // Handed reversed, the clockwise decagon runs counter-clockwise: the
      // run is met from 6 down to 4.
      {"clockwise run handed reversed", clockwiseDecagonWithRun(), true, {{6, 5, 4}, {6, 4, 3}}},
      {"square with point 2 equal to point 1", square, false, {{1, 2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapOutlines cap;
    cap.Add(c.points, c.reversed);
    const std::vector<MIndexedTriangle> triangles = fillOf(cap);
    ASSERT_GE(triangles.size(), c.slivers.size());
    std::vector<Triple> slivers;
    for (size_t t = triangles.size() - c.slivers.size(); t < triangles.size(); ++t)
      slivers.push_back(tripleOf(triangles[t]));
    EXPECT_EQ(slivers, c.slivers);
    for (const Triple& s : slivers) EXPECT_EQ(cap.SignedArea({{s[0], s[1], s[2]}}), 0);
  }
}

TEST(TriangulateTest, EqualPointRunsJoinEachRunToItsFirstPointAndLeaveTheFillWithArea) {
  struct Case {
    const char* name;
    std::vector<Points2> outlines;
    Triple runs;
  };
  Points2 startsInsideARun = clockwiseDecagonWithRun();
  std::rotate(startsInsideARun.begin(), startsInsideARun.begin() + 5, startsInsideARun.end());
  const Points2 hole{{0.25, 0.25}, {0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}};
  const std::vector<Case> cases{
      {"run of three at 4, 5, 6, then a hole",
       {clockwiseDecagonWithRun(), hole},
       {0, 1, 2, 3, 4, 4, 4, 7, 8, 9, 10, 11, 12, 13}},
      // The run 9, 0, 1 goes on from the last point to the first.
      {"run across the end of the outline", {startsInsideARun}, {9, 9, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapOutlines cap;
    for (const Points2& outline : c.outlines) cap.Add(outline);
    const std::vector<int32_t> runs = EqualPointRuns(cap.references);
    EXPECT_EQ(Triple(runs.begin(), runs.end()), c.runs);
    // Mapped to the runs' first points, the triangles left have area and turn counter-clockwise.
    size_t kept = 0;
    for (const MIndexedTriangle& t : fillOf(cap)) {
      const MIndexedTriangle merged{{runs[t[0]], runs[t[1]], runs[t[2]]}};
      if (NamesPointTwice(merged)) continue;
      EXPECT_GT(cap.SignedArea(merged), 0) << merged[0] << " " << merged[1] << " " << merged[2];
      ++kept;
    }
    EXPECT_GT(kept, 0u);
  }
  // An outline whose points are all one: one run.
  CapOutlines point;
  point.Add({{1, 2}, {1, 2}, {1, 2}});
  EXPECT_EQ(EqualPointRuns(point.references), (std::vector<int32_t>{0, 0, 0}));
}

TEST(TriangulateTest, ReversedHandingKeepsTheNumbering) {
  // A convex heptagon in general position: its Delaunay triangulation is unique.
  Points2 heptagon;
  for (int i = 0; i < 7; ++i) {
    const double angle = 2 * M_PI * i / 7 + 0.05 * i * i;
    heptagon.push_back({std::cos(angle) * (1 + 0.1 * i), std::sin(angle) * (1 + 0.1 * i)});
  }
  CapOutlines forward, reversed;
  forward.Add(heptagon, false);
  reversed.Add(heptagon, true);
  EXPECT_EQ(canonicalSet(fillOf(forward)), canonicalSet(fillOf(reversed)));
}

// Expects the fill to close the outlines as the cut's pieces need: its
// edges, plus every outline edge run with the region on its right, pair up
// with opposite edges exactly. regionOnLeft gives the side of each outline
// in the order its points are stored (whichever way it is handed).
void ExpectClosesTheOutlines(const CapOutlines& cap, const std::vector<MIndexedTriangle>& triangles,
                             const std::vector<bool>& regionOnLeft) {
  std::map<std::pair<int32_t, int32_t>, int> flow;
  for (const MIndexedTriangle& t : triangles) {
    for (int k = 0; k < 3; ++k) ++flow[{t[k], t[(k + 1) % 3]}];
  }
  int32_t base = 0;
  for (size_t o = 0; o < cap.vertices.size(); ++o) {
    const auto n = static_cast<int32_t>(cap.vertices[o].size());
    for (int32_t i = 0; i < n; ++i) {
      const int32_t a = base + i, b = base + (i + 1) % n;
      ++flow[regionOnLeft[o] ? std::pair{b, a} : std::pair{a, b}];
    }
    base += n;
  }
  for (const auto& [edge, count] : flow) {
    const auto opposite = flow.find({edge.second, edge.first});
    ASSERT_TRUE(opposite != flow.end() && opposite->second == count) << edge.first << " -> " << edge.second;
  }
}

// Outlines that cannot be filled are refused, the output left as it was:
// those enclosing no area, or with a point that is not finite, before
// anything is triangulated; crossing ones by the triangulation, also where
// they cross at a point of theirs.
TEST(TriangulateTest, OutlinesThatCannotBeFilledFailAndLeaveTheOutputAsItWas) {
  struct Case {
    const char* name;
    std::vector<Points2> outlines;
    TriangulationResult result;
  };
  const std::vector<Case> cases{
      {"a bow tie", {{{0, 0}, {2, 2}, {2, 0}, {0, 1}}}, TriangulationResult::CrossingOutlines},
      {"a bow tie of equal lobes", {{{0, 0}, {1, 1}, {1, 0}, {0, 1}}}, TriangulationResult::DegenerateOutline},
      {"a hole across the border",
       {kUnitSquare, {{0.5, 0.5}, {1.5, 0.5}, {1.5, 0.75}, {0.5, 0.75}}},
       TriangulationResult::CrossingOutlines},
      {"a point that is not a number",
       {kUnitSquare, {{0.5, 0.5}, {NAN, 0.5}, {0.75, 0.75}}},
       TriangulationResult::DegenerateOutline},
      {"an infinite point", {{{0, 0}, {INFINITY, 0}, {1, 1}}}, TriangulationResult::DegenerateOutline},
      {"a path along a line and back", {{{0, 0}, {1, 0}, {2, 0}, {1, 0}}}, TriangulationResult::DegenerateOutline},
      {"collinear points", {{{0, 0}, {1, 1}, {2, 2}}}, TriangulationResult::DegenerateOutline},
      {"a hole of no area", {kUnitSquare, {{0.2, 0.2}, {0.8, 0.8}}}, TriangulationResult::DegenerateOutline},
      // Two holes touching at a point that a third runs through.
      {"a hole running through a point where two touch",
       {{{0, 0}, {4, 0}, {4, 4}, {0, 4}},
        {{2, 2}, {3, 3}, {1, 3}},
        {{2, 2}, {1, 1}, {3, 1}},
        {{0.2, 2}, {1.5, 2}, {2.5, 2}, {3.8, 2}, {3.8, 3.9}, {0.2, 3.9}}},
       TriangulationResult::CrossingOutlines},
      // Opposite lobes of equal area: the loop encloses nothing as a whole.
      {"a figure-eight turning both ways",
       {{{0, 0}, {1, 1}, {2, 2}, {2, 0}, {1, 1}, {0, 2}}},
       TriangulationResult::DegenerateOutline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapOutlines cap;
    for (const Points2& points : c.outlines) cap.Add(points);
    std::vector<MIndexedTriangle> triangles{{{7, 8, 9}}};
    EXPECT_EQ(Triangulate(cap.references, triangles), c.result);
    ASSERT_EQ(triangles.size(), 1u);
    EXPECT_EQ(tripleOf(triangles[0]), (Triple{7, 8, 9}));
  }
}

// Outlines coming back to a point or touching there, folded back at
// rounding scale, or running along a segment and back: each is filled as
// its simple loops, counter-clockwise (but for the sliver of a fold, turned
// by no more than the fold), and the fill still meets every outline segment
// by the indices of its own points (seams and slivers of no area pairing
// what the loops share).
TEST(TriangulateTest, TouchingFoldedAndOverlappingOutlinesAreFilledAsTheirSimpleLoops) {
  struct Case {
    const char* name;
    std::vector<std::pair<Points2, bool>> outlines;
    std::vector<bool> regionOnLeft;
    double area;
  };
  const std::vector<Case> cases{
      {"a figure-eight of two squares touching at a corner",
       {{{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}, false}},
       {true},
       2},
      {"the same handed reversed",
       {{{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}, true}},
       {true},
       2},
      {"three loops around one point",
       {{{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 3}, {-1, 2}, {1, 1}, {0, 1}}, false}},
       {true},
       3.5},
      {"a hole touching the border at a corner",
       {{{{0, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}}, false}, {{{2, 0}, {1, 2}, {3, 2}}, false}},
       {true, true},
       14},
      {"a square folded back at 1e-7 along its top",
       {{{{0, 0}, {1, 0}, {1, 1}, {0.4, 1}, {0.6, 1 + 1e-7}, {0, 1}}, false}},
       {true},
       1},
      {"a square with a triangle hanging off it on a stick",
       {{{{0, 0}, {2, 0}, {2, 2}, {1, 2}, {1, 3}, {1.5, 4}, {0.5, 4}, {1, 3}, {1, 2}, {0, 2}}, false}},
       {true},
       4.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapOutlines cap;
    for (const auto& [points, reversed] : c.outlines) cap.Add(points, reversed);
    std::vector<MIndexedTriangle> triangles;
    ASSERT_EQ(Triangulate(cap.references, triangles), TriangulationResult::Filled);
    double area = 0;
    for (const MIndexedTriangle& t : triangles) {
      EXPECT_GE(cap.SignedArea(t), -1e-7);
      area += cap.SignedArea(t);
    }
    EXPECT_NEAR(area, c.area, 1e-6);
    ExpectClosesTheOutlines(cap, triangles, c.regionOnLeft);
  }
}

// A fold of rounding size is taken out with a sliver, and one of the two
// points where the path turns back goes; a real turn stays.
TEST(TriangulateTest, FoldsOfRoundingSizeAreTakenOut) {
  struct Case {
    const char* name;
    std::vector<TriangulationPoint> points;
    size_t kept;
  };
  const std::vector<Case> cases{
      {"back along the top by 1e-7", {{0, 0}, {1, 0}, {1, 1}, {0.4, 1}, {0.6, 1 + 1e-7}, {0, 1}}, 5},
      {"out and back to the same point", {{0, 0}, {1, 0}, {1, 1}, {0.5, 1}, {0.5, 2}, {0.5, 1}, {0, 1}}, 5},
      {"a sharp real turn", {{0, 0}, {1, 0}, {1, 1}, {0.4, 1}, {0.6, 1.01}, {0, 1.02}}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> polyline(c.points.size());
    for (size_t i = 0; i < polyline.size(); ++i) polyline[i] = static_cast<int32_t>(i);
    std::vector<int32_t> merged = polyline;
    std::vector<MIndexedTriangle> extra;
    myCleanPolyline(merged, c.points, true, extra);
    RemovePolylineFolds(merged, c.points, true, 1e-6, extra);
    EXPECT_EQ(merged.size(), c.kept);
    EXPECT_EQ(extra.size(), polyline.size() - merged.size());
  }
}

TEST(TriangulateTest, PointsMergeBelowTheThresholdOnly) {
  struct Case {
    double gap;
    size_t kept;
  };
  for (const Case& c : {Case{0, 3}, Case{5e-11, 3}, Case{1e-10, 4}, Case{1e-9, 4}}) {
    SCOPED_TRACE(c.gap);
    const std::vector<TriangulationPoint> points{{0, 0}, {1, 0}, {1, c.gap}, {0, 1}};
    std::vector<int32_t> polyline{0, 1, 2, 3};
    std::vector<MIndexedTriangle> extra;
    myCleanPolyline(polyline, points, true, extra);
    EXPECT_EQ(polyline.size(), c.kept);
    EXPECT_EQ(extra.size(), 4 - c.kept);
  }
}

// A star polygon around (cx, cy): n points at increasing angles, radii in
// [0.5 r, r]; clockwise when asked. Every pointRepeat-th point is repeated.
Points2 randomStar(std::mt19937& random, double cx, double cy, double r, int n, bool clockwise, int pointRepeat) {
  std::uniform_real_distribution<double> radius(0.5 * r, r);
  std::uniform_real_distribution<double> jitter(0.1, 0.9);
  Points2 points;
  for (int i = 0; i < n; ++i) {
    const double angle = 2 * M_PI * (i + jitter(random)) / n;
    // Single precision, as the section's plane points.
    const double distance = radius(random);
    const float x = static_cast<float>(cx + distance * std::cos(angle));
    const float y = static_cast<float>(cy + distance * std::sin(angle));
    points.push_back({x, y});
    if (pointRepeat > 0 && i % pointRepeat == 0) points.push_back(points.back());
  }
  if (clockwise) std::reverse(points.begin(), points.end());
  return points;
}

double loopArea(const Points2& points) {
  double area = 0;
  for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
    area += points[j].first * points[i].second - points[i].first * points[j].second;
  return area / 2;
}

TEST(TriangulateTest, RandomStarsWithHolesAreFilledExactlyAndClosedByTheirOutlines) {
  std::mt19937 random(2024);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const int holeCount = trial % 4;
    const bool outerClockwise = trial % 2 == 1;
    const int pointRepeat = trial % 3 == 0 ? 0 : 5 + trial % 4;
    CapOutlines cap;
    std::vector<Points2> loops{randomStar(random, 0, 0, 10, 20 + trial, outerClockwise, pointRepeat)};
    // Holes on a ring well inside the outer star's smallest radius.
    for (int h = 0; h < holeCount; ++h) {
      const double angle = 2 * M_PI * h / 3;
      loops.push_back(randomStar(random, 2.5 * std::cos(angle), 2.5 * std::sin(angle), 1.2, 8 + h,
                                 (trial / 2 + h) % 2 == 0, pointRepeat));
    }
    // Now and then a hole is handed first, as the outer outline: the region
    // is still the one between the loops.
    std::vector<size_t> order(loops.size());
    for (size_t o = 0; o < order.size(); ++o) order[o] = o;
    if (trial % 5 == 4 && holeCount > 0) std::swap(order[0], order[1]);
    size_t pointCount = 0, repeats = 0;
    for (size_t o : order) {
      cap.Add(loops[o], (trial + static_cast<int>(o)) % 3 == 0);
      pointCount += loops[o].size();
      for (size_t i = 0; i < loops[o].size(); ++i)
        repeats += loops[o][i] == loops[o][(i + loops[o].size() - 1) % loops[o].size()] ? 1 : 0;
    }
    const std::vector<MIndexedTriangle> triangles = fillOf(cap);
    ASSERT_EQ(triangles.size(), pointCount - repeats + 2 * holeCount - 2 + repeats);
    double area = 0;
    for (const MIndexedTriangle& t : triangles) {
      EXPECT_GE(cap.SignedArea(t), 0);
      area += cap.SignedArea(t);
    }
    double expected = std::abs(loopArea(loops[0]));
    for (size_t o = 1; o < loops.size(); ++o) expected -= std::abs(loopArea(loops[o]));
    EXPECT_NEAR(area, expected, 1e-9 * std::abs(expected));
    // Inside the outer star and outside the holes.
    std::vector<bool> regionOnLeft;
    for (size_t o : order) regionOnLeft.push_back((loopArea(loops[o]) > 0) == (o == 0));
    ExpectClosesTheOutlines(cap, triangles, regionOnLeft);
  }
}

}  // namespace
}  // namespace volcore
