// What a slice makes of its tops: the cleaned copy, the shells, the fill
// boundary and the clip outline, against insets and areas worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "SliceSoups.h"

namespace flatkit::test {
namespace {

// The 10 × 10 square from the origin, sliced halfway up.
Soup TenSquare() {
  // The box spans z 0 to 1, so a cut at z 0.5 meets only its four walls and gives one square
  // outline.
  Soup soup;
  AddBox(soup, {0, 0}, {10, 10}, 0, 1);
  return soup;
}

// The polygon is the square from (d, d) to (10 − d, 10 − d).
void ExpectInsetSquare(const SlicerPolygon& polygon, double d) {
  SCOPED_TRACE(d);
  // Exactly four points: an inset square must keep sharp corners, so any extra or rounded vertex
  // fails here. The 2e-5 tolerance allows for the soup's float coordinates.
  EXPECT_EQ(polygon.points.size(), 4u);
  const Bounds b = BoundsOf(polygon);
  EXPECT_NEAR(b.minX, d, 2e-5);
  EXPECT_NEAR(b.minY, d, 2e-5);
  EXPECT_NEAR(b.maxX, 10 - d, 2e-5);
  EXPECT_NEAR(b.maxY, 10 - d, 2e-5);
}

void ExpectInsets(const SlicerPolygons& polygons, const std::vector<double>& insets) {
  // On a count mismatch the ASSERT returns from this helper only, which keeps the indexing below
  // in range while the test goes on.
  ASSERT_EQ(polygons.size(), insets.size());
  for (size_t k = 0; k < insets.size(); ++k) ExpectInsetSquare(*polygons[k], insets[k]);
}

struct ShellRow {
  const char* name;
  void (*configure)(SliceZ&);
  float z;
  std::vector<double> shells;  // insets, depth = index
  std::vector<double> last;
  std::vector<double> fill;
};

TEST(SliceZShells, InsetsOfTheSquareFollowTheOptions) {
  // With the defaults the first shell sits at 0.2 and each next one 0.4 further in. The fill
  // starts 0.26 inside the last ring: 0.6 + 0.26 = 0.86, or 0 + 0.26 with no shells. Doubling the
  // first layer doubles every step: 0.4, 1.2, then 1.2 + 0.52 = 1.72. When the shells run out of
  // room before their count, last and fill are expected empty.
  const ShellRow rows[] = {
      {"two shells, defaults", [](SliceZ&) {}, 0.5f, {0.2, 0.6}, {0.6}, {0.86}},
      {"three shells", [](SliceZ& s) { s.sliceShells = 3; }, 0.5f, {0.2, 0.6, 1.0}, {1.0}, {1.26}},
      {"no shells", [](SliceZ& s) { s.sliceShells = 0; }, 0.5f, {}, {0.0}, {0.26}},
      {"no fill", [](SliceZ& s) { s.fillOffset = 0; }, 0.5f, {0.2, 0.6}, {0.6}, {}},
      {"first layer",
       [](SliceZ& s) {
         // z 0.5 is the first entry of zIndexes, which is what lets firstLayerLineMult take
         // effect.
         s.zIndexes = {0.5f, 0.7f};
         s.firstLayerLineMult = 2;
       },
       0.5f,
       {0.4, 1.2},
       {1.2},
       {1.72}},
      {"first layer's height at a later entry",
       [](SliceZ& s) {
         // Here z 0.5 is the second entry, so the multiplier does not apply and the insets match
         // the defaults.
         s.zIndexes = {0.3f, 0.5f};
         s.firstLayerLineMult = 2;
       },
       0.5f,
       {0.2, 0.6},
       {0.6},
       {0.86}},
      {"one shell of zero half distance",
       [](SliceZ& s) {
         s.sliceShells = 1;
         // With shellOffset 0 the table expects no shells, no last ring and no fill, although one
         // shell is asked for.
         s.shellOffset = 0;
       },
       0.5f,
       {},
       {},
       {}},
      {"shells that use the square up",
       [](SliceZ& s) {
         s.sliceShells = 5;
         // The first shell sits at half of 4, i.e. 2. The next would be at 6, past the square's
         // half width of 5, so only one shell is made.
         s.shellOffset = 4;
       },
       0.5f,
       {2.0},
       {},
       {}},
      {"a thousand shells",
       [](SliceZ& s) { s.sliceShells = 1000; },
       0.5f,
       {0.2, 0.6, 1.0, 1.4, 1.8, 2.2, 2.6, 3.0, 3.4, 3.8, 4.2, 4.6},
       {},
       {}},
  };
  // The soup is built once. Each Sliced call makes a fresh SliceZ, so options set by one row never
  // carry over to the next.
  const Soup soup = TenSquare();
  for (const ShellRow& row : rows) {
    SCOPED_TRACE(row.name);
    const SliceZ slice = Sliced(soup, row.z, row.configure);
    // ASSERT ends the whole test at the first row that breaks, because the lines after it
    // dereference the top.
    ASSERT_EQ(slice.GetNuTops().size(), 1u);
    const SliceZ::NuTop& top = *slice.GetNuTops()[0];
    // simple, the cleaned copy, keeps the outline itself (inset 0) whatever the options.
    ExpectInsetSquare(*top.simple, 0.0);
    ExpectInsets(top.shells, row.shells);
    for (size_t k = 0; k < top.shells.size(); ++k) {
      EXPECT_EQ(top.shells[k]->depth, k);
      // Shell points carry the slice height; row.z is widened to double to compare with them.
      EXPECT_EQ(top.shells[k]->points[0]->z, double(row.z));
    }
    ExpectInsets(top.last, row.last);
    ExpectInsets(top.fill_off, row.fill);
    // For these options Compute leaves fill_lines empty.
    EXPECT_TRUE(top.fill_lines.empty());
  }
}

TEST(SliceZShells, ManyTopsGetTheirOwnShellsInOrder) {
  // 8 × 8 squares of side 2 (offset on the shared helper threads): each keeps its own
  // shells and fill, and the tops stay in nesting order (by area, then as found).
  Soup soup;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) AddBox(soup, {3.0 * i, 3.0 * j}, {3.0 * i + 2, 3.0 * j + 2}, 0, 1);
  }
  // shellOffset 0.2 puts the shells at 0.1 and 0.3 and the fill at 0.3 + 0.26 = 0.56. clipOffset
  // 0.25 per side leaves 0.5 of each 1-unit gap, so the 64 clip outlines stay apart.
  const SliceZ slice = Sliced(soup, 0.5f, [](SliceZ& s) {
    s.shellOffset = 0.2f;
    s.clipOffset = 0.25f;
  });
  ASSERT_EQ(slice.GetNuTops().size(), 64u);
  for (const auto& top : slice.GetNuTops()) {
    const Bounds outline = BoundsOf(*top->poly);
    // Insets are measured from each top's own outline, on its left and top sides, so the check
    // does not depend on which square a top is.
    const auto expectInset = [&](const SlicerPolygon& polygon, double d) {
      const Bounds b = BoundsOf(polygon);
      EXPECT_NEAR(b.minX - outline.minX, d, 2e-5);
      EXPECT_NEAR(outline.maxY - b.maxY, d, 2e-5);
    };
    ASSERT_EQ(top->shells.size(), 2u);
    expectInset(*top->shells[0], 0.1);
    expectInset(*top->shells[1], 0.3);
    ASSERT_EQ(top->fill_off.size(), 1u);
    expectInset(*top->fill_off[0], 0.56);
  }
  // Each top's poly is the same object as the slice polygon at its index, so tops and polygons
  // share one order.
  for (size_t k = 0; k < slice.polygons.size(); ++k) EXPECT_EQ(slice.GetNuTops()[k]->poly, slice.polygons[k]);
  EXPECT_EQ(slice.GetClip().size(), 64u);
}

