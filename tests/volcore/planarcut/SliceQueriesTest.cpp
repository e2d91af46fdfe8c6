// The queries of a built section: the cap under a point (through holes and
// islands, under a moved section) and how two sections meet (far apart, one
// inside the other, overlapping at a corner, moved onto each other).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CutStateFixture.h"
#include "SectionTestMeshes.h"

namespace volcore {
namespace {

using namespace cut_test;

// The plane coordinates of a model point.
MVec2f InPlane(const Section& section, const MVec3f& p) {
  const MVec3f q = section.plane.transform.inverse.Apply(p);
  return {q.x, q.y};
}

// A motion within the plane's frame.
MOrthoMat4f PlaneShift(MVec2f d) {
  MOrthoMat4f m = MMat4fBase::s_identity;
  m[12] = d.x;
  m[13] = d.y;
  return m;
}

// The group whose outlines hold `vertices` section vertices.
int32_t GroupWithVertices(const Slices& slices, int32_t vertices) {
  for (int32_t g = 1; g < static_cast<int32_t>(slices.groups.size()); ++g) {
    if (slices.GetVertexCountInGroup(g) == vertices) return g;
  }
  return -1;
}

TEST(SliceQueriesTest, FindsTheCapUnderPointsThroughHolesAndIslands) {
  // A ring (outer and hole outlines of 24 segments, two cut points each) with
  // a square island in its hole (8 cut points).
  TestMesh model = Tube(2, 4, -1, 1, 24);
  model.Append(Box({-0.5f, -0.5f, -1}, {0.5f, 0.5f, 1}));
  Section section(std::move(model), HorizontalPlane(0));
  ASSERT_EQ(section.CapCount(), 2);
  const int32_t ring = GroupWithVertices(section.slices, 96), island = GroupWithVertices(section.slices, 8);
  ASSERT_GT(ring, 0);
  ASSERT_GT(island, 0);
  const struct {
    MVec3f point;
    int32_t cap;
  } cases[] = {
      {{3, 0, 0}, ring},   {{0, -3.5f, 0}, ring},      {{1.5f, 0, 0}, 0}, {{0, 1.2f, 0}, 0},
      {{0, 0, 0}, island}, {{0.4f, -0.4f, 0}, island}, {{10, 0, 0}, 0},   {{-4.5f, 0, 0}, 0},
  };
  std::vector<MVec2f> points;
  for (const auto& c : cases) points.push_back(InPlane(section, c.point));
  std::vector<int32_t> caps;
  section.slices.FindUnderlyingCaps(caps, points);
  ASSERT_EQ(caps.size(), points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(caps[i], cases[i].cap) << "point " << i;
    EXPECT_EQ(section.slices.FindUnderlyingCap(points[i]), cases[i].cap) << "point " << i;
  }
  // Over every outline the island's points are inside one outline; over the
  // ring's own outlines they lie in its hole.
  std::vector<char> inside;
  section.slices.TestIfPointsAreInside(inside, points, 0, -1);
  EXPECT_EQ(inside[4], 1);
  const SliceGroup& ringRange = section.slices.groups[ring];
  section.slices.TestIfPointsAreInside(inside, points, ringRange.firstOutline, ringRange.endOutline);
  EXPECT_EQ(inside[0], 1);
  EXPECT_EQ(inside[2], 0);
  EXPECT_EQ(inside[4], 0);
  // A moved section answers for points moved with it.
  const MVec2f d{5, -3};
  section.slices.transform.Initialize(PlaneShift(d));
  for (MVec2f& p : points) p = p + d;
  section.slices.FindUnderlyingCaps(caps, points);
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(caps[i], cases[i].cap) << "moved point " << i;
    EXPECT_EQ(section.slices.FindUnderlyingCap(points[i]), cases[i].cap) << "moved point " << i;
  }
}

TEST(SliceQueriesTest, TellsWhetherTwoSectionsMeet) {
  const struct {
    std::string name;
    MVec3f lo, hi;
    bool disjoint, crossing;
  } cases[] = {
      {"far apart", {10, 10, -1}, {12, 12, 1}, true, false},
      {"inside", {-0.5f, -0.5f, -1}, {0.5f, 0.5f, 1}, false, false},
      {"around", {-5, -5, -1}, {5, 5, 1}, false, false},
      {"corner overlap", {1, 1.25f, -1}, {3.5f, 3.5f, 1}, false, true},
      {"side by side", {2.5f, -2, -1}, {4, 2, 1}, true, false},
  };
  Section base(Box({-2, -2, -1}, {2, 2, 1}), HorizontalPlane(0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Section other(Box(c.lo, c.hi), HorizontalPlane(0));
    EXPECT_EQ(base.slices.IsDisjointFromOtherSlices(other.slices), c.disjoint);
    EXPECT_EQ(other.slices.IsDisjointFromOtherSlices(base.slices), c.disjoint);
    EXPECT_EQ(base.slices.IsIntersectingOtherSlices(other.slices), c.crossing);
    EXPECT_EQ(other.slices.IsIntersectingOtherSlices(base.slices), c.crossing);
    EXPECT_EQ(base.slices.IsIntersectingCapInOtherSlices(other.slices, 1), c.crossing);
  }
  // The far square moved by its section's transform onto the base's corner.
  Section moved(Box({10, 10, -1}, {12, 12, 1}), HorizontalPlane(0));
  const MVec2f d = InPlane(moved, {1.25f, 1.25f, 0}) - InPlane(moved, {10, 10, 0});
  moved.slices.transform.Initialize(PlaneShift(d));
  EXPECT_FALSE(base.slices.IsDisjointFromOtherSlices(moved.slices));
  EXPECT_FALSE(moved.slices.IsDisjointFromOtherSlices(base.slices));
  EXPECT_TRUE(base.slices.IsIntersectingOtherSlices(moved.slices));
  EXPECT_TRUE(moved.slices.IsIntersectingOtherSlices(base.slices));
}

}  // namespace
}  // namespace volcore
