// The axis-parallel line tests of MTriangle3f.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "T3D/MTriangle3f.h"

namespace volcore {

namespace {

// A triangle in the plane x = 5: corners (5, 0, 0), (5, 2, 0), (5, 0, 2).
const MTriangle3f kUpright{{5, 0, 0}, {5, 2, 0}, {5, 0, 2}};

struct XCase {
  std::string name;
  MTriangle3f triangle;
  MVec3f point;
  int result;
};

class TestXProjectionTest : public ::testing::TestWithParam<XCase> {};

TEST_P(TestXProjectionTest, Result) {
  EXPECT_EQ(GetParam().triangle.TestXProjection(GetParam().point), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Cases, TestXProjectionTest,
                         ::testing::Values(XCase{"meetsAhead", kUpright, {0, 0.5f, 0.5f}, 1},
                                           XCase{"meetsBehind", kUpright, {6, 0.5f, 0.5f}, 2},
                                           XCase{"meetsExactlyAtThePoint", kUpright, {5, 0.5f, 0.5f}, 2},
                                           XCase{"passesBeside", kUpright, {0, 1.8f, 0.5f}, 0},
                                           XCase{"triangleWhollyAbove", kUpright, {0, 0.5f, -1}, 0},
                                           XCase{"triangleWhollyBelow", kUpright, {0, 0.5f, 3}, 0},
                                           // Two corners at the point's height count as above, so all three are.
                                           XCase{"cornersAtThePointsHeightCountAsAbove", kUpright, {0, 0.5f, 0}, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(TestXProjection, GivesTheMeetingX) {
  // A slanted triangle: x = 10 - 2z over its extent.
  const MTriangle3f slanted{{10, 0, 0}, {10, 4, 0}, {6, 0, 2}};
  float meetingX = -1;
  EXPECT_EQ(slanted.TestXProjection({0, 1, 1}, meetingX), 1);
  EXPECT_FLOAT_EQ(meetingX, 8);
  EXPECT_EQ(slanted.TestXProjection({9, 1, 1}, meetingX), 2);
  EXPECT_FLOAT_EQ(meetingX, 8);
}

// The square x = 5, 0 <= y, z <= 2 split along its diagonal into two
// triangles, listed with either diagonal.
std::vector<std::vector<MTriangle3f>> splitSquares() {
  return {{{{5, 0, 0}, {5, 2, 0}, {5, 2, 2}}, {{5, 0, 0}, {5, 2, 2}, {5, 0, 2}}},
          {{{5, 0, 0}, {5, 2, 0}, {5, 0, 2}}, {{5, 2, 0}, {5, 2, 2}, {5, 0, 2}}}};
}

TEST(TestXProjection, ALineThroughASharedEdgeCountsOnce) {
  for (const std::vector<MTriangle3f>& square : splitSquares()) {
    for (float y : {0.25f, 0.5f, 1.0f, 1.5f, 1.75f}) {
      int hits = 0;
      for (const MTriangle3f& triangle : square) hits += triangle.TestXProjection({0, y, 1}) != 0 ? 1 : 0;
      EXPECT_EQ(hits, 1) << "y = " << y;
    }
  }
}

TEST(TestZProjection, SwapsTheRolesOfXAndZ) {
  // The upright triangle mirrored: in the plane z = 5.
  const MTriangle3f flat{{0, 0, 5}, {0, 2, 5}, {2, 0, 5}};
  EXPECT_EQ(flat.TestZProjection({0.5f, 0.5f, 0}), 1);
  EXPECT_EQ(flat.TestZProjection({0.5f, 0.5f, 5}), 2);
  EXPECT_EQ(flat.TestZProjection({0.5f, 1.8f, 0}), 0);
  EXPECT_EQ(flat.TestZProjection({-1, 0.5f, 0}), 0);
}

}  // namespace

}  // namespace volcore
