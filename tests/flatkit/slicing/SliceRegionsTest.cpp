// The regions a slice encloses against the exact cross-section (the
// symmetric difference measured by the clipping library): bodies touching
// along an edge, every scale from 0.005 to 10000, a cone near its apex, far
// from the origin; unwelded soups and plates of many islands; the gap joining
// and the nesting against the plain rules written out here; offsets that are
// not finite.
#include <gtest/gtest.h>
#include <clipper.hpp>

#include <cmath>
#include <map>
#include <numbers>
#include <random>

#include "SliceSoups.h"
#include "slicing/SliceGapsNesting.h"

namespace flatkit::test {
namespace {

using Ring = std::vector<Corner>;

// The symmetric difference of the tops (outlines and their holes, even-odd)
// and the exact rings, in model units², measured at a scale that brings the
// rings' largest coordinate to 1e12.
double RegionDifference(const SliceZ& slice, const std::vector<Ring>& exact) {
  double largest = 1e-300;
  for (const Ring& ring : exact) {
    for (const Corner& c : ring) largest = std::max({largest, std::fabs(c[0]), std::fabs(c[1])});
  }
  const double scale = 1e12 / largest;
  const auto integer = [scale](double x, double y) {
    return ClipperLib::IntPoint(std::llround(x * scale), std::llround(y * scale));
  };
  ClipperLib::Paths result, expected;
  const auto addPolygon = [&](const SlicerPolygon& polygon) {
    result.emplace_back();
    for (const auto& p : polygon.points) result.back().push_back(integer(p->x, p->y));
  };
  for (const auto& top : slice.GetNuTops()) {
    addPolygon(*top->poly);
    for (const auto& hole : top->poly->inner) addPolygon(*hole);
  }
  for (const Ring& ring : exact) {
    expected.emplace_back();
    for (const Corner& c : ring) expected.back().push_back(integer(c[0], c[1]));
  }
  ClipperLib::Clipper clipper;
  clipper.AddPaths(result, ClipperLib::ptSubject, true);
  clipper.AddPaths(expected, ClipperLib::ptClip, true);
  ClipperLib::Paths difference;
  clipper.Execute(ClipperLib::ctXor, difference, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  double area = 0.0;
  for (const auto& path : difference) area += ClipperLib::Area(path);
  return std::fabs(area) / (scale * scale);
}

double RingsArea(const std::vector<Ring>& rings) {
  double area = 0.0;
  for (const Ring& ring : rings) {
    SlicerPolygon polygon;
    for (const Corner& c : ring) polygon.points.push_back(std::make_shared<SlicerPoint>(c[0], c[1], 0.0));
    area += std::fabs(SignedArea(polygon));
  }
  return area;
}

void ExpectEveryContourHasThreePoints(const SliceZ& slice) {
  for (const auto& top : slice.GetNuTops()) {
    EXPECT_GE(top->poly->points.size(), 3u);
    for (const auto& hole : top->poly->inner) EXPECT_GE(hole->points.size(), 3u);
  }
}

// The same soup with every triangle wound the other way.
Soup Reversed(Soup soup) {
  for (size_t t = 0; t + 9 <= soup.size(); t += 9) std::swap_ranges(&soup[t + 3], &soup[t + 6], &soup[t + 6]);
  return soup;
}

// Boxes of side `side` from z 0 to `side` at the given lower corners, and
// their squares.
struct Boxes {
  Soup soup;
  std::vector<Ring> squares;
};

Boxes BoxesAt(const std::vector<Corner>& corners, double side) {
  Boxes boxes;
  for (const Corner& c : corners) {
    const Corner far{c[0] + side, c[1] + side};
    AddBox(boxes.soup, c, far, 0, side);
    // The corners as the soup holds them (32-bit floats).
    const double x0 = float(c[0]), y0 = float(c[1]), x1 = float(far[0]), y1 = float(far[1]);
    boxes.squares.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
  }
  return boxes;
}

struct RegionRow {
  std::string name;
  Soup soup;
  float z;
  std::vector<Ring> exact;
};

// Rows without exact rings expect no tops at all.
void ExpectRegions(const std::vector<RegionRow>& rows) {
  for (const RegionRow& row : rows) {
    SCOPED_TRACE(row.name);
    const SliceZ slice = Sliced(row.soup, row.z);
    if (row.exact.empty()) {
      EXPECT_TRUE(slice.GetNuTops().empty());
      continue;
    }
    const double area = RingsArea(row.exact);
    EXPECT_LE(RegionDifference(slice, row.exact), 1e-4 * area) << "area " << area;
    ExpectEveryContourHasThreePoints(slice);
  }
}

TEST(SliceZRegions, BodiesTouchingAlongAnEdgeKeepEveryCorner) {
  const Boxes pair = BoxesAt({{0, 0}, {10, 10}}, 10);
  const Boxes mirrored = BoxesAt({{0, 10}, {10, 0}}, 10);
  const Boxes checkerboard = BoxesAt({{0, 0}, {10, 0}, {5, 5}, {0, 10}, {10, 10}}, 5);
  ExpectRegions({
      {"two cubes sharing an edge", pair.soup, 5.0f, pair.squares},
      {"the mirrored pair", mirrored.soup, 5.0f, mirrored.squares},
      {"a checkerboard of five", checkerboard.soup, 2.5f, checkerboard.squares},
      // Faces wound inwards: the walk still goes through each shared corner.
      {"the pair wound inwards", Reversed(pair.soup), 5.0f, pair.squares},
      {"the checkerboard wound inwards", Reversed(checkerboard.soup), 2.5f, checkerboard.squares},
  });
  // Wound outwards, each square keeps its own outline.
  EXPECT_EQ(Sliced(checkerboard.soup, 2.5f).GetNuTops().size(), 5u);
}

// A cone of `facets` sides and radius 10 on z = 0 with its apex at z = 10,
// and its exact section at z.
RegionRow ConeRow(double sectionRadius, int facets) {
  RegionRow row{"cone, section radius " + std::to_string(sectionRadius), {}, float(10.0 - sectionRadius), {{}}};
  std::vector<Corner> base;
  for (int k = 0; k < facets; ++k) {
    const double angle = 2 * std::numbers::pi * k / facets;
    base.push_back({float(10 * std::cos(angle)), float(10 * std::sin(angle))});
  }
  const double t = (10.0 - double(row.z)) / 10.0;
  for (int k = 0; k < facets; ++k) {
    const Corner& a = base[k];
    const Corner& b = base[(k + 1) % facets];
    AddTriangle(row.soup, {a[0], a[1], 0}, {b[0], b[1], 0}, {0, 0, 10});
    AddTriangle(row.soup, {0, 0, 0}, {b[0], b[1], 0}, {a[0], a[1], 0});
    row.exact[0].push_back({a[0] * t, a[1] * t});
  }
  return row;
}

TEST(SliceZRegions, EveryScaleKeepsItsShape) {
  std::vector<RegionRow> rows;
  for (const double side : {0.005, 0.01, 0.02, 0.1, 1.0, 10.0, 1000.0, 10000.0}) {
    const Boxes cube = BoxesAt({{0, 0}}, side);
    rows.push_back({"cube of side " + std::to_string(side), cube.soup, float(side / 2), cube.squares});
  }
  for (const double radius : {0.05, 0.2, 0.5, 2.0}) rows.push_back(ConeRow(radius, 128));
  Boxes far;
  AddBox(far.soup, {100000, -200010}, {100010, -200000}, 1000, 1010);
  far.squares.push_back({{100000, -200010}, {100010, -200010}, {100010, -200000}, {100000, -200000}});
  rows.push_back({"cube far from the origin", far.soup, 1005.0f, far.squares});
  ExpectRegions(rows);
}

TEST(SliceZRegions, PointsWhoseKeyTextsRunTogetherStayApart) {
  // Corners (12.345675, 123.456785) and (123.456715, 23.456785): truncated
  // to 1e-5 their digits read "1234567" "12345678" and "12345671" "2345678".
  const Boxes boxes = BoxesAt({{12.345675, 123.456785}, {123.456715, 23.456785}}, 2);
  ExpectRegions({{"two boxes 141 apart", boxes.soup, 0.5f, boxes.squares}});
  EXPECT_EQ(Sliced(boxes.soup, 0.5f).GetNuTops().size(), 2u);
}

// The corners of a regular polygon around the z axis, as the soup holds them.
Ring Circle(double radius, int facets) {
  Ring ring;
  for (int k = 0; k < facets; ++k) {
    const double angle = 2 * std::numbers::pi * k / facets;
    ring.push_back({float(radius * std::cos(angle)), float(radius * std::sin(angle))});
  }
  return ring;
}

// A torus around the z axis (ring radius R, tube radius r, wound outward)
// whose tube has rings of corners at its lowest point, at z = bottom, and at
// its highest, at bottom + 2r (nv a multiple of 2).
Soup Torus(double R, double r, int nu, int nv, double bottom) {
  const auto corner = [&](int i, int j) -> std::array<double, 3> {
    const double theta = 2 * std::numbers::pi * i / nu;
    const double phi = 2 * std::numbers::pi * j / nv - std::numbers::pi / 2;
    const double d = R + r * std::cos(phi);
    return {d * std::cos(theta), d * std::sin(theta), bottom + r + r * std::sin(phi)};
  };
  Soup soup;
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      AddTriangle(soup, corner(i, j), corner(i + 1, j), corner(i + 1, j + 1));
      AddTriangle(soup, corner(i, j), corner(i + 1, j + 1), corner(i, j + 1));
    }
  }
  return soup;
}

// The fan of a ring at z, facing up or down.
void AddDisk(Soup& soup, const Ring& ring, double z, bool up) {
  const size_t n = ring.size();
  for (size_t k = 0; k < n; ++k) {
    const Corner& a = ring[k];
    const Corner& b = ring[(k + 1) % n];
    if (up) AddTriangle(soup, {0, 0, z}, {a[0], a[1], z}, {b[0], b[1], z});
    if (!up) AddTriangle(soup, {0, 0, z}, {b[0], b[1], z}, {a[0], a[1], z});
  }
}

// A cylinder of radius `lower` from z0 to z0 + h on which one of radius
// `upper` stands up to z0 + 2h, the shoulder between them facing up (lower
// wider) or down; closed and wound outward.
Soup SteppedCylinder(double lower, double upper, double z0, double h, int facets) {
  const Ring below = Circle(lower, facets), above = Circle(upper, facets);
  Soup soup;
  AddWalls(soup, below, true, z0, z0 + h);
  AddWalls(soup, above, true, z0 + h, z0 + 2 * h);
  AddDisk(soup, below, z0, false);
  AddDisk(soup, above, z0 + 2 * h, true);
  const double z = z0 + h;
  const bool up = lower > upper;
  for (int k = 0; k < facets; ++k) {
    const Corner &a = below[k], &b = below[(k + 1) % facets], &c = above[(k + 1) % facets], &d = above[k];
    if (up) {
      AddTriangle(soup, {a[0], a[1], z}, {b[0], b[1], z}, {c[0], c[1], z});
      AddTriangle(soup, {a[0], a[1], z}, {c[0], c[1], z}, {d[0], d[1], z});
    } else {
      AddTriangle(soup, {a[0], a[1], z}, {c[0], c[1], z}, {b[0], b[1], z});
      AddTriangle(soup, {a[0], a[1], z}, {d[0], d[1], z}, {c[0], c[1], z});
    }
  }
  return soup;
}

Soup Joined(Soup a, const Soup& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SliceZRegions, ALayerAtAHorizontalRingIsTheRegionJustAboveIt) {
  // Where the surface only touches the plane along a ring of edges (the
  // lowest and highest rings of a torus) the layer is empty: just above the
  // lowest ring lies an annulus that vanishes at the ring. Below z = 0 the
  // edges of triangles below the plane count as well.
  const Soup torus = Torus(20, 10, 128, 64, 1);
  const Soup oRing = Torus(12, 1.5, 96, 32, 2);
  const Ring square{{-40, -40}, {40, -40}, {40, 40}, {-40, 40}};
  Soup block;
  AddBox(block, square[0], square[2], -5, 30);
  const Soup withVoid = Joined(block, Reversed(torus));
  ExpectRegions({
      {"torus, lowest ring", torus, 1.0f, {}},
      {"torus, highest ring", torus, 21.0f, {}},
      {"torus wound inwards, lowest ring", Reversed(torus), 1.0f, {}},
      {"torus, lowest ring at z 0", Torus(20, 10, 128, 64, 0), 0.0f, {}},
      {"torus, highest ring at z 0", Torus(20, 10, 128, 64, -20), 0.0f, {}},
      {"O-ring, lowest ring", oRing, 2.0f, {}},
      {"O-ring, highest ring", oRing, 5.0f, {}},
      {"toroidal void in a block, its lowest ring", withVoid, 1.0f, {square}},
      {"toroidal void in a block, its highest ring", withVoid, 21.0f, {square}},
      {"shoulder facing up", SteppedCylinder(20, 10, 0, 10, 64), 10.0f, {Circle(10, 64)}},
      {"shoulder facing down", SteppedCylinder(10, 20, 0, 10, 64), 10.0f, {Circle(20, 64)}},
      {"stepped cylinder, bottom", SteppedCylinder(20, 10, 1, 10, 64), 1.0f, {Circle(20, 64)}},
      {"stepped cylinder, top", SteppedCylinder(20, 10, 1, 10, 64), 21.0f, {}},
      {"stepped cylinder, bottom at z 0", SteppedCylinder(20, 10, 0, 10, 64), 0.0f, {Circle(20, 64)}},
      {"stepped cylinder, top at z 0", SteppedCylinder(20, 10, -20, 10, 64), 0.0f, {Circle(10, 64)}},
  });
}

TEST(SliceZCollinear, TheTestIsOnTheAngleAtAnyScale) {
  SliceZ slice;
  const auto line = [&](double x0, double y0, double x1, double y1) {
    return slice.MakeZLine({x0, y0, 0}, {x1, y1, 0}, false);
  };
  struct Row {
    double scale;
    double sine;
    bool collinear;
  };
  for (const Row& row : {Row{1e-3, 0.0, true}, Row{1e-3, 1e-2, false}, Row{1.0, 5e-5, true}, Row{1.0, 2e-4, false},
                         Row{1e4, 5e-5, true}, Row{1e4, 2e-4, false}, Row{1.0, -5e-5, true}}) {
    SCOPED_TRACE(row.scale);
    SCOPED_TRACE(row.sine);
    const double s = row.scale;
    const auto along = line(0, 0, s, 0);
    // The other segment turned by the angle, and pointing back.
    const auto turned = line(s, 0, s + 2 * s * std::sqrt(1 - row.sine * row.sine), 2 * s * row.sine);
    EXPECT_EQ(along->IsCollinear(*turned), row.collinear);
    const auto back = line(s, 0, s - 2 * s * std::sqrt(1 - row.sine * row.sine), 2 * s * row.sine);
    EXPECT_EQ(along->IsCollinear(*back), row.collinear);
  }
}

// Walls of a circle of `facets` sides and the given radius, from z 0 to 1,
// every triangle moved on its own by up to `noise` in x and y.
Soup NoisyWall(double radius, int facets, double noise, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> shift(-noise, noise);
  Soup soup;
  for (int k = 0; k < facets; ++k) {
    const double a = 2 * std::numbers::pi * k / facets;
    const double b = 2 * std::numbers::pi * (k + 1) / facets;
    const Corner p{radius * std::cos(a), radius * std::sin(a)};
    const Corner q{radius * std::cos(b), radius * std::sin(b)};
    for (const auto& triangle :
         {std::array<std::array<double, 3>, 3>{{{p[0], p[1], 0}, {q[0], q[1], 0}, {q[0], q[1], 1}}},
          std::array<std::array<double, 3>, 3>{{{p[0], p[1], 0}, {q[0], q[1], 1}, {p[0], p[1], 1}}}}) {
      const double dx = shift(random), dy = shift(random);
      AddTriangle(soup, {triangle[0][0] + dx, triangle[0][1] + dy, triangle[0][2]},
                  {triangle[1][0] + dx, triangle[1][1] + dy, triangle[1][2]},
                  {triangle[2][0] + dx, triangle[2][1] + dy, triangle[2][2]});
    }
  }
  return soup;
}

TEST(SliceZUnwelded, AFinelyNoisyWallJoinsIntoItsPolygon) {
  constexpr int facets = 16000;
  constexpr double radius = 100.0;
  const SliceZ slice = Sliced(NoisyWall(radius, facets, 0.001, 7), 0.5f);
  ASSERT_EQ(slice.GetNuTops().size(), 1u);
  const SlicerPolygon& outline = *slice.GetNuTops()[0]->poly;
  const double area = 0.5 * facets * radius * radius * std::sin(2 * std::numbers::pi / facets);
  EXPECT_NEAR(std::fabs(SignedArea(outline)), area, 2e-4 * area);
  // The polygon lies within its sagitta (2e-6 here) of the circle.
  double farthest = 0.0;
  for (const auto& p : outline.points) farthest = std::max(farthest, std::fabs(std::hypot(p->x, p->y) - radius));
  EXPECT_LE(farthest, 0.003);
}

TEST(SliceZUnwelded, ACoarselyNoisyWallLeavesNoDegenerateContour) {
  const SliceZ slice = Sliced(NoisyWall(20.0, 4000, 0.01, 11), 0.5f);
  ASSERT_FALSE(slice.GetNuTops().empty());
  ExpectEveryContourHasThreePoints(slice);
  for (const auto& polygon : slice.polygons) EXPECT_GE(polygon->points.size(), 3u);
}

TEST(SliceZIslands, FortyThousandCubesGiveFortyThousandSquares) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int side = 100;  // 10,000 under the sanitizer, which is much slower
#else
  constexpr int side = 200;
#endif
  Soup soup;
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) AddBox(soup, {2.0 * i, 2.0 * j}, {2.0 * i + 1, 2.0 * j + 1}, 0, 1);
  }
  const SliceZ slice = Sliced(soup, 0.5f, [](SliceZ& s) {
    s.sliceShells = 0;
    s.fillOffset = 0;
    s.clipOffset = 0;
  });
  ASSERT_EQ(slice.GetNuTops().size(), size_t{side * side});
  for (const auto& top : slice.GetNuTops()) {
    ASSERT_EQ(top->poly->points.size(), 4u);
    ASSERT_NEAR(std::fabs(SignedArea(*top->poly)), 1.0, 1e-9);
    ASSERT_TRUE(top->poly->inner.empty());
  }
}

