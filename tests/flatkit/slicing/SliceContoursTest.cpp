// The contours of a slice: segments of each triangle, welding by key,
// duplicate removal and collinear merging, chains and gap joining, nesting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <string>

#include "SliceSoups.h"

namespace flatkit::test {
namespace {

TEST(SlicerPointKey, ConcatenatesTruncatedScaledCoordinatesAndWeldsByIt) {
  EXPECT_EQ(SlicerPoint(1.5, -0.25, 0.2).key, "150000-2500020000");
  EXPECT_EQ(SlicerPoint(-0.0000099, 0.0000099, 1.0).key, "00100000");

  // Points that agree after truncation to 1e-5 are one point, with the
  // coordinates of the first one cached.
  SliceZ slice;
  const auto line = slice.MakeZLine({1.000001, 2.0, 3.0}, {5.0, 5.0, 3.0}, false);
  const auto second = slice.GetCachedPoint({1.000009, 2.0, 3.0});
  EXPECT_EQ(second, line->start);
  EXPECT_EQ(second->x, 1.000001);
  EXPECT_EQ(slice.pointCache.size(), 2u);

  // Points whose texts run together ("1234567" "12345678" and "12345671"
  // "2345678") are different points, and so are their segments.
  const SlicerKey a(12.345675, 123.456785, 1.0), b(123.456715, 23.456785, 1.0);
  ASSERT_EQ(a.view(), b.view());
  EXPECT_NE(a, b);
  EXPECT_NE(a <=> b, std::strong_ordering::equal);
  EXPECT_NE(slice.GetCachedPoint({12.345675, 123.456785, 1.0}), slice.GetCachedPoint({123.456715, 23.456785, 1.0}));
  EXPECT_EQ(slice.pointCache.size(), 4u);
  const auto far = slice.GetCachedPoint({0.0, 0.0, 1.0});
  const SlicerLine lineA(slice.GetCachedPoint({12.345675, 123.456785, 1.0}), far, false);
  const SlicerLine lineB(slice.GetCachedPoint({123.456715, 23.456785, 1.0}), far, false);
  ASSERT_EQ(lineA.Key(), lineB.Key());
  EXPECT_FALSE(lineA.SameKey(lineB));
  EXPECT_EQ(SlicerLine::CompareKeys(lineA, lineB), 0 <=> SlicerLine::CompareKeys(lineB, lineA));
  EXPECT_NE(SlicerLine::CompareKeys(lineA, lineB), std::strong_ordering::equal);
}

TEST(SlicerLineKey, OrdersAsTheJoinedTextWould) {
  // Keys of different lengths sharing a prefix ("12" and "123..."), equal
  // starts, negative coordinates: the order of start + ";" + end, byte-wise.
  const double values[] = {0.00012, 0.00123, 0.0012, -0.00012, 1.5, 15.0, 0.0, -2.5};
  std::vector<std::shared_ptr<SlicerLine>> lines;
  for (const double a : values) {
    for (const double b : values) {
      lines.push_back(std::make_shared<SlicerLine>(std::make_shared<SlicerPoint>(a, 0.0, 0.0),
                                                   std::make_shared<SlicerPoint>(b, 1.0, 0.0), false));
    }
  }
  for (const auto& a : lines) {
    for (const auto& b : lines) {
      EXPECT_EQ(SlicerLine::CompareKeys(*a, *b), a->Key() <=> b->Key()) << a->Key() << " " << b->Key();
      EXPECT_EQ(a->SameKey(*b), a->Key() == b->Key());
    }
  }

  // The duplicate removal leaves the same segments in the order of their
  // joined keys (no point has exactly two of them, so none merge).
  SliceZ slice;
  slice.z = 0.0;
  for (const double a : values) {
    for (const double b : values) slice.lines.push_back(slice.MakeZLine({a, 0.0, 0.0}, {b, 1.0, 0.0}, false));
  }
  slice.RemoveDuplicateLines();
  ASSERT_EQ(slice.lines.size(), lines.size());
  for (size_t k = 1; k < slice.lines.size(); ++k) EXPECT_LT(slice.lines[k - 1]->Key(), slice.lines[k]->Key());
}

struct TriangleRow {
  const char* name;
  std::array<std::array<double, 3>, 3> triangle;
  float z;
  // Expected segment end points (x, y, z), or none.
  std::vector<std::array<double, 3>> ends;
  bool inPlane;
};

TEST(SliceZSegments, EachTriangleGivesTheSegmentOfItsRow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TriangleRow rows[] = {
      {"three on the plane", {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}, 1.0f, {}, false},
      {"three within 0.0001", {{{0, 0, 1.00005}, {1, 0, 0.99995}, {0, 1, 1}}}, 1.0f, {}, false},
      {"two on, one above", {{{0, 0, 1}, {0, 0, 2}, {1, 0, 1}}}, 1.0f, {{0, 0, 1}, {1, 0, 1}}, true},
      {"two on, one below", {{{0, 0, 1}, {1, 0, 1}, {0, 0, 0}}}, 1.0f, {}, false},
      {"two on, one below at z 0", {{{0, 0, 0}, {1, 0, 0}, {0, 0, -1}}}, 0.0f, {{0, 0, 0}, {1, 0, 0}}, true},
      {"one on, two above", {{{0, 0, 1}, {1, 0, 2}, {0, 1, 2}}}, 1.0f, {}, false},
      {"one on, two below", {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}, 1.0f, {}, false},
      {"one on, one each side", {{{0, 0, 1}, {2, 2, 2}, {4, 0, 0}}}, 1.0f, {{3, 1, 1}, {0, 0, 1}}, false},
      {"two above, one below", {{{0, 0, 0}, {2, 0, 2}, {0, 2, 2}}}, 1.0f, {{1, 0, 1}, {0, 1, 1}}, false},
      {"one above, two below", {{{0, 0, 2}, {2, 0, 0}, {0, 2, 0}}}, 1.0f, {{1, 0, 1}, {0, 1, 1}}, false},
      {"all above", {{{0, 0, 2}, {2, 0, 3}, {0, 2, 2}}}, 1.0f, {}, false},
      {"all below", {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0.5}}}, 1.0f, {}, false},
      {"NaN x", {{{nan, 0, 0}, {2, 0, 2}, {0, 2, 2}}}, 1.0f, {}, false},
      {"NaN z counts as above", {{{0, 0, nan}, {2, 0, 2}, {0, 2, 0}}}, 1.0f, {}, false},
      {"infinite y", {{{0, INFINITY, 0}, {2, 0, 2}, {0, 2, 2}}}, 1.0f, {}, false},
      {"too large to scale", {{{1e15, 0, 0}, {2, 0, 2}, {0, 2, 2}}}, 1.0f, {}, false},
  };
  for (const TriangleRow& row : rows) {
    SCOPED_TRACE(row.name);
    Soup soup;
    AddTriangle(soup, row.triangle[0], row.triangle[1], row.triangle[2]);
    SliceZ slice;
    slice.z = row.z;
    slice.AddTriangleLines(soup.data());
    ASSERT_EQ(slice.lines.size(), row.ends.empty() ? 0u : 1u);
    if (row.ends.empty()) continue;
    const SlicerLine& line = *slice.lines[0];
    EXPECT_EQ(line.inPlane, row.inPlane);
    const std::set<std::string> expected{SlicerPointKey(row.ends[0][0], row.ends[0][1], row.ends[0][2]),
                                         SlicerPointKey(row.ends[1][0], row.ends[1][1], row.ends[1][2])};
    EXPECT_EQ((std::set<std::string>{std::string(line.start->key.view()), std::string(line.end->key.view())}),
              expected);
    EXPECT_LE(line.start->key, line.end->key);
    EXPECT_EQ(line.Key(), std::string(line.start->key.view()) + ";" + std::string(line.end->key.view()));
  }
}

