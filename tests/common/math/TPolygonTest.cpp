// The polygon with holes: measures, thinning, transform and the nesting of
// a polygon soup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestScale.h"
#include "math/TPolygon.h"

namespace {

using Tarvo3D::Libraries::Math::Point2D;
using Polygon = Tarvo3D::Libraries::Math::TPolygon<Point2D>;
using PolygonPtr = Polygon::Ptr;

PolygonPtr polygonOf(const std::vector<Point2D>& points) {
  auto polygon = std::make_shared<Polygon>();
  polygon->outline = points;
  return polygon;
}

// A counter-clockwise square of the given side around (cx, cy).
PolygonPtr square(double side, double cx = 0, double cy = 0) {
  const double h = side / 2;
  return polygonOf({{cx - h, cy - h}, {cx + h, cy - h}, {cx + h, cy + h}, {cx - h, cy + h}});
}

std::vector<std::pair<double, double>> coordinates(const Polygon& polygon) {
  std::vector<std::pair<double, double>> points;
  for (const Point2D& p : polygon.outline) points.emplace_back(p.x(), p.y());
  return points;
}

struct AreaCase {
  std::string name;
  std::vector<Point2D> points;
  double raw;
  double unsignedArea;
};

class AreaTest : public ::testing::TestWithParam<AreaCase> {};

TEST_P(AreaTest, RawAndUnsigned) {
  const PolygonPtr polygon = polygonOf(GetParam().points);
  EXPECT_DOUBLE_EQ(polygon->Area(true), GetParam().raw);
  EXPECT_DOUBLE_EQ(polygon->Area(false), GetParam().unsignedArea);
}

INSTANTIATE_TEST_SUITE_P(Cases, AreaTest,
                         ::testing::Values(AreaCase{"twoPoints", {{0, 0}, {5, 5}}, 0, 0},
                                           AreaCase{
                                               "unitSquareCounterClockwise", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, -2, 1},
                                           AreaCase{"unitSquareClockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 2, 1},
                                           AreaCase{"triangle", {{0, 0}, {4, 0}, {0, 3}}, -12, 6}),
                         [](const auto& info) { return info.param.name; });

TEST(PolygonTree, DepthAndRecursiveCounts) {
  const PolygonPtr outer = square(10);
  const PolygonPtr holeA = square(4, -2, 0);
  const PolygonPtr holeB = square(2, 3, 3);
  const PolygonPtr island = polygonOf({{-2, 0}, {-1, 0}, {-1, 1}});
  holeA->inners.push_back(island);
  outer->inners = {holeA, holeB};
  EXPECT_EQ(island->GetDepth(), 0u);
  EXPECT_EQ(holeA->GetDepth(), 1u);
  EXPECT_EQ(outer->GetDepth(), 2u);
  EXPECT_EQ(outer->GetNInners(false), 2u);
  EXPECT_EQ(outer->GetNInners(true), 3u);
  EXPECT_EQ(outer->GetNPoints(false), 4u);
  EXPECT_EQ(outer->GetNPoints(true), 4u + 4u + 4u + 3u);
  outer->ClearInners();
  EXPECT_TRUE(outer->inners.empty());
  EXPECT_TRUE(holeA->outline.empty());
  EXPECT_TRUE(holeA->inners.empty());
  EXPECT_TRUE(island->outline.empty());
}

TEST(PolygonTransform, MapsTheWholeTreeThroughFloats) {
  const PolygonPtr outer = square(2);
  outer->inners.push_back(square(1));
  outer->Transform([](float x) { return 2 * x + 1; }, [](float y) { return -y; });
  EXPECT_EQ(coordinates(*outer), (std::vector<std::pair<double, double>>{{-1, 1}, {3, 1}, {3, -1}, {-1, -1}}));
  EXPECT_EQ(coordinates(*outer->inners[0]).front(), (std::pair<double, double>{0, 0.5}));
  // The points pass through 32-bit floats.
  const PolygonPtr precise = polygonOf({{0.1, 0.1}});
  precise->Transform([](float x) { return x; }, [](float y) { return y; });
  EXPECT_EQ(precise->outline[0].x(), static_cast<double>(0.1f));
  EXPECT_THROW(precise->Transform(nullptr, [](float y) { return y; }), std::bad_function_call);
}

struct CloseCase {
  std::string name;
  std::vector<Point2D> points;
  double d;
  std::vector<std::pair<double, double>> kept;
};

class RemoveClosePointsTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(RemoveClosePointsTest, Kept) {
  const PolygonPtr polygon = polygonOf(GetParam().points);
  polygon->inners.push_back(polygonOf(GetParam().points));
  polygon->RemoveClosePoints(GetParam().d);
  EXPECT_EQ(coordinates(*polygon), GetParam().kept);
  EXPECT_EQ(coordinates(*polygon->inners[0]), GetParam().kept) << "inner polygons are thinned too";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveClosePointsTest,
    ::testing::Values(CloseCase{"empty", {}, 1, {}},
                      CloseCase{"nearPreviousAndClosingPointsDropped",
                                {{0, 0}, {0.5, 0}, {10, 0}, {10, 10}, {0, 10}, {0.5, 0.5}},
                                1,
                                {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
                      CloseCase{"exactlyDApartIsKept", {{0, 0}, {1, 0}, {5, 5}}, 1, {{0, 0}, {1, 0}, {5, 5}}},
                      CloseCase{"nearOnOneAxisOnlyIsKept", {{0, 0}, {0.5, 3}, {5, 5}}, 1, {{0, 0}, {0.5, 3}, {5, 5}}},
                      // A point near the first one is kept while later points lead away.
                      CloseCase{"returnNearTheStartThatGoesOnIsKept",
                                {{0, 0}, {10, 0}, {0.5, 0.5}, {0, 10}},
                                1,
                                {{0, 0}, {10, 0}, {0.5, 0.5}, {0, 10}}}),
    [](const auto& info) { return info.param.name; });

// One line per soup entry: "-" for a null entry, else the square's side
// with its inner polygons in brackets, e.g. "8[6]".
std::string describe(const Polygon::Soup& soup) {
  std::function<std::string(const Polygon&)> name = [&](const Polygon& polygon) {
    std::ostringstream text;
    if (polygon.outline.empty()) {
      text << "empty";
    } else {
      text << (polygon.outline[1].x() - polygon.outline[0].x());
      if (polygon.outline[0].x() > 100) text << "@far";
    }
    if (!polygon.inners.empty()) {
      text << "[";
      for (size_t i = 0; i < polygon.inners.size(); ++i) text << (i ? " " : "") << name(*polygon.inners[i]);
      text << "]";
    }
    return text.str();
  };
  std::ostringstream text;
  for (size_t i = 0; i < soup.size(); ++i) text << (i ? " " : "") << (soup[i] ? name(*soup[i]) : "-");
  return text.str();
}

struct NestCase {
  std::string name;
  std::vector<std::function<PolygonPtr()>> soup;
  std::string result;
};

class NestingTest : public ::testing::TestWithParam<NestCase> {};

TEST_P(NestingTest, Result) {
  Polygon::Soup soup;
  for (const auto& make : GetParam().soup) soup.push_back(make());
  EXPECT_TRUE(Polygon::MakePolygonsWithHolesFromPolygonsSoup(soup));
  EXPECT_EQ(describe(soup), GetParam().result);
}

std::function<PolygonPtr()> sq(double side, double cx = 0) {
  return [=] { return square(side, cx); };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NestingTest,
    ::testing::Values(NestCase{"noPolygon", {}, ""},
                      // A single entry is left as it is, unsorted and unnested.
                      NestCase{"onePolygon", {sq(2)}, "2"}, NestCase{"twoDisjoint", {sq(2, 0), sq(1, 500)}, "1@far 2"},
                      NestCase{"twoConcentric", {sq(2), sq(10)}, "- 10[2]"},
                      // Outer, hole, island: the island leaves the hole for the end.
                      NestCase{"threeConcentric", {sq(6), sq(2), sq(4)}, "- - 6[4] 2"},
                      // Outer, hole, island, hole in the island: the island keeps its hole.
                      NestCase{"fourConcentric", {sq(8), sq(4), sq(2), sq(6)}, "- - - 8[6] 4[2]"},
                      NestCase{"fiveConcentric", {sq(2), sq(4), sq(6), sq(8), sq(10)}, "- - - - 10[8] 2 6[4]"},
                      NestCase{"twoSeparateRings", {sq(4), sq(3, 500), sq(2), sq(6, 500)}, "- - 4[2] 6@far[3@far]"},
                      NestCase{"twoHolesInOneOuter", {sq(10), sq(1, 2), sq(1, -2)}, "- - 10[1 1]"}),
    [](const auto& info) { return info.param.name; });

TEST(Nesting, AFirstPointOnAnEdgeOfALargerPolygonIsInside) {
  // The small square's first point (5, 0) lies on the right edge of the big
  // one; most of it lies outside.
  Polygon::Soup soup{polygonOf({{5, 0}, {7, 0}, {7, 1}, {5, 1}}), square(10)};
  Polygon::MakePolygonsWithHolesFromPolygonsSoup(soup);
  ASSERT_EQ(soup[0], nullptr);
  ASSERT_EQ(soup[1]->inners.size(), 1u);
}

TEST(Nesting, AnEmptyOutlineIsNeverPlacedAndNeverAContainer) {
  Polygon::Soup soup{polygonOf({}), square(2), square(10)};
  Polygon::MakePolygonsWithHolesFromPolygonsSoup(soup);
  EXPECT_EQ(describe(soup), "empty - 10[2]");
}

TEST(Nesting, ANaNCoordinateSortsSafely) {
  Polygon::Soup soup;
  for (int i = 0; i < 64; ++i) {
    soup.push_back(i % 3 == 0 ? polygonOf({{std::nan(""), 0}, {1, 0}, {1, 1}}) : square(1 + i));
  }
  EXPECT_TRUE(Polygon::MakePolygonsWithHolesFromPolygonsSoup(soup));
  // Every polygon ends up exactly once: at the top level or as a hole.
  std::set<const Polygon*> seen;
  for (const PolygonPtr& polygon : soup) {
    if (!polygon) continue;
    EXPECT_TRUE(seen.insert(polygon.get()).second);
    for (const PolygonPtr& hole : polygon->inners) EXPECT_TRUE(seen.insert(hole.get()).second);
  }
  EXPECT_EQ(seen.size(), 64u);
}

// The container search the index must reproduce: every later entry tested
// in order.
std::vector<size_t> firstContainersOneByOne(const Polygon::Soup& soup) {
  std::vector<size_t> containers(soup.size(), Polygon::kNoContainer);
  for (size_t i = 0; i < soup.size(); ++i) {
    if (soup[i]->outline.empty()) continue;
    for (size_t j = i + 1; j < soup.size(); ++j) {
      if (soup[j]->Contains(soup[i]->outline.front())) {
        containers[i] = j;
        break;
      }
    }
  }
  return containers;
}

PolygonPtr ring(double cx, double cy, double radius, int points, double turn = 0) {
  std::vector<Point2D> outline;
  for (int k = 0; k < points; ++k) {
    const double angle = turn + 2 * M_PI * k / points;
    outline.emplace_back(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
  }
  return polygonOf(outline);
}

// A long thin triangle whose rightmost corner is (x, y), and a small square
// whose first point lies just right of that corner, at (x + tiny, y). The
// edge into the corner then counts as crossed by rounding (its c is exactly
// 0) while the far edge does not, so the triangle contains the point though
// it lies outside the triangle's box.
std::pair<PolygonPtr, PolygonPtr> tieRightOfACorner(double x, double y) {
  const double tiny = 1e-12;
  return {polygonOf({{x + tiny, y}, {x + 1, y}, {x + 1, y + 1}, {x + tiny, y + 1}}),
          polygonOf({{x - 1e6, y - 1}, {x, y}, {x - 1e6, y + 1}})};
}

TEST(FirstContainers, ARoundingTieRightOfAnOutlineStillContains) {
  const auto [square, triangle] = tieRightOfACorner(50, 3);
  const Point2D& first = square->outline.front();
  ASSERT_TRUE(triangle->Contains(first));
  for (const Point2D& corner : triangle->outline) ASSERT_GT(first.x(), corner.x());
  EXPECT_EQ(Polygon::FirstContainers({square, triangle}), (std::vector<size_t>{1, Polygon::kNoContainer}));
}

// A layer of thousands of contours in random order: small rings that overlap
// one another, rings nested several deep, squares that touch or share a
// corner, repeated contours, first points on other contours' edges, rounding
// ties right of a corner, and outlines with a coordinate that is no number,
// infinite, huge or an edge of a denormal height. The index must give the
// one-by-one answer for every entry.
TEST(FirstContainers, AgreesWithTestingEveryLaterEntryOnALayerOfThousands) {
  std::mt19937 random(7);
  const auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  const int scale = testscale::atScale(1, 4);
  Polygon::Soup soup;
  for (int k = 0; k < 2400 / scale; ++k) {
    soup.push_back(ring(uniform(0, 100), uniform(0, 100), uniform(0.2, 3), 6 + k % 20, uniform(0, 1)));
  }
  for (int k = 0; k < 60 / scale; ++k) {
    const double cx = uniform(0, 100), cy = uniform(0, 100);
    for (int level = 1; level <= 6; ++level) soup.push_back(ring(cx, cy, level * 0.7, 32));
  }
  for (int k = 0; k < 200 / scale; ++k) {
    // Unit squares side by side, each sharing an edge or a corner with the next.
    const double x = std::floor(uniform(0, 100)), y = std::floor(uniform(0, 100));
    soup.push_back(polygonOf({{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}}));
    soup.push_back(polygonOf({{x + 1, y + 1}, {x + 2, y + 1}, {x + 2, y + 2}, {x + 1, y + 2}}));
    // A first point on the middle of an edge, the rest outside.
    soup.push_back(polygonOf({{x + 0.5, y}, {x + 0.7, y - 0.5}, {x + 0.3, y - 0.5}}));
  }
  for (int k = 0; k < 300 / scale; ++k) {
    const PolygonPtr& original = soup[static_cast<size_t>(k) * 5];
    soup.push_back(polygonOf(original->outline));
  }
  for (int k = 0; k < 20; ++k) {
    const auto [square, triangle] = tieRightOfACorner(std::floor(uniform(0, 100)), std::floor(uniform(0, 100)));
    soup.push_back(square);
    soup.push_back(triangle);
  }
  const double nan = std::nan(""), infinity = std::numeric_limits<double>::infinity();
  for (const std::vector<Point2D>& odd :
       std::vector<std::vector<Point2D>>{{{nan, 0}, {100, 0}, {100, 100}, {0, 100}},
                                         {{0, 0}, {100, nan}, {100, 100}, {0, 100}},
                                         {{-infinity, -infinity}, {infinity, -infinity}, {infinity, infinity}},
                                         {{-1e200, -1e200}, {1e200, -1e200}, {0, 1e200}},
                                         {{20, 0}, {80, 1e-310}, {80, 80}, {20, 80}},
                                         {{nan, nan}},
                                         {}}) {
    soup.push_back(polygonOf(odd));
    soup.push_back(polygonOf({odd.empty() ? Point2D{5, 5} : odd.front(), {1, 1}, {2, 1}}));
  }
  std::shuffle(soup.begin(), soup.end(), random);
  const std::vector<size_t> expected = firstContainersOneByOne(soup);
  EXPECT_EQ(Polygon::FirstContainers(soup), expected);
  // The fixture must exercise both answers.
  const size_t outermost = static_cast<size_t>(std::count(expected.begin(), expected.end(), Polygon::kNoContainer));
  EXPECT_GT(outermost, 100u);
  EXPECT_LT(outermost, expected.size() - 100);
}

}  // namespace