// The gap joining as the plain rules state it: every later chain in every
// pass, the smallest gap measured over every pair tested.
SlicerPolygons PlainJoin(std::vector<SlicerChain> chains) {
  float threshold = 0.05f;
  int budget = 1000;
  std::vector<bool> consumed(chains.size(), false);
  double minGap;
  do {
    minGap = std::numeric_limits<double>::max();
    for (size_t i = 0; i < chains.size(); ++i) {
      while (!consumed[i]) {
        SlicerChain& a = chains[i];
        double best = a.front()->distToSq2D(*a.back());
        size_t chosen = chains.size();
        int kind = 0;
        for (size_t j = i + 1; j < chains.size(); ++j) {
          if (consumed[j]) continue;
          const SlicerChain& b = chains[j];
          const double gaps[] = {a.back()->distToSq2D(*b.front()), a.back()->distToSq2D(*b.back()),
                                 a.front()->distToSq2D(*b.front()), a.front()->distToSq2D(*b.back())};
          for (int k = 0; k < 4; ++k) {
            minGap = std::min(minGap, gaps[k]);
            if (gaps[k] < best && gaps[k] <= threshold) {
              best = gaps[k];
              chosen = j;
              kind = k;
            }
          }
        }
        if (chosen == chains.size() || !(best < threshold)) break;
        SlicerChain& b = chains[chosen];
        if (kind == 3) {
          b.insert(b.end(), a.begin(), a.end());
          a.clear();
          consumed[i] = true;
          break;
        }
        if (kind == 2) std::reverse(a.begin(), a.end());
        if (kind == 1) std::reverse(b.begin(), b.end());
        a.insert(a.end(), b.begin(), b.end());
        b.clear();
        consumed[chosen] = true;
      }
    }
    const double grown = minGap == std::numeric_limits<double>::max()
                             ? double(threshold) + 0.1
                             : std::max(minGap + 0.01, double(threshold) + 0.1);
    threshold = float(grown);
  } while (threshold != 0.0f && budget > 0 && threshold < 25.0f && (--budget, minGap < 25.0));
  SlicerPolygons polygons;
  for (size_t i = 0; i < chains.size(); ++i) {
    if (consumed[i] || chains[i].size() <= 2) continue;
    polygons.push_back(std::make_shared<SlicerPolygon>());
    polygons.back()->points = chains[i];
  }
  return polygons;
}