TEST(SliceZShells, MoreThanAThousandShellsAreRefused) {
  const Soup soup = TenSquare();
  // 1000 shells are accepted (see the table), while 1001 is refused; INT32_MAX throws the same
  // std::length_error.
  EXPECT_THROW(Sliced(soup, 0.5f, [](SliceZ& s) { s.sliceShells = 1001; }), std::length_error);
  EXPECT_THROW(Sliced(soup, 0.5f, [](SliceZ& s) { s.sliceShells = INT32_MAX; }), std::length_error);
}

TEST(SliceZShells, HoleGrowsWhileTheOutlineShrinks) {
  Soup soup;
  // Both rings are closed walls from z 0 to 1, and the inner 4 × 4 square at (3, 3) becomes the
  // outline's hole.
  AddWalls(soup, Square(0, 0, 10), true, 0, 1);
  AddWalls(soup, Square(3, 3, 4), true, 0, 1);
  const SliceZ slice = Sliced(soup, 0.5f);
  ASSERT_EQ(slice.GetNuTops().size(), 1u);
  const SliceZ::NuTop& top = *slice.GetNuTops()[0];
  ASSERT_EQ(top.simple->inner.size(), 1u);
  // The outline shrinks by d on each side while the hole grows by d. At d = 0.2 that gives 9.6² −
  // 4.4² = 92.16 − 19.36 = 72.8.
  const auto ringArea = [](double d) { return (10 - 2 * d) * (10 - 2 * d) - (4 + 2 * d) * (4 + 2 * d); };
  const std::pair<const SlicerPolygons*, std::vector<double>> expected[] = {
      {&top.shells, {0.2, 0.6}}, {&top.last, {0.6}}, {&top.fill_off, {0.86}}};
  for (const auto& [polygons, insets] : expected) {
    ASSERT_EQ(polygons->size(), insets.size());
    for (size_t k = 0; k < insets.size(); ++k) {
      const SlicerPolygon& shell = *(*polygons)[k];
      ExpectInsetSquare(shell, insets[k]);
      // Every shell, the last ring and the fill must each carry exactly the one hole.
      ASSERT_EQ(shell.inner.size(), 1u);
      const Bounds hole = BoundsOf(*shell.inner[0]);
      EXPECT_NEAR(hole.minX, 3 - insets[k], 2e-5);
      EXPECT_NEAR(hole.maxX, 7 + insets[k], 2e-5);
      EXPECT_NEAR(AreaWithHoles(shell), ringArea(insets[k]), 1e-3);
      // Holes wind against their outline.
      EXPECT_NE(shell.IsClockwise(), shell.inner[0]->IsClockwise());
    }
  }
}

