// The distance routines and the crossing test of the concave outline, on
// cases whose values the outline's choices depend on: clamping to the ends,
// the parallel branch that measures from the first segment's start (which is
// what a box shrunk to one point gets), and shared ends that never cross.
#include <gtest/gtest.h>

#include <cmath>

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

TEST(ConcaveSegmentGeometry, SegmentToSegmentAsWritten) {
  const TwoSegments<float> cases[] = {
      {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, 0},
      {"parallel apart", {0, 0}, {1, 0}, {0, 1}, {1, 1}, 1},
      {"parallel overlapping", {0, 0}, {4, 0}, {1, 0}, {3, 0}, 0},
      {"first clamped at its end", {0, 0}, {1, 0}, {2, 1}, {2, -1}, 1},
      {"second clamped at its start", {0, 0}, {4, 0}, {2, 1}, {2, 3}, 1},
      {"second clamped at its end", {0, 0}, {4, 0}, {2, 3}, {2, 1}, 1},
      {"ends nearest", {0, 0}, {1, 1}, {3, 1}, {4, 0}, 4},
      // A second segment of zero length is "parallel": the distance is taken
      // from the first segment's start, not from its nearest point (1).
      {"second of zero length", {0, 0}, {10, 0}, {5, 1}, {5, 1}, 26},
      {"first of zero length", {5, 1}, {5, 1}, {0, 0}, {10, 0}, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cm::sqSegSegDist(c.p0.x, c.p0.y, c.p1.x, c.p1.y, c.q0.x, c.q0.y, c.q1.x, c.q1.y), c.expected) << c.name;
}

TEST(ConcaveSegmentGeometry, SegmentToBox) {
  EXPECT_EQ(cm::sqSegBoxDist({-1, -1}, {1, 1}, {0, 0, 4, 4}), 0) << "an end inside";
  EXPECT_EQ(cm::sqSegBoxDist({-2, 2}, {6, 2}, {0, 0, 4, 4}), 0) << "through the box";
  EXPECT_EQ(cm::sqSegBoxDist({0, 6}, {4, 6}, {0, 0, 4, 4}), 4) << "above the top edge";
  EXPECT_EQ(cm::sqSegBoxDist({-3, -2}, {-3, 6}, {0, 0, 4, 4}), 9) << "left of the left edge";
  EXPECT_EQ(cm::sqSegBoxDist({0, 0}, {10, 0}, {5, 1, 5, 1}), 26) << "a box of one point, from the segment's start";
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
