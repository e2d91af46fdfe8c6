// The float box: first point, widening per bound, reset, merging (an empty box
// merges as nothing), and coordinates that are not numbers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "math/BoundingBox.h"

namespace Tarvo3D::Libraries::Math {
namespace {

using Corners = std::array<float, 6>;  // min x, y, z, max x, y, z

Corners cornersOf(const BoundingBox& box) {
  float min[3], max[3];
  box.GetMinMax(min, max);
  return {min[0], min[1], min[2], max[0], max[1], max[2]};
}

BoundingBox boxOf(const std::vector<std::array<float, 3>>& points) {
  BoundingBox box;
  box.Reset();
  for (const auto& p : points) box.AddPoint(p[0], p[1], p[2]);
  return box;
}

TEST(BoundingBox, PointsWidenEachBoundOnItsOwn) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    std::vector<std::array<float, 3>> points;
    Corners want;
  };
  const std::vector<Case> cases = {
      {"one point is both corners", {{1, -2, 3}}, {1, -2, 3, 1, -2, 3}},
      {"each axis on its own", {{1, 5, 0}, {-1, 6, 2}, {0, 4, 1}}, {-1, 4, 0, 1, 6, 2}},
      {"a coordinate that is not a number widens nothing", {{1, 1, 1}, {nan, 2, nan}}, {1, 1, 1, 1, 2, 1}},
  };
  for (const Case& c : cases) {
    const BoundingBox box = boxOf(c.points);
    EXPECT_FALSE(box.IsEmpty()) << c.name;
    EXPECT_EQ(c.want, cornersOf(box)) << c.name;
  }
  BoundingBox fresh;
  EXPECT_TRUE(fresh.IsEmpty());
  BoundingBox again = boxOf({{5, 5, 5}, {9, 9, 9}});
  again.Reset();
  EXPECT_TRUE(again.IsEmpty());
  again.AddPoint(-1, 0, 1);
  EXPECT_EQ((Corners{-1, 0, 1, -1, 0, 1}), cornersOf(again));
}

TEST(BoundingBox, Merging) {
  const BoundingBox a = boxOf({{0, 0, 0}, {1, 2, 3}});
  const BoundingBox b = boxOf({{-1, 1, 5}, {0.5f, 4, 6}});

  BoundingBox intoEmpty = boxOf({});
  intoEmpty.AddBoundingBox(a);
  EXPECT_EQ(cornersOf(a), cornersOf(intoEmpty));

  BoundingBox both = a;
  both.AddBoundingBox(b);
  EXPECT_EQ((Corners{-1, 0, 0, 1, 4, 6}), cornersOf(both));

  // An empty box far from the origin corners (or holding stale ones) adds
  // nothing, so an empty polygon cannot pull the origin into a frame.
  BoundingBox stale = boxOf({{-100, -100, -100}});
  stale.Reset();
  BoundingBox far = boxOf({{10, 10, 10}, {11, 11, 11}});
  far.AddBoundingBox(stale);
  far.AddBoundingBox(BoundingBox());
  EXPECT_EQ((Corners{10, 10, 10, 11, 11, 11}), cornersOf(far));
  BoundingBox emptyIntoEmpty;
  emptyIntoEmpty.AddBoundingBox(stale);
  EXPECT_TRUE(emptyIntoEmpty.IsEmpty());
}

}  // namespace
}  // namespace Tarvo3D::Libraries::Math