TEST(SliceZSegments, ReadsWholeTrianglesOfTheCountOnly) {
  // 9k + 4 floats in a buffer of exactly that size: the partial triangle is
  // not read (the sanitizer build checks the bounds).
  Soup soup;
  AddBox(soup, {0, 0}, {10, 10}, 0, 1);
  soup.insert(soup.end(), {0, 0, 0, 5});
  const SliceZ slice = Sliced(soup, 0.5f);
  ASSERT_EQ(slice.GetNuTops().size(), 1u);
  EXPECT_EQ(slice.GetNuTops()[0]->poly->points.size(), 4u);

  // Counts beyond 32-bit floats are refused before anything is read.
  SliceZ huge;
  EXPECT_THROW(huge.Compute(soup.data(), int64_t{1} << 31, 0.5f), std::length_error);
  EXPECT_NO_THROW(huge.Compute(nullptr, 0, 0.5f));
}

TEST(SliceZContours, ClosedBoxGivesOneFourPointContour) {
  Soup soup;
  AddBox(soup, {-2, -1}, {3, 4}, 0, 2);
  const SliceZ slice = Sliced(soup, 0.7f);
  ASSERT_EQ(slice.polygons.size(), 1u);
  const SlicerPolygon& contour = *slice.polygons[0];
  ASSERT_EQ(contour.points.size(), 4u);
  const Bounds b = BoundsOf(contour);
  EXPECT_NEAR(b.minX, -2, 1e-6);
  EXPECT_NEAR(b.maxX, 3, 1e-6);
  EXPECT_NEAR(b.minY, -1, 1e-6);
  EXPECT_NEAR(b.maxY, 4, 1e-6);
  EXPECT_NEAR(std::fabs(SignedArea(contour)), 25.0, 1e-5);
  EXPECT_FALSE(contour.open);
}