TEST(SliceZClip, GrowsEveryTopAndMergesOverlaps) {
  // Two squares 0.6 apart merge when grown by 0.5; a third 3 away stays apart.
  Soup soup;
  AddBox(soup, {0, 0}, {10, 10}, 0, 1);
  AddBox(soup, {10.6, 0}, {20.6, 10}, 0, 1);
  // Grown by 0.5, the first two squares reach 10.5 and 10.1 and overlap, merging into −0.5…21.1 by
  // −0.5…10.5, i.e. 21.6 × 11. The 2-unit square grows to 3 × 3.
  AddBox(soup, {23.6, 0}, {25.6, 2}, 0, 1);
  // clipOffset 0 gives no clip at all, while the three tops remain.
  const SliceZ none = Sliced(soup, 0.5f, [](SliceZ& s) { s.clipOffset = 0; });
  EXPECT_TRUE(none.GetClip().empty());
  EXPECT_EQ(none.GetNuTops().size(), 3u);

  const SliceZ grown = Sliced(soup, 0.5f);
  ASSERT_EQ(grown.GetClip().size(), 2u);
  std::vector<double> areas;
  for (const auto& polygon : grown.GetClip()) {
    areas.push_back(std::fabs(SignedArea(*polygon)));
    // Clip points sit at z 0, unlike shell points, which carry the slice height.
    for (const auto& p : polygon->points) EXPECT_EQ(p->z, 0.0);
  }
  // The areas are sorted because no order among the clip outlines is assumed.
  std::sort(areas.begin(), areas.end());
  EXPECT_NEAR(areas[0], 3.0 * 3.0, 1e-3);
  // The areas match exact rectangles, so the grown corners stay sharp.
  EXPECT_NEAR(areas[1], 21.6 * 11.0, 1e-3);
}

