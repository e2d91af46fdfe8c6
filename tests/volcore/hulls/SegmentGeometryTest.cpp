// The distance routines and the crossing test of the concave outline, on
// cases whose values the outline's choices depend on: clamping to the ends,
// the bound of a segment's distance to the points of a box, and shared ends
// that never cross.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "hulls/ConcaveManOutline.h"

namespace {

using volcore::MVec2f;
namespace cm = volcore::ConcaveMan;

struct PointSegCase {
  const char* name;
  MVec2f p, a, b;
  float expected;
};

TEST(ConcaveSegmentGeometry, PointToSegmentClampsToTheEnds) {
  const PointSegCase cases[] = {
      {"projects inside", {1, 1}, {0, 0}, {2, 0}, 1},    {"beyond the end", {3, 1}, {0, 0}, {2, 0}, 2},
      {"before the start", {-1, -1}, {0, 0}, {2, 0}, 2}, {"segment of zero length", {4, 5}, {1, 1}, {1, 1}, 25},
      {"on the segment", {1, 1}, {0, 0}, {2, 2}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cm::sqPointSegDist(c.p, c.a, c.b), c.expected) << c.name;
  EXPECT_TRUE(std::isnan(cm::sqPointSegDist({NAN, 0}, {0, 0}, {1, 0})));
}

// Two segments, p0-p1 and q0-q1, and what a routine answers for them.
template <typename Answer>
struct TwoSegments {
  const char* name;
  MVec2f p0, p1, q0, q1;
  Answer expected;
};

// The bound the candidate search orders and prunes its nodes by: on worked
// boxes (a box of one point, which the segment-to-box-edges distance measured
// from the segment's start, 26 instead of 1, and so pruned), then against
// sqPointSegDist for random points of random boxes, where it must never be
// larger: a larger bound hides a point nearer to the edge.
TEST(ConcaveSegmentGeometry, SegmentToBoxBound) {
  struct Case {
    const char* name;
    MVec2f b, c;
    cm::PackedBoxTree::Box box;
    float exact;
  };
  const Case cases[] = {
      {"an end inside", {-1, -1}, {1, 1}, {0, 0, 4, 4}, 0},
      {"through the box", {-2, 2}, {6, 2}, {0, 0, 4, 4}, 0},
      {"above the top edge", {0, 6}, {4, 6}, {0, 0, 4, 4}, 4},
      {"left of the left edge", {-3, -2}, {-3, 6}, {0, 0, 4, 4}, 9},
      {"a box of one point", {0, 0}, {10, 0}, {5, 1, 5, 1}, 1},
      {"a corner nearest a diagonal", {0, 10}, {10, 0}, {0, 0, 2, 2}, 18},
      {"a flat box beside the segment", {0, 0}, {10, 0}, {2, 3, 8, 3}, 9},
  };
  for (const Case& c : cases) {
    const float bound = cm::sqSegBoxBound(c.b, c.c, c.box, 0);
    EXPECT_LE(bound, c.exact) << c.name;
    EXPECT_GE(bound, c.exact * (1 - 1e-4f)) << c.name;
  }
  EXPECT_EQ(cm::sqSegBoxBound({NAN, 0}, {1, 0}, {0, 0, 1, 1}, 0), 0) << "a doubt answers 0";

  std::mt19937 random(5);
  std::uniform_real_distribution<float> coordinate(-50, 50), extent(0, 8);
  for (int round = 0; round < 20000; ++round) {
    const MVec2f b{coordinate(random), coordinate(random)};
    const MVec2f c = round % 3 == 0 ? b : MVec2f{coordinate(random), coordinate(random)};
    const float x = coordinate(random), y = coordinate(random);
    const cm::PackedBoxTree::Box box{x, y, x + (round % 5 == 0 ? 0 : extent(random)),
                                     y + (round % 7 == 0 ? 0 : extent(random))};
    const float slack = std::pow(0x1p-20f * 60, 2.0f);
    const float bound = cm::sqSegBoxBound(b, c, box, slack);
    for (const MVec2f& p : {MVec2f{box[0], box[1]}, MVec2f{box[2], box[3]}, MVec2f{box[0], box[3]},
                            MVec2f{(box[0] + box[2]) / 2, box[1]}, MVec2f{std::nextafter(box[2], box[0]), box[3]}})
      ASSERT_LE(bound, cm::sqPointSegDist(p, b, c)) << "round " << round;
  }
}

TEST(ConcaveSegmentGeometry, SegmentsCrossOnlyThroughEachOther) {
  const TwoSegments<bool> cases[] = {
      {"an X", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
      {"apart", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false},
      {"second ends where the first starts", {0, 0}, {2, 0}, {1, 1}, {0, 0}, false},
      {"second starts where the first ends", {0, 0}, {2, 0}, {2, 0}, {1, -1}, false},
      {"both start at one point", {0, 0}, {2, 0}, {0, 0}, {1, -1}, false},
      {"touching from the positive side", {0, 0}, {2, 0}, {1, 0}, {1, 1}, false},
      {"touching from the other side", {0, 0}, {2, 0}, {1, 0}, {1, -1}, true},
      {"collinear overlapping", {0, 0}, {4, 0}, {1, 0}, {3, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cm::segmentsCross(c.p0, c.p1, c.q0, c.q1), c.expected) << c.name;
}

}  // namespace
