/*
 * Checks Point2D: equality is exact comparison of coordinates, the plain and squared distances,
 * where OffsetPointFrom places a point, and that comparison and distance read coordinates through
 * the overridable x() and y() accessors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "math/Point2D.h"

using Tarvo3D::Libraries::Math::Point2D;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Point2D, ComparesExactly) {
  EXPECT_TRUE(Point2D(1.5, -2) == Point2D(1.5, -2));
  // Signed zeros compare equal, a difference of 1e-12 does not, and a NaN coordinate makes a point
  // unequal to itself.
  EXPECT_TRUE(Point2D(-0.0, 0.0) == Point2D(0.0, -0.0));
  EXPECT_FALSE(Point2D(1, 2) == Point2D(1, 2 + 1e-12));
  const Point2D withNaN(kNaN, 0);
  EXPECT_FALSE(withNaN == withNaN);
}

TEST(Point2D, Distances) {
  EXPECT_EQ(Point2D(0, 0).GetSquaredDistance(Point2D(3, 4)), 25.0);
  EXPECT_EQ(Point2D(0, 0).GetDistance(Point2D(3, 4)), 5.0);
  EXPECT_EQ(Point2D(7, -2).GetDistance(Point2D(7, -2)), 0.0);
}

TEST(Point2D, OffsetPointFromMovesAlongTheLineThroughBothPoints) {
  const Point2D self(3, 4);
  const Point2D from(0, 0);
  struct Case {
    double d;
    Point2D expected;
  };
  // self lies 5 from the origin, so d is measured from `from` toward self: d 10 doubles it to (6,
  // 8), and d -5 goes the other way to (-3, -4).
  const Case cases[] = {{0, Point2D(0, 0)}, {5, Point2D(3, 4)}, {10, Point2D(6, 8)}, {-5, Point2D(-3, -4)}};
  for (const Case& c : cases) {
    const Point2D p = self.OffsetPointFrom(from, c.d);
    EXPECT_NEAR(p.x(), c.expected.x(), 1e-12) << c.d;
    EXPECT_NEAR(p.y(), c.expected.y(), 1e-12) << c.d;
  }
  const Point2D same = from.OffsetPointFrom(from, 1);
  EXPECT_TRUE(std::isnan(same.x()) && std::isnan(same.y()));
}

// A derived point is measured through its accessors.
class ScaledPoint : public Point2D {
 public:
  using Point2D::Point2D;
  double x() const override { return 2 * Point2D::x(); }
  double y() const override { return 2 * Point2D::y(); }
};

TEST(Point2D, ReadsCoordinatesThroughTheAccessors) {
  // It stores (1.5, 2) but reads as (3, 4), so == and GetDistance give these answers only through
  // the overridden accessors.
  const ScaledPoint scaled(1.5, 2);
  EXPECT_TRUE(scaled == Point2D(3, 4));
  EXPECT_EQ(Point2D(0, 0).GetDistance(scaled), 5.0);
  Point2D set(0, 0);
  set.Set(-1, 9);
  EXPECT_EQ(set.x(), -1);
  EXPECT_EQ(set.y(), 9);
}

}  // namespace
