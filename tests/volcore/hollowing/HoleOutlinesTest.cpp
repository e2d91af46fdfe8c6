// Tracing hole outlines into a working mesh and finishing them: outlines of
// square and round sections on a flat grid (at random spots, centred on a
// vertex or an edge, with corners on edges and vertices) and on a cylinder
// wall must run along the section polygon through mesh edges; the plug
// outline runs the other way; a walk into a border fails. Then the cleaning
// of stacked and hidden vertices, the composed direction of a dropped
// vertex, and the tube between outlines that start at different positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "HolesFixtures.h"
#include "hollowing/HolesAlgo.h"

namespace volcore {
namespace {

using holesfixtures::GeometryMesh;
using holesfixtures::SoupMesh;

// The frame of a hole along -z through (x, y) (front side of a surface
// facing +z): section axes +x and +y scaled by the radii.
MOrthoMat4f outlinesFrameDown(float x, float y, float r0, float r1) {
  MOrthoMat4f frame = MMat4fBase::s_identity;
  frame[0] = r0;
  frame[5] = r1;
  frame[10] = -1;
  frame[12] = x;
  frame[13] = y;
  frame[14] = 5;
  return frame;
}

// The raw hit of the point (x, y) on a Grid(n, size) of unit cells: its
// triangle and barycentric weights.
HolesAlgo::HitInfo outlinesGridHit(int n, float x, float y) {
  const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
  const float fx = x - i, fy = y - j;
  const int32_t cell = 2 * (j * n + i);
  if (fy <= fx) return {fx - fy, fy, 5, cell, 0};
  return {fx, fy - fx, 5, cell + 1, 0};
}

// The point of the section polygon at `position` (corner k at k), in hole XY.
MVec2f outlinesPolygonPoint(const HolesAlgo& holes, float position, float r0, float r1) {
  const size_t n = holes.workHole.section.size();
  const auto k = static_cast<size_t>(std::floor(position));
  const float f = position - static_cast<float>(k);
  const MVec2f& a = holes.workHole.section[k % n];
  const MVec2f& b = holes.workHole.section[(k + 1) % n];
  return {r0 * (a.x + f * (b.x - a.x)), r1 * (a.y + f * (b.y - a.y))};
}

double outlinesDistance(const MVec2f& a, const MVec2f& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Distance of a point to the boundary of the section polygon.
double outlinesDistanceToPolygon(const HolesAlgo& holes, const MVec2f& p, float r0, float r1) {
  double nearest = 1e30;
  const size_t n = holes.workHole.section.size();
  for (size_t k = 0; k < n; ++k) {
    const MVec2f a = outlinesPolygonPoint(holes, static_cast<float>(k), r0, r1);
    const MVec2f b = outlinesPolygonPoint(holes, static_cast<float>(k + 1), r0, r1);
    const MVec2f side = b - a;
    const double f = std::clamp(static_cast<double>((p - a).Dot(side)) / side.Dot(side), 0.0, 1.0);
    nearest = std::min(nearest, std::hypot(a.x + f * side.x - p.x, a.y + f * side.y - p.y));
  }
  return nearest;
}

// Distance of a point from the polygon's point at `position`, less the
// 0.1 % of the side by which a crossing next to a corner is taken as it.
double outlinesDistanceFromPosition(const HolesAlgo& holes, const MVec2f& p, float position, float r0, float r1) {
  const float corner = std::floor(position);
  const double side = std::max(
      outlinesDistance(outlinesPolygonPoint(holes, corner, r0, r1), outlinesPolygonPoint(holes, corner + 1, r0, r1)),
      outlinesDistance(outlinesPolygonPoint(holes, corner - 1 + holes.workHole.section.size(), r0, r1),
                       outlinesPolygonPoint(holes, corner, r0, r1)));
  return std::max(0.0, outlinesDistance(p, outlinesPolygonPoint(holes, position, r0, r1)) - 1e-3 * side);
}

// What every traced outline must be: each vertex on the section polygon at
// its position (1e-4, a corner taken 0.1 % of a side early), the first at
// position 0, every section corner a
// vertex at a whole position, positions running one way round (up for the
// hole outline, down for the plug outline), and each vertex joined to the
// next by its half-edge, whose opposite is the recorded one.
void outlinesExpectTraced(const HolesAlgo& holes, const HolesAlgo::HoleOutline& outline, float r0, float r1,
                          const std::string& what) {
  const std::vector<HolesAlgo::SliceVertex>& loop = outline.sliceVertices;
  const size_t n = holes.workHole.section.size();
  ASSERT_GE(loop.size(), n) << what;
  EXPECT_EQ(loop.front().position, 0) << what;
  std::vector<bool> cornerSeen(n, false);
  for (size_t i = 0; i < loop.size(); ++i) {
    const HolesAlgo::SliceVertex& v = loop[i];
    const HolesAlgo::SliceVertex& next = loop[(i + 1) % loop.size()];
    const MVec3f local = holes.workHole.inverse.Apply(holes.vertices[v.vertex]);
    EXPECT_LE(outlinesDistanceToPolygon(holes, {local.x, local.y}, r0, r1), 1e-4) << what << ": vertex " << i;
    EXPECT_LE(outlinesDistanceFromPosition(holes, {local.x, local.y}, v.position, r0, r1), 1e-4)
        << what << ": vertex " << i << " at " << v.position;
    EXPECT_FLOAT_EQ(local.z, v.height) << what;
    if (v.position == std::floor(v.position)) cornerSeen[static_cast<size_t>(v.position)] = true;
    if (i > 0 && i + 1 < loop.size()) {
      EXPECT_EQ(next.position > v.position, outline.isOuter) << what << ": vertex " << i;
    }
    EXPECT_EQ(v.direction, outline.isOuter ? 1 : -1) << what << ": vertex " << i;
    ASSERT_GE(v.halfEdge, 0) << what;
    EXPECT_EQ(holes.triangles[v.halfEdge], v.vertex) << what << ": vertex " << i;
    EXPECT_EQ(holes.triangles[HolesAlgo::Next(v.halfEdge)], next.vertex) << what << ": vertex " << i;
    EXPECT_EQ(holes.Opposite(v.halfEdge), v.oppositeHalfEdge) << what;
    EXPECT_EQ(holes.triangles[v.oppositeHalfEdge], next.vertex) << what;
  }
  for (size_t k = 0; k < n; ++k) EXPECT_TRUE(cornerSeen[k]) << what << ": corner " << k;
}

struct OutlinesGridCase {
  std::string name;
  HoleType type;
  int32_t segments;
  float x, y, r0, r1;
};

TEST(HoleOutlines, OutlinesOnAGridRunAlongTheSectionThroughMeshEdges) {
  std::vector<OutlinesGridCase> cases = {
      {"square", HoleType::Square, 0, 4.3f, 5.7f, 2, 2},
      {"square of unequal sides", HoleType::Square, 0, 5.1f, 4.6f, 2.5f, 1.5f},
      {"8-gon", HoleType::Round, 8, 5.21f, 4.87f, 2.5f, 2.5f},
      {"16-gon", HoleType::Round, 16, 4.77f, 5.31f, 2.2f, 2.2f},
      {"32-gon centred on a vertex", HoleType::Round, 32, 5, 5, 2, 2},
      {"32-gon centred on an edge", HoleType::Round, 32, 5.5f, 5, 2, 2},
      {"32-gon with its first corner on an edge", HoleType::Round, 32, 4.2f, 5.3f, 1.8f, 1.8f},
      {"square with its corners on edges", HoleType::Square, 0, 5, 5.5f, 1.5f, 1.5f},
      {"square with its corners on vertices", HoleType::Square, 0, 5, 5, 2, 2},
  };
  std::mt19937 random(21);
  std::uniform_real_distribution<float> spot(3.6f, 6.4f), radius(1.5f, 3);
  for (int k = 0; k < 8; ++k) {
    const int32_t segments = 8 + 4 * k;
    cases.push_back({"random " + std::to_string(segments) + "-gon", HoleType::Round, segments, spot(random),
                     spot(random), radius(random), radius(random)});
  }
  for (const OutlinesGridCase& c : cases) {
    for (const bool withPlug : {false, true}) {
      const std::string what = c.name + (withPlug ? " with its plug outline" : "");
      SoupMesh grid = holesfixtures::Grid(10, 10);
      HolesAlgo holes;
      holesfixtures::LoadForEdits(holes, grid);
      MMesh plug;
      holes.plug = withPlug ? &plug : nullptr;
      holes.workHole.Initialize(outlinesFrameDown(c.x, c.y, c.r0, c.r1), c.type, c.segments);
      HolesAlgo::HoleCap cap;
      ASSERT_TRUE(holes.Slice(cap, outlinesGridHit(10, c.x, c.y), c.r0, c.r1, true)) << what;
      holesfixtures::ExpectOppositesMatchTriangles(holes);
      outlinesExpectTraced(holes, cap.outline, c.r0, c.r1, what);
      if (withPlug) outlinesExpectTraced(holes, cap.plugOutline, c.r0 - 0.5f, c.r1 - 0.5f, what + " (plug)");
      holes.plug = nullptr;
    }
  }
}

TEST(HoleOutlines, AWalkIntoABorderFails) {
  const struct {
    const char* name;
    float x, y, r;
  } cases[] = {{"larger than the grid", 5, 5, 7}, {"past the left border", 1, 5, 2}, {"past a corner", 8.5f, 8.5f, 2}};
  for (const auto& c : cases) {
    SoupMesh grid = holesfixtures::Grid(10, 10);
    HolesAlgo holes;
    holesfixtures::LoadForEdits(holes, grid);
    holes.workHole.Initialize(outlinesFrameDown(c.x, c.y, c.r, c.r), HoleType::Round, 32);
    HolesAlgo::HoleOutline outline;
    EXPECT_FALSE(holes.Slice(outline, outlinesGridHit(10, c.x, c.y), c.r, c.r, true, true)) << c.name;
  }
}

// An open tube around the z axis, radius 10, from z = -10 to 10, facing out.
SoupMesh outlinesTube(int sectors, int rows) {
  SoupMesh tube;
  for (int j = 0; j <= rows; ++j) {
    for (int s = 0; s < sectors; ++s) {
      const double angle = 2 * std::numbers::pi * s / sectors;
      tube.AddVertex(static_cast<float>(10 * std::cos(angle)), static_cast<float>(10 * std::sin(angle)),
                     -10 + 20.0f * j / rows);
    }
  }
  for (int j = 0; j < rows; ++j) {
    for (int s = 0; s < sectors; ++s) {
      const int32_t a = j * sectors + s, b = j * sectors + (s + 1) % sectors;
      tube.AddTriangle(a, b, b + sectors);
      tube.AddTriangle(a, b + sectors, a + sectors);
    }
  }
  return tube;
}

TEST(HoleOutlines, OutlinesOnACylinderWallFollowTheSectionAtEveryHeight) {
  for (const HoleType type : {HoleType::Square, HoleType::Round}) {
    GeometryMesh tube(outlinesTube(48, 6));
    HolesAlgo holes;
    holes.Initialize(MMat4fBase::s_identity, &tube.view, nullptr);
    // Across the tube along -x, the second section axis along z.
    MOrthoMat4f frame = MMat4fBase::s_identity;
    frame[0] = 0, frame[1] = 2.5f, frame[2] = 0;
    frame[4] = 0, frame[5] = 0, frame[6] = 2.5f;
    frame[8] = -1, frame[9] = 0, frame[10] = 0;
    frame[12] = 30, frame[13] = 0.37f, frame[14] = 0.71f;
    holes.BeginHole();
    holes.workHole.Initialize(frame, type, 24);
    ASSERT_TRUE(holes.RaycastWorkingHole());
    for (const bool front : {true, false}) {
      HolesAlgo::HitInfo hit = front ? holes.frontHit : holes.backHit;
      ASSERT_TRUE(holes.DispatchHit(hit));
      HolesAlgo::HoleOutline outline;
      ASSERT_TRUE(holes.Slice(outline, hit, 2.5f, 2.5f, front, true)) << "front " << front;
      holesfixtures::ExpectOppositesMatchTriangles(holes);
      float lowest = 1e9f, highest = -1e9f;
      for (const HolesAlgo::SliceVertex& v : outline.sliceVertices) {
        const MVec3f local = holes.workHole.inverse.Apply(holes.vertices[v.vertex]);
        EXPECT_LE(outlinesDistanceToPolygon(holes, {local.x, local.y}, 2.5f, 2.5f), 1e-4);
        EXPECT_LE(outlinesDistanceFromPosition(holes, {local.x, local.y}, v.position, 2.5f, 2.5f), 1e-4);
        // On the wall: at distance 10 from the tube's axis, within the sag of
        // its 48 flat sides.
        const MVec3f& p = holes.vertices[v.vertex];
        EXPECT_NEAR(std::hypot(p.x, p.y), 10, 0.03);
        lowest = std::min(lowest, v.height);
        highest = std::max(highest, v.height);
        // The front outline runs up the positions, the back one down.
        EXPECT_EQ(v.direction, front ? 1 : -1);
      }
      // The wall curves away from the section plane.
      EXPECT_GT(highest - lowest, 0.2f);
    }
  }
}

// --- Cleaning and joining outlines, on plug outlines (their triangles go
// into the plug, unlinked, so that no mesh is needed). ---

HolesAlgo::HoleOutline outlinesPlugLoop(const std::vector<float>& positions, const std::vector<float>& heights,
                                        const std::vector<int32_t>& directions, bool front) {
  HolesAlgo::HoleOutline outline;
  outline.isFront = front;
  outline.isOuter = false;
  for (size_t i = 0; i < positions.size(); ++i) {
    outline.sliceVertices.push_back({static_cast<int32_t>(100 + i), positions[i], heights[i], static_cast<int32_t>(i),
                                     static_cast<int32_t>(1000 + i), directions[i]});
  }
  return outline;
}

TEST(HoleOutlines, CleaningDropsStackedAndHiddenVerticesWithAPatchEach) {
  const struct {
    const char* name;
    bool front;
    std::vector<float> positions, heights;
    std::vector<int32_t> directions;
    bool result;
    std::vector<int32_t> kept;  // vertex numbers left, in order
  } cases[] = {
      {"a clean outline stays as it is", true, {0, 1, 2, 3}, {0, 0, 0, 0}, {1, 1, 1, 1}, true, {100, 101, 102, 103}},
      {"a clean outline of mixed senses fails", true, {0, 1, 2}, {0, 0, 0}, {1, 1, 0}, false, {100, 101, 102}},
      {"a step along the axis keeps the higher vertex on the front",
       true,
       {0, 1, 1, 2, 3},
       {0, 0, 5, 0, 0},
       {1, 0, 1, 1, 1},
       true,
       {100, 102, 103, 104}},
      {"and the lower one on the back",
       false,
       {0, 3, 2, 2, 1},
       {0, 0, 0, -5, 0},
       {-1, -1, 0, -1, -1},
       true,
       {100, 101, 103, 104}},
      {"a fold back hidden below a front side",
       true,
       {0, 1, 2, 1.5f, 3},
       {0, 0, 0, -1, 0},
       {1, 1, -1, 1, 1},
       true,
       {100, 101, 102, 104}},
      {"the first vertex dropped, its patch made with the last",
       true,
       {0, 0, 1, 2, 3},
       {-5, 0, 0, 0, 0},
       {0, 1, 1, 1, 1},
       true,
       {101, 102, 103, 104}},
      // A crossing next to the first corner, snapped onto it: a side from
      // position 0 to position 0 passes over no position (read through the
      // wrap at 0 it would hide all the others).
      {"a crossing snapped onto the first corner of a back outline hides nothing",
       false,
       {0, 0, 3.5f, 3, 2, 1},
       {0, 0.001f, 0.5f, 0.5f, 0.5f, 0.5f},
       {-1, -1, -1, -1, -1, -1},
       true,
       {100, 102, 103, 104, 105}},
      {"nor of a front outline",
       true,
       {0, 0, 1, 2, 3},
       {0, -0.001f, -0.5f, -0.5f, -0.5f},
       {1, 1, 1, 1, 1},
       true,
       {100, 102, 103, 104}},
  };
  for (const auto& c : cases) {
    HolesAlgo holes;
    holes.workHole.section.assign(4, MVec2f{});
    MMesh plug;
    holes.plug = &plug;
    HolesAlgo::HoleOutline outline = outlinesPlugLoop(c.positions, c.heights, c.directions, c.front);
    EXPECT_EQ(holes.CleanHoleOutline(outline), c.result) << c.name;
    std::vector<int32_t> kept;
    for (const HolesAlgo::SliceVertex& v : outline.sliceVertices) kept.push_back(v.vertex);
    EXPECT_EQ(kept, c.kept) << c.name;
    EXPECT_EQ(plug.triangles.size(), c.positions.size() - kept.size()) << c.name;
    // Each patch is (before, dropped, after) of the loop as it then was.
    for (const MIndexedTriangle& patch : plug.triangles) {
      EXPECT_TRUE(std::find(kept.begin(), kept.end(), patch[1]) == kept.end()) << c.name;
    }
    holes.plug = nullptr;
  }
}

TEST(HoleOutlines, TheComposedDirectionOfADroppedVertex) {
  using V = HolesAlgo::SliceVertex;
  const auto at = [](float position, int32_t direction) { return V{0, position, 0, 0, 0, direction}; };
  const struct {
    V previous, current, next;
    int32_t expected;
  } cases[] = {
      {at(1, 1), at(2, 1), at(1, 1), 0},     // back where it came from
      {at(1, 1), at(2, 1), at(3, 1), 1},     // one sense throughout
      {at(1, 0), at(2, -1), at(3, 1), -1},   // after a step along the axis, the current sense
      {at(1, 1), at(2, 0), at(3, 1), 1},     // a step along the axis takes the previous sense
      {at(2, 1), at(1, -1), at(0, 1), 1},    // down below the previous, not up past the current
      {at(2, 1), at(1, -1), at(3, 1), 1},    // down, then up past both: the next decides
      {at(1, 1), at(2, -1), at(3, 1), -1},   // down from above the previous, then up past it
      {at(0, -1), at(1, 1), at(2, -1), -1},  // up past the previous, not down past the current
      {at(0, -1), at(2, 1), at(1, -1), 1},   // up, then down but not past the previous
      {at(2, -1), at(1, 1), at(0, -1), 1},   // up while below the previous, then down past the current
  };
  for (const auto& c : cases) {
    EXPECT_EQ(V::GetComposedDirection(c.previous, c.current, c.next), c.expected)
        << c.previous.position << " " << c.current.position << " " << c.next.position;
  }
}

TEST(HoleOutlines, TheTubeJoinsOutlinesThatStartAtDifferentPositions) {
  const struct {
    const char* name;
    std::vector<float> first, second;
  } cases[] = {
      {"both from 0", {0, 1, 2, 3}, {0, 3, 2, 1}},
      {"the first from 0.5", {0.5f, 1.5f, 2.5f, 3.5f}, {0, 3, 2, 1}},
      {"the second from 1.2, with more vertices", {0, 1, 2, 3}, {1.2f, 3.9f, 3.1f, 2.6f, 2.2f, 1.7f}},
      {"lowest vertices in the middle", {2.5f, 3.5f, 0.2f, 1.5f}, {1, 0.4f, 3.6f, 2.4f, 1.9f}},
  };
  for (const auto& c : cases) {
    HolesAlgo holes;
    holes.workHole.section.assign(4, MVec2f{});
    MMesh plug;
    holes.plug = &plug;
    HolesAlgo::HoleOutline first =
        outlinesPlugLoop(c.first, std::vector<float>(c.first.size(), 0), std::vector<int32_t>(c.first.size(), 1), true);
    HolesAlgo::HoleOutline second = outlinesPlugLoop(c.second, std::vector<float>(c.second.size(), 1),
                                                     std::vector<int32_t>(c.second.size(), -1), false);
    for (auto& v : second.sliceVertices) v.vertex += 50;
    ASSERT_TRUE(holes.ConnectHoleOutlines(first, second)) << c.name;
    ASSERT_EQ(plug.triangles.size(), c.first.size() + c.second.size()) << c.name;
    // A closed band: every edge inside it is used once each way, the edges
    // of the two outlines once.
    std::map<std::pair<int32_t, int32_t>, int> directed;
    for (const MIndexedTriangle& t : plug.triangles) {
      for (int k = 0; k < 3; ++k) ++directed[{t[k], t[(k + 1) % 3]}];
    }
    int outlineEdges = 0;
    for (const auto& [edge, count] : directed) {
      EXPECT_EQ(count, 1) << c.name;
      if (directed.count({edge.second, edge.first}) == 0) ++outlineEdges;
    }
    EXPECT_EQ(outlineEdges, static_cast<int>(c.first.size() + c.second.size())) << c.name;
    holes.plug = nullptr;
  }
}

TEST(HoleOutlines, OutlinesOfMismatchedSensesAreNotJoined) {
  HolesAlgo holes;
  holes.workHole.section.assign(4, MVec2f{});
  MMesh plug;
  holes.plug = &plug;
  HolesAlgo::HoleOutline up = outlinesPlugLoop({0, 1, 2, 3}, {0, 0, 0, 0}, {1, 1, 1, 1}, true);
  HolesAlgo::HoleOutline alsoUp = outlinesPlugLoop({0, 1, 2, 3}, {1, 1, 1, 1}, {1, 1, 1, 1}, false);
  HolesAlgo::HoleOutline empty;
  EXPECT_FALSE(holes.ConnectHoleOutlines(up, alsoUp));
  EXPECT_FALSE(holes.ConnectHoleOutlines(alsoUp, up));
  EXPECT_FALSE(holes.ConnectHoleOutlines(up, empty));
  EXPECT_TRUE(plug.triangles.empty());
  holes.plug = nullptr;
}

}  // namespace
}  // namespace volcore