TEST(SliceZDuplicates, CoincidentFacesVanish) {
  // A box with one of its side triangles given twice: the doubled crossing
  // segment goes entirely, leaving the contour open on that side.
  Soup soup;
  AddBox(soup, {0, 0}, {10, 10}, 0, 2);
  soup.insert(soup.end(), soup.begin(), soup.begin() + 9);
  SliceZ slice;
  slice.z = 1.0;
  for (size_t i = 0; i < soup.size(); i += 9) slice.AddTriangleLines(soup.data() + i);
  slice.RemoveDuplicateLines();
  // 8 side triangles cross, one of them twice: 7 distinct segments, the
  // doubled one removed, and the 2 + 2 collinear halves of two sides merged.
  EXPECT_EQ(slice.lines.size(), 4u);
}

// The walls of three sides of a square crossing the plane, and triangles on
// its fourth side (0, 10)-(10, 10) lying in the plane, each with its third
// corner 1 above (+1) or below (-1) the plane and 1 to the side (+1 outwards
// in y, -1 inwards); the copies of that edge that stay.
struct InPlaneEdgeRow {
  const char* name;
  float z;
  std::vector<std::array<int, 2>> corners;  // {side of the plane, side in y}
  std::vector<size_t> kept;                 // indices among the copies made
};

TEST(SliceZDuplicates, AnInPlaneEdgeStaysOnceWhenItsTrianglesLieOnBothSides) {
  const InPlaneEdgeRow rows[] = {
      {"one triangle above", 1.0f, {{1, 1}}, {0}},
      {"above and below: only the one above gives it", 1.0f, {{1, 1}, {-1, -1}}, {0}},
      {"one triangle below gives nothing", 1.0f, {{-1, 1}}, {}},
      {"both above: the surface only touches the plane", 1.0f, {{1, 1}, {1, -1}}, {}},
      {"coincident faces above", 1.0f, {{1, 1}, {1, 1}}, {}},
      {"at z 0, above and below: the earlier copy", 0.0f, {{1, 1}, {-1, -1}}, {0}},
      {"at z 0, below then above: the earlier copy", 0.0f, {{-1, -1}, {1, 1}}, {0}},
      {"at z 0, one triangle below", 0.0f, {{-1, 1}}, {0}},
      {"at z 0, both below", 0.0f, {{-1, 1}, {-1, -1}}, {}},
      {"at z 0, both above", 0.0f, {{1, 1}, {1, -1}}, {}},
  };
  const auto inPlane = [](const std::vector<std::shared_ptr<SlicerLine>>& lines) {
    std::vector<const SlicerLine*> edges;
    for (const auto& line : lines) {
      if (line->inPlane) edges.push_back(line.get());
    }
    return edges;
  };
  for (const InPlaneEdgeRow& row : rows) {
    SCOPED_TRACE(row.name);
    SliceZ slice;
    slice.z = row.z;
    Soup soup;
    AddWalls(soup, {{0, 10}, {0, 0}, {10, 0}, {10, 10}}, false, row.z - 1.0, row.z + 1.0);
    for (const auto& [side, y] : row.corners) {
      AddTriangle(soup, {0, 10, row.z}, {10, 10, row.z}, {5, 10.0 + y, row.z + side});
    }
    for (size_t i = 0; i < soup.size(); i += 9) slice.AddTriangleLines(soup.data() + i);
    const std::vector<const SlicerLine*> copies = inPlane(slice.lines);
    slice.RemoveDuplicateLines();
    std::vector<size_t> kept;
    for (const SlicerLine* line : inPlane(slice.lines)) {
      kept.push_back(std::find(copies.begin(), copies.end(), line) - copies.begin());
    }
    EXPECT_EQ(kept, row.kept);
  }
}

