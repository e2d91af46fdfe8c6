#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "slicing/OrientLayerPolygon.h"

namespace volcore {

namespace {

using ::Tarvo3D::Libraries::Math::Point2D;
using Polygon = ::Tarvo3D::Libraries::Math::TPolygon<Point2D>;

// A closed path as the plane cut gives it: the last point repeats the first
// (here, the lowest point, with the largest x), which leaves no turn at it.
std::vector<Point2D> closedSquare(double s, bool clockwise) {
  std::vector<Point2D> points = {Point2D(s, -s), Point2D(s, s), Point2D(-s, s), Point2D(-s, -s), Point2D(s, -s)};
  if (clockwise) std::reverse(points.begin(), points.end());
  return points;
}

TEST(OrientLayerPolygon, OutlinesEndClockwiseAndHolesCounterClockwiseWhateverTheyStartAs) {
  for (bool outerClockwise : {false, true}) {
    for (bool holeClockwise : {false, true}) {
      Polygon polygon;
      polygon.outline = closedSquare(5, outerClockwise);
      auto hole = std::make_shared<Polygon>();
      hole->outline = closedSquare(2, holeClockwise);
      polygon.inners.push_back(hole);
      OrientLayerPolygon(polygon);
      EXPECT_GT(polygon.Area(true), 0) << outerClockwise << holeClockwise;
      EXPECT_LT(hole->Area(true), 0) << outerClockwise << holeClockwise;
      EXPECT_EQ(polygon.outline.size(), 5u);
    }
  }
}

TEST(OrientLayerPolygon, ShortOutlinesAreReversed) {
  Polygon polygon;
  polygon.outline = {Point2D(0, 0), Point2D(1, 2)};
  OrientLayerPolygon(polygon);
  EXPECT_TRUE(polygon.outline[0] == Point2D(1, 2));
}

}  // namespace

}  // namespace volcore