TEST(SliceZGaps, TheIndexedJoiningFollowsThePlainRules) {
  // Few chains of random points on a coarse lattice (so that gaps tie), in
  // spreads from much smaller to much larger than the largest threshold.
  std::mt19937 random(2024);
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    const double spread = std::vector<double>{0.5, 2.0, 8.0, 40.0}[round % 4];
    std::uniform_int_distribution<int> chainsOf(1, 24), pointsOf(2, 5), cell(0, int(spread * 10));
    std::vector<SlicerChain> chains(chainsOf(random));
    for (auto& chain : chains) {
      const int n = pointsOf(random);
      for (int k = 0; k < n; ++k)
        chain.push_back(std::make_shared<SlicerPoint>(cell(random) / 10.0, cell(random) / 10.0, 0));
    }
    const SlicerPolygons expected = PlainJoin(chains);
    SlicerPolygons joined;
    JoinOpenChains(chains, joined);
    ASSERT_EQ(joined.size(), expected.size());
    for (size_t k = 0; k < joined.size(); ++k) ASSERT_EQ(joined[k]->points, expected[k]->points) << k;
  }
}

TEST(SliceZNesting, TheIndexedNestingFollowsThePlainRules) {
  // Random squares, diamonds and triangles, nested, overlapping and touching,
  // nested as the plain rules say: the first later polygon in area order
  // holding every point or touching it from inside.
  std::mt19937 random(77);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::uniform_int_distribution<int> at(0, 40), size(1, 30), shape(0, 2);
    SlicerPolygons polygons;
    for (int k = 0; k < 150; ++k) {
      const double x = at(random), y = at(random), s = size(random);
      std::vector<Corner> ring;
      switch (shape(random)) {
        case 0:
          ring = Square(x, y, s);
          break;
        case 1:
          ring = {{x, y - s}, {x + s, y}, {x, y + s}, {x - s, y}};
          break;
        default:
          ring = {{x, y}, {x + s, y}, {x, y + s}};
      }
      polygons.push_back(std::make_shared<SlicerPolygon>());
      for (const Corner& c : ring) polygons.back()->points.push_back(std::make_shared<SlicerPoint>(c[0], c[1], 0));
    }
    SlicerPolygons tops;
    Nest(tops, polygons);
    // polygons is now in area order; the plain rule on that order.
    const double touching = std::sqrt(static_cast<double>(kSliceFirstJoinSq));
    for (size_t i = 0; i < polygons.size(); ++i) {
      std::shared_ptr<SlicerPolygon> expected;
      for (size_t j = i + 1; j < polygons.size() && !expected; ++j) {
        if (polygons[j]->IsInside(*polygons[i], touching)) expected = polygons[j];
      }
      ASSERT_EQ(polygons[i]->parent.lock(), expected) << i;
    }
  }
}

TEST(SliceZOptions, OffsetsThatAreNotUsableDistancesFailTheSlice) {
  Soup soup;
  AddBox(soup, {0, 0}, {10, 10}, 0, 1);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (float SliceZ::*offset : {&SliceZ::shellOffset, &SliceZ::fillOffset, &SliceZ::clipOffset}) {
    for (const float value : {nan, inf, -inf, 2e13f, -2e13f}) {
      SliceZ slice;
      slice.*offset = value;
      EXPECT_THROW(slice.Compute(soup.data(), int64_t(soup.size()), 0.5f), std::domain_error) << value;
      EXPECT_TRUE(slice.GetNuTops().empty());
    }
  }
}

}  // namespace
}  // namespace flatkit::test