TEST(SliceZDuplicates, SegmentsMergedAwayStayRemoved) {
  // In-plane edges A-B, B-C and A-C on one line: at A, A-B and A-C merge into
  // a second B-C; at B both copies of B-C merge into a point. The copies of
  // B-C, removed by the merge, must not come back as duplicates.
  SliceZ slice;
  slice.z = 1.0;
  for (const auto& [from, to] : {std::pair{0.0, 1.0}, {1.0, 2.0}, {0.0, 2.0}}) {
    slice.lines.push_back(slice.MakeZLine({from, 0.0, 1.0}, {to, 0.0, 1.0}, true));
  }
  slice.RemoveDuplicateLines();
  const std::string bc = SlicerPointKey(1, 0, 1) + ";" + SlicerPointKey(2, 0, 1);
  for (const auto& line : slice.lines) {
    EXPECT_NE(line->Key(), bc);
    EXPECT_FALSE(line->removed);
  }
}

// Contour summary for comparing whole slices.
std::vector<std::vector<std::string>> ContourKeys(const SliceZ& slice) {
  std::vector<std::vector<std::string>> keys;
  for (const auto& top : slice.GetNuTops()) {
    for (const auto* polygons : {&top->shells, &top->fill_off, &top->last}) {
      for (const auto& polygon : *polygons) {
        keys.emplace_back();
        for (const auto& p : polygon->points) keys.back().emplace_back(p->key.view());
      }
    }
    keys.emplace_back();
    for (const auto& p : top->poly->points) keys.back().emplace_back(p->key.view());
  }
  return keys;
}

TEST(SliceZDuplicates, OneSoupGivesOneResultEveryRun) {
  // Many coincident and in-plane pieces: a stack of boxes sharing faces,
  // sliced exactly at a shared face and between faces.
  Soup soup;
  for (int i = 0; i < 4; ++i) {
    AddBox(soup, {0, 0}, {10, 10}, i, i + 1);
    AddBox(soup, {2.5 * i, 0}, {2.5 * i + 2.5, 5}, i, i + 1);
  }
  for (const float z : {1.0f, 1.5f, 0.0f}) {
    SCOPED_TRACE(z);
    const auto reference = ContourKeys(Sliced(soup, z));
    for (int run = 0; run < 5; ++run) EXPECT_EQ(ContourKeys(Sliced(soup, z)), reference);
  }
}

TEST(SliceZGaps, ChainsCloseToEachOtherAreJoinedFarOnesNot) {
  // Walls on three open polylines: U, a chain B whose ends are 0.2 from U's
  // ends (squared 0.04), and a chain C whose nearest end is 5 from U's
  // (squared 25). Each walk starts at a chain end (the smallest key).
  Soup soup;
  AddWalls(soup, {{1, 1}, {11, 1}, {11, 11}, {1, 11}}, false, 0, 1);
  AddWalls(soup, {{1, 10.8}, {0.5, 6}, {1, 1.2}}, false, 0, 1);
  AddWalls(soup, {{-4, 11}, {-5, 6}, {-4, 1}}, false, 0, 1);
  const SliceZ slice = Sliced(soup, 0.5f);
  ASSERT_EQ(slice.polygons.size(), 2u);
  std::vector<std::array<double, 2>> joined, alone;
  for (const auto& p : slice.polygons[1]->points) joined.push_back({p->x, p->y});
  for (const auto& p : slice.polygons[0]->points) alone.push_back({p->x, p->y});
  const std::vector<std::array<double, 2>> expectedJoined{{1, 1},    {11, 1},  {11, 11}, {1, 11},
                                                          {1, 10.8}, {0.5, 6}, {1, 1.2}};
  const std::vector<std::array<double, 2>> expectedAlone{{-4, 1}, {-5, 6}, {-4, 11}};
  ASSERT_EQ(joined.size(), expectedJoined.size());
  for (size_t k = 0; k < joined.size(); ++k) {
    EXPECT_NEAR(joined[k][0], expectedJoined[k][0], 1e-6);
    EXPECT_NEAR(joined[k][1], expectedJoined[k][1], 1e-6);
  }
  ASSERT_EQ(alone.size(), expectedAlone.size());
  for (size_t k = 0; k < alone.size(); ++k) {
    EXPECT_NEAR(alone[k][0], expectedAlone[k][0], 1e-6);
    EXPECT_NEAR(alone[k][1], expectedAlone[k][1], 1e-6);
  }

  // A lone chain of two points is no contour.
  Soup lone;
  AddWalls(lone, {{30, 0}, {31, 0}}, false, 0, 1);
  EXPECT_TRUE(Sliced(lone, 0.5f).polygons.empty());
}

