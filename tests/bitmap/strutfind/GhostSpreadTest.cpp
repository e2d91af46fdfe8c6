/*
 * Tests GhostSpread::build, which fills a square table of falloff values around a centre for a
 * given radius, checking its values at centre, rim and beyond, and its side for assorted radii.
 */
#include "strutfind/GhostSpread.h"

#include <gtest/gtest.h>

using bitmap::strutfind::GhostSpread;

TEST(GhostSpread, RadiusSixtyIsASquareOf14400WithItsPeakAtTheCentre) {
  GhostSpread spread;
  spread.build(60);
  EXPECT_EQ(spread.side(), 120u);
  EXPECT_FLOAT_EQ(spread.at(60, 60), 255.0f);
  EXPECT_FLOAT_EQ(spread.at(60, 0), 0.0f);     // distance 60: the rim
  // Distance 30 of radius 60 gives half the peak, 255 times (1 - 30/60).
  EXPECT_FLOAT_EQ(spread.at(60, 90), 127.5f);  // halfway out
  EXPECT_FLOAT_EQ(spread.at(0, 0), 0.0f);      // beyond the rim
}

TEST(GhostSpread, SizeFollowsTheLoopBoundsForAnyRadius) {
  struct Case {
    float radius;
    uint32_t side;
  };
  // The expected sides are twice the radius rounded up, and zero for a zero or negative radius.
  for (const Case c : {Case{1, 2}, Case{2.5f, 5}, Case{0.3f, 1}, Case{90, 180}, Case{0, 0}, Case{-4, 0}}) {
    GhostSpread spread;
    spread.build(c.radius);
    EXPECT_EQ(spread.side(), c.side) << c.radius;
    EXPECT_EQ(spread.empty(), c.side == 0);
    // The last entry the lookups can reach exists.
    if (c.side) EXPECT_GE(spread.at(c.side - 1, c.side - 1), 0.0f);
  }
}