TEST(SliceZClip, SynthSlicesMakeNoTopsAndNoClip) {
  // A synthetic slice still yields its polygon but makes no tops and no clip.
  const SliceZ slice = Sliced(TenSquare(), 0.5f, [](SliceZ& s) { s.isSynth = true; });
  EXPECT_EQ(slice.polygons.size(), 1u);
  EXPECT_TRUE(slice.GetNuTops().empty());
  EXPECT_TRUE(slice.GetClip().empty());
}

TEST(SliceZClip, TopThatCleansToNothingGetsNoSimpleShellsOrClip) {
  // A sliver prism beside the square, its apex 0.002 off its base: its
  // outline cleans away.
  Soup soup = TenSquare();
  // The triangle is 1 wide and 0.002 high, an area of 0.001.
  AddWalls(soup, {{20, 20}, {21, 20}, {20.5, 20.002}}, true, 0, 1);
  const SliceZ slice = Sliced(soup, 0.5f);
  ASSERT_EQ(slice.GetNuTops().size(), 2u);
  const SliceZ::NuTop& tiny = *slice.GetNuTops()[0];
  EXPECT_EQ(tiny.poly->points.size(), 3u);
  // Its raw poly keeps three points, but cleaning leaves nothing. simple is therefore null, and
  // nothing is offset from it.
  EXPECT_EQ(tiny.simple, nullptr);
  EXPECT_TRUE(tiny.shells.empty() && tiny.last.empty() && tiny.fill_off.empty());
  ASSERT_EQ(slice.GetClip().size(), 1u);
  // Only the square's clip remains, grown 0.5 per side to 11 × 11; the sliver adds none.
  EXPECT_NEAR(std::fabs(SignedArea(*slice.GetClip()[0])), 11.0 * 11.0, 1e-3);
}

TEST(SliceZShells, CylinderFollowsTheMitredOffsetArea) {
  // A convex n-gon offset inwards by d with mitred corners keeps its side
  // directions: area A − P·d + d²·n·tan(π/n); outwards, d is negative.
  constexpr int n = 256;
  constexpr double r = 10.0;
  std::vector<Corner> ring;
  for (int k = 0; k < n; ++k) {
    const double angle = 2 * std::numbers::pi * k / n;
    ring.push_back({r * std::cos(angle), r * std::sin(angle)});
  }
  Soup soup;
  // Walls from z −1 to 1 around a 256-gon of radius 10, so the cut at 0.25 gives that polygon.
  AddWalls(soup, ring, true, -1, 1);
  const SliceZ slice = Sliced(soup, 0.25f);
  const double side = 2 * r * std::sin(std::numbers::pi / n);
  const double area = 0.5 * n * r * r * std::sin(2 * std::numbers::pi / n);
  // Here P = n·side ≈ 62.83, n·tan(π/n) ≈ 3.142 and the area ≈ 314.13. At d = 0.2 this gives
  // 314.13 − 12.57 + 0.13 ≈ 301.69.
  const auto mitred = [&](double d) { return area - n * side * d + d * d * n * std::tan(std::numbers::pi / n); };
  ASSERT_EQ(slice.GetNuTops().size(), 1u);
  const SliceZ::NuTop& top = *slice.GetNuTops()[0];
  EXPECT_NEAR(std::fabs(SignedArea(*top.simple)), area, 1e-3 * area);
  const std::pair<const SlicerPolygons*, std::vector<double>> expected[] = {
      {&top.shells, {0.2, 0.6}}, {&top.fill_off, {0.86}}, {&slice.GetClip(), {-0.5}}};
  for (const auto& [polygons, insets] : expected) {
    ASSERT_EQ(polygons->size(), insets.size());
    for (size_t k = 0; k < insets.size(); ++k) {
      const double oracle = mitred(insets[k]);
      // The tolerance is 0.1 % of the expected area, which absorbs the soup's float coordinates.
      EXPECT_NEAR(std::fabs(SignedArea(*(*polygons)[k])), oracle, 1e-3 * oracle) << insets[k];
    }
  }
}

}  // namespace
}  // namespace flatkit::test