TEST(SliceZNesting, SquaresInSquaresAlternateOutlinesAndHoles) {
  Soup soup;
  AddWalls(soup, Square(0, 0, 30), true, 0, 1);
  AddWalls(soup, Square(5, 5, 20), true, 0, 1);
  AddWalls(soup, Square(10, 10, 10), true, 0, 1);
  SliceZ slice = Sliced(soup, 0.5f);
  ASSERT_EQ(slice.polygons.size(), 3u);
  // Sorted by area: innermost, middle, outer.
  const auto& innermost = slice.polygons[0];
  const auto& middle = slice.polygons[1];
  const auto& outer = slice.polygons[2];
  EXPECT_NEAR(std::fabs(SignedArea(*outer)), 900.0, 1e-6);
  EXPECT_EQ(outer->depth, 0u);
  EXPECT_EQ(middle->depth, 1u);
  EXPECT_EQ(innermost->depth, 2u);
  ASSERT_EQ(outer->inner.size(), 1u);
  EXPECT_EQ(outer->inner[0], middle);
  EXPECT_TRUE(middle->inner.empty());
  EXPECT_EQ(innermost->parent.lock(), middle);
  ASSERT_EQ(slice.GetNuTops().size(), 2u);
  EXPECT_EQ(slice.GetNuTops()[0]->poly, innermost);
  EXPECT_EQ(slice.GetNuTops()[1]->poly, outer);
  EXPECT_NEAR(AreaWithHoles(*outer), 500.0, 1e-6);
}

TEST(SliceZNesting, ContoursTouchingFromInsideWithinTheJoiningDistanceAreHeld) {
  const auto polygonOf = [](const std::vector<Corner>& ring) {
    auto polygon = std::make_shared<SlicerPolygon>();
    for (const Corner& c : ring) polygon->points.push_back(std::make_shared<SlicerPoint>(c[0], c[1], 0));
    return polygon;
  };
  // A circle of radius r in `facets` sides, turned by `turn` facets.
  const auto circle = [](double r, int facets, double turn) {
    std::vector<Corner> ring;
    for (int k = 0; k < facets; ++k) {
      const double angle = 2.0 * std::numbers::pi * (k + turn) / facets;
      ring.push_back({r * std::cos(angle), r * std::sin(angle)});
    }
    return ring;
  };
  const double touching = std::sqrt(static_cast<double>(kSliceFirstJoinSq));
  const struct {
    const char* what;
    std::vector<Corner> holder, held;
    bool holds;
  } cases[] = {
      // Their vertices lie up to a sagitta (6 µm) outside the holder's chords.
      {"48 facets in 64", circle(5, 64, 0), circle(5, 48, 0), true},
      {"turned by half a facet", circle(5, 64, 0), circle(5, 64, 0.5), true},
      {"nearly within", Square(0, 0, 10), Square(5, 5, 5.15), true},
      {"reaching out past the joining distance", Square(0, 0, 10), Square(5, 5, 5.3), false},
      // Every point within the distance, none inside: a thin body beside it.
      {"a strip along the outside", Square(0, 0, 10), {{0, -0.05}, {10, -0.05}, {10, -0.15}, {0, -0.15}}, false},
      {"strictly inside", Square(0, 0, 10), Square(1, 1, 2), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(polygonOf(c.holder)->IsInside(*polygonOf(c.held), touching), c.holds) << c.what;
  }
}

TEST(SliceZNesting, EmptySoupAndMissedHeightGiveNothing) {
  Soup soup;
  AddBox(soup, {0, 0}, {1, 1}, 0, 1);
  for (const float z : {-1.0f, 2.0f}) {
    const SliceZ slice = Sliced(soup, z);
    EXPECT_TRUE(slice.lines.empty());
    EXPECT_TRUE(slice.GetNuTops().empty());
    EXPECT_TRUE(slice.GetClip().empty());
  }
  SliceZ empty;
  EXPECT_TRUE(empty.Compute(nullptr, 0, 1.0f));
  EXPECT_TRUE(empty.GetNuTops().empty());
  EXPECT_EQ(empty.GetZ(), 1.0);
}

}  // namespace
}  // namespace flatkit::test
