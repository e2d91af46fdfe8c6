/*
 * Tests the overhang stage of SupportPointsAlgo. It classes faces by the angle of their normal,
 * joins overhang faces into edge-connected groups above a minimum area, and promotes sloped faces
 * around minima or through vertex masks. It then merges groups whose bounding boxes meet and turns
 * group ids into 16-bit polygroup labels. Each engine test builds a mesh with the support_test
 * helpers, calls InitializeOn before ComputeOverhangGroups, and reads faceFlags, faceGroups,
 * groupCount and the minima lists. OracleGroups and OracleMerge recompute the expected components
 * by brute force, so the engine is checked against an independent result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "SupportTestMeshes.h"
#include "parallel/ParallelThreadCount.h"
#include "supports/SupportPointsAlgo.h"

namespace volcore {
namespace {

using support_test::AddLooseTriangle;
using support_test::AddVertex;
using support_test::DownwardCone;
using support_test::HeightFieldUnderside;
using support_test::InitializeOn;
using Algo = SupportPointsAlgo;

// Masks the three class flags so that assertions ignore the other bits kept in faceFlags, such as
// GroupedMark, VisitMark and PromotedFace.
constexpr uint8_t kClassBits = Algo::OverhangFace | Algo::SlopedFace | Algo::ClearFace;

// One triangle whose normal lies `degrees` away from straight down, tilted
// towards +x: its normal is (sin a, 0, -cos a).
MMesh TiltedTriangle(double degrees) {
  // Converts degrees to radians for std::cos and std::sin.
  const double a = degrees * std::numbers::pi / 180;
  MMesh mesh;
  // With edges (0, 1, 0) and (cos a, 0, sin a) from the first corner, the cross product is (sin a,
  // 0, -cos a). For a = 0 that is (0, 0, -1), straight down, and the triangle's area is always
  // 0.5.
  AddLooseTriangle(mesh, {0, 0, 0}, {0, 1, 0}, {static_cast<float>(std::cos(a)), 0, static_cast<float>(std::sin(a))});
  return mesh;
}

TEST(OverhangClassification, FacesAreClassedByTheAngleOfTheirNormalFromStraightDown) {
  struct Case {
    const char* name;
    MMesh mesh;
    uint8_t expected;
  };
  MMesh exactly45;  // normal (1, 0, -1) / sqrt(2), exactly representable
  AddLooseTriangle(exactly45, {0, 0, 0}, {0, 1, 0}, {1, 0, 1});
  // Collinear corners give a zero cross product, so there is no normal to measure; the expected
  // class for this case is ClearFace.
  MMesh degenerate;
  AddLooseTriangle(degenerate, {0, 0, 0}, {1, 1, 1}, {2, 2, 2});
  MMesh collapsed;
  AddLooseTriangle(collapsed, {3, 3, 3}, {3, 3, 3}, {3, 3, 3});
  // The expected classes put the overhang limit at 45 degrees inclusive, keep 60 and 88.9 sloped,
  // and make 89.5, vertical and upward faces clear.
  const Case cases[] = {
      {"0 degrees", TiltedTriangle(0), Algo::OverhangFace},
      {"exactly 45 degrees", exactly45, Algo::OverhangFace},
      {"60 degrees", TiltedTriangle(60), Algo::SlopedFace},
      {"88.9 degrees", TiltedTriangle(88.9), Algo::SlopedFace},
      {"89.5 degrees", TiltedTriangle(89.5), Algo::ClearFace},
      {"vertical", TiltedTriangle(90), Algo::ClearFace},
      {"facing up", TiltedTriangle(180), Algo::ClearFace},
      {"collinear corners", degenerate, Algo::ClearFace},
      {"one point", collapsed, Algo::ClearFace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Algo engine;
    InitializeOn(engine, c.mesh);
    // With a zero minimum area, a lone triangle of area 0.5 still forms a group, so the group id
    // can be checked.
    engine.minGroupArea = 0;
    ASSERT_TRUE(engine.ComputeOverhangGroups());
    // Each mesh here has exactly one triangle, so exactly one flag entry is expected.
    ASSERT_EQ(engine.faceFlags.size(), 1u);
    EXPECT_EQ(engine.faceFlags[0] & kClassBits, c.expected);
    // Only overhang faces get group 1 and the GroupedMark bit. Sloped faces are not checked for a
    // group here.
    if (c.expected == Algo::OverhangFace) {
      EXPECT_EQ(engine.faceGroups[0], 1);
      EXPECT_NE(engine.faceFlags[0] & Algo::GroupedMark, 0);
    }
    // Clear faces must stay ungrouped, with id 0.
    if (c.expected == Algo::ClearFace) EXPECT_EQ(engine.faceGroups[0], 0);
    // VisitMark is a scratch bit of the computation and must be cleared again on every face
    // afterwards.
    EXPECT_EQ(engine.faceFlags[0] & Algo::VisitMark, 0);
  }
}

// Flat downward triangles of area 2 around shared corners.
TEST(OverhangGroups, RegionsJoinAcrossEdgesButNotAcrossASingleVertex) {
  struct Case {
    const char* name;
    std::vector<MIndexedTriangle> triangles;
    std::vector<int32_t> expectedGroups;
    bool nonManifold;
  };
  // All four triangles used below face down with area 2. Vertex 6 sits below vertex 3, so a
  // triangle on it gives edge 1-2 a third face and makes the mesh non-manifold.
  MMesh base;
  for (const MVec3f& p : {MVec3f{0, 0, 0}, MVec3f{0, 2, 0}, MVec3f{2, 0, 0}, MVec3f{2, 2, 0}, MVec3f{0, -2, 0},
                          MVec3f{-2, 0, 0}, MVec3f{2, 2, -1}}) {
    AddVertex(base, p);
  }
  // Triangle a shares only vertex 0 with {0, 4, 5}, and the edge 1-2 with {2, 1, 3} and {2, 1, 6}.
  const MIndexedTriangle a{{0, 1, 2}};
  const Case cases[] = {
      {"vertex only", {a, {{0, 4, 5}}}, {1, 2}, false},
      {"manifold edge", {a, {{2, 1, 3}}}, {1, 1}, false},
      {"non-manifold edge", {a, {{2, 1, 3}}, {{2, 1, 6}}}, {1, 1, 1}, true},
      {"vertex only, then an edge", {a, {{0, 4, 5}}, {{2, 1, 3}}}, {1, 2, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MMesh mesh = base;
    mesh.triangles = c.triangles;
    Algo engine;
    InitializeOn(engine, mesh);
    // This checks the test's precondition: the topology built by InitializeOn must see a
    // non-manifold edge only in the third case.
    ASSERT_EQ(engine.topology.nonManifoldCount > 0, c.nonManifold);
    // The default minimum group area keeps these groups of area 2, as the expected ids show.
    engine.ComputeOverhangGroups();
    // Every face must be an overhang face, so the grouping alone decides the expected ids.
    for (uint8_t flags : engine.faceFlags) ASSERT_EQ(flags & kClassBits, Algo::OverhangFace);
    // In the last case, the third triangle joins group 1 through the edge even though the second
    // triangle had already opened group 2 by then. Ids follow components, not the order in which
    // faces are met.
    EXPECT_EQ(engine.faceGroups, c.expectedGroups);
    // groupCount equals the highest id handed out.
    EXPECT_EQ(engine.groupCount, *std::max_element(c.expectedGroups.begin(), c.expectedGroups.end()));
  }
}

// A square of two right triangles with legs 1 and `side` (area `side`,
// exactly in float), then a separate larger square.
TEST(OverhangGroups, AGroupBelowTheAreaIsDroppedAndItsIdReused) {
  // Each square is two triangles of area side / 2, so the first pass has area exactly 1 and the
  // second the next float below 1. The expected results show the area limit keeps exactly 1 and
  // drops anything smaller.
  for (const float side : {1.0f, std::nextafter(1.0f, 0.0f)}) {
    SCOPED_TRACE(side);
    MMesh mesh;
    const int32_t p0 = AddVertex(mesh, {0, 0, 0});
    const int32_t p1 = AddVertex(mesh, {0, side, 0});
    const int32_t p2 = AddVertex(mesh, {1, 0, 0});
    const int32_t p3 = AddVertex(mesh, {1, side, 0});
    mesh.triangles.push_back({{p0, p1, p2}});
    mesh.triangles.push_back({{p2, p1, p3}});
    // A separate triangle of area 4.5, always kept.
    AddLooseTriangle(mesh, {5, 0, 0}, {5, 3, 0}, {8, 0, 0});
    Algo engine;
    InitializeOn(engine, mesh);
    engine.ComputeOverhangGroups();
    // When the small square is dropped, its faces return to 0 and the larger triangle takes id 1
    // instead of 2.
    const bool kept = side == 1.0f;
    EXPECT_EQ(engine.groupCount, kept ? 2 : 1);
    EXPECT_EQ(engine.faceGroups, (kept ? std::vector<int32_t>{1, 1, 2} : std::vector<int32_t>{0, 0, 1}));
    for (int t = 0; t < 3; ++t) {
      // GroupedMark must be set exactly on the faces that end with a nonzero group.
      EXPECT_EQ((engine.faceFlags[t] & Algo::GroupedMark) != 0, engine.faceGroups[t] != 0) << "triangle " << t;
    }
  }
}

// Scans every triangle and reports whether vertex v is a corner of any face with a nonzero group.
bool IsVertexOfGroupedFace(const Algo& engine, int32_t v) {
  for (int32_t t = 0; t < engine.mesh.triangleCount; ++t) {
    const MIndexedTriangle& triangle = engine.mesh.triangles[t];
    if (engine.faceGroups[t] != 0 && (triangle[0] == v || triangle[1] == v || triangle[2] == v)) return true;
  }
  return false;
}

// The cone's faces are 63.4 degrees from straight down: sloped.
TEST(OverhangMinima, ATipOfSlopedFacesIsAMinimumAndItsGroupHoldsIt) {
  const MVec3f tip{3, -2, 7};
  const MMesh cone = DownwardCone(tip, 48, 30, 0.1f, 2.0f);
  // A copy of the cone with one flat, downward-facing triangle added at the tip, vertex 0. Its
  // edges (-5, 5, 0) and (5, 5, 0) give a normal z of -50.
  MMesh besideOverhang = cone;
  AddVertex(besideOverhang, tip + MVec3f{5, 5, 0});
  AddVertex(besideOverhang, tip + MVec3f{-5, 5, 0});
  const auto last = static_cast<int32_t>(besideOverhang.vertices.size()) - 1;
  besideOverhang.triangles.push_back({{0, last, last - 1}});  // flat, facing down, at the tip

  Algo engine;
  InitializeOn(engine, cone);
  engine.ComputeOverhangGroups();
  // The plain cone has no overhang faces, so any group can only come from promotion.
  for (uint8_t flags : engine.faceFlags) ASSERT_EQ(flags & kClassBits, Algo::SlopedFace);
  // The tip is vertex 0 of DownwardCone and the only minimum found.
  EXPECT_EQ(engine.minimaVertices, std::vector<int32_t>{0});
  ASSERT_EQ(engine.minimaPositions.size(), 1u);
  EXPECT_EQ(engine.minimaPositions[0], tip);
  // The sloped faces around the minimum are promoted into one group that
  // holds the tip, so that the spreading starts from it.
  EXPECT_EQ(engine.groupCount, 1);
  EXPECT_TRUE(IsVertexOfGroupedFace(engine, 0));
  for (int32_t t = 0; t < engine.mesh.triangleCount; ++t) {
    // Since every face is sloped, the grouped faces must be exactly the promoted ones, and no
    // others.
    EXPECT_EQ(engine.faceGroups[t] != 0, (engine.faceFlags[t] & Algo::PromotedFace) != 0) << "triangle " << t;
    EXPECT_EQ(engine.faceFlags[t] & Algo::VisitMark, 0);
  }

  // The overhang face touching the tip keeps it from being a minimum, so no sloped face is
  // promoted.
  Algo blocked;
  InitializeOn(blocked, besideOverhang);
  blocked.ComputeOverhangGroups();
  EXPECT_TRUE(blocked.minimaVertices.empty());
  EXPECT_EQ(blocked.groupCount, 1);  // the overhang face alone
  // The added overhang face is the last triangle.
  EXPECT_EQ(blocked.faceGroups.back(), 1);
  for (uint8_t flags : blocked.faceFlags) EXPECT_EQ(flags & Algo::PromotedFace, 0);
}

// A fine cone (rings 0.08 apart in height) with a flat overhang face hung on
// an edge of one ring: inside the near band (0.1 above the tip) it blocks the
// tip; higher up, inside the far band (1.0), it is only listed.
TEST(OverhangMinima, AnOverhangFaceBlocksOnlyInsideTheNearBand) {
  struct Case {
    int ring;
    bool minimum;
  };
  // An overhang face on ring 1 blocks the tip. Faces on rings 3 and 20 leave it a minimum.
  for (const Case& c : {Case{1, false}, Case{3, true}, Case{20, true}}) {
    SCOPED_TRACE(testing::Message() << "overhang face on ring " << c.ring);
    constexpr int kSegments = 32;
    MMesh cone = DownwardCone({0, 0, 0}, kSegments, 25, 0.04f, 2.0f);
    // The tip is vertex 0 and each ring adds kSegments vertices, so ring r starts at 1 + (r - 1) *
    // kSegments. For ring 3 that is 65.
    const int32_t a = 1 + (c.ring - 1) * kSegments;
    const int32_t b = a + 1;
    const MVec3f outward = (cone.vertices[a] + cone.vertices[b]) * 0.5f;
    // Pushes the edge's midpoint 40 times further out in x and y but keeps its height, so the new
    // face is flat.
    const int32_t far = AddVertex(cone, {outward.x * 40, outward.y * 40, outward.z});
    const MVec3f normal = (cone.vertices[b] - cone.vertices[a]).Cross(cone.vertices[far] - cone.vertices[a]);
    // The winding is chosen so that the normal's z is negative. The face then faces down whichever
    // way the ring runs the edge.
    cone.triangles.push_back(normal.z < 0 ? MIndexedTriangle{{a, b, far}} : MIndexedTriangle{{b, a, far}});
    Algo engine;
    InitializeOn(engine, cone);
    engine.ComputeOverhangGroups();
    // The added face must really class as an overhang, or the case would test nothing.
    ASSERT_EQ(engine.faceFlags.back() & kClassBits, Algo::OverhangFace);
    EXPECT_EQ(engine.minimaVertices, c.minimum ? std::vector<int32_t>{0} : std::vector<int32_t>{});
    // Whether the tip lies in a group follows whether it is a minimum.
    EXPECT_EQ(IsVertexOfGroupedFace(engine, 0), c.minimum);
  }
}

// Marks on the tip and its first ring promote sloped faces: in mode 1 the
// faces whose three marks share a bit (only the fan at the tip), in any other
// mode the faces with a marked vertex (the fan and the next band).
TEST(OverhangGroups, VertexMarksPromoteSlopedFaces) {
  struct Case {
    int32_t mode;
    uint8_t tipMark, ringMark;
    bool fanPromoted, bandPromoted;
  };
  constexpr int kSegments = 16;
  // The first kSegments triangles form the fan at the tip. The next 2 * kSegments form the band
  // between rings 1 and 2, whose vertices the test leaves unmarked.
  MMesh cone = DownwardCone({0, 0, 0}, kSegments, 4, 0.5f, 2.0f);
  // An overhang face at the tip keeps it from being a minimum.
  const int32_t left = AddVertex(cone, {-5, 5, 0});
  const int32_t right = AddVertex(cone, {5, 5, 0});
  cone.triangles.push_back({{0, left, right}});
  // In mode 1, marks 3 and 1 share bit 1, so the fan is promoted, while 2 and 1 share no bit. The
  // band always has unmarked ring-2 corners, so its marks share nothing. In modes 0 and 7, any
  // nonzero mark on a corner promotes the face.
  for (const Case& c : {Case{1, 3, 1, true, false}, Case{1, 2, 1, false, false}, Case{0, 2, 1, true, true},
                        Case{0, 0, 0, false, false}, Case{7, 0, 4, true, true}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " marks " << int(c.tipMark) << ", " << int(c.ringMark));
    Algo engine;
    InitializeOn(engine, cone);
    engine.vertexMaskMode = c.mode;
    // The mask holds one mark per mesh vertex; the extra overhang vertices stay 0.
    engine.vertexMask.assign(cone.vertices.size(), 0);
    engine.vertexMask[0] = c.tipMark;
    for (int s = 1; s <= kSegments; ++s) engine.vertexMask[s] = c.ringMark;
    engine.ComputeOverhangGroups();
    // The blocking face must leave no minima, so every promotion seen comes from the marks.
    ASSERT_TRUE(engine.minimaVertices.empty());
    ASSERT_EQ(engine.faceFlags.back() & kClassBits, Algo::OverhangFace);
    // The last triangle is the overhang face and is left out.
    for (int32_t t = 0; t < engine.mesh.triangleCount - 1; ++t) {
      const bool promoted = t < kSegments ? c.fanPromoted : t < 3 * kSegments && c.bandPromoted;
      EXPECT_EQ((engine.faceFlags[t] & Algo::PromotedFace) != 0, promoted) << "triangle " << t;
      EXPECT_EQ(engine.faceGroups[t] != 0, promoted) << "triangle " << t;
    }
  }
  Algo wrongSize;
  InitializeOn(wrongSize, cone);
  // A mask one entry shorter than the vertex list must be ignored entirely, with no face promoted.
  wrongSize.vertexMask.assign(cone.vertices.size() - 1, 1);
  wrongSize.ComputeOverhangGroups();
  for (uint8_t flags : wrongSize.faceFlags) EXPECT_EQ(flags & Algo::PromotedFace, 0);
}

// Oracle for meshes without sloped faces: edge-connected components of the
// overhang faces, numbered by their lowest triangle, the small ones dropped
// with their id reused.
std::vector<int32_t> OracleGroups(const MMesh& mesh, const std::vector<bool>& overhang, double minArea) {
  // Maps each undirected edge, as a sorted index pair, to every face that uses it. A non-manifold
  // edge lists more than two faces, and all of them join.
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> edgeFaces;
  for (int32_t t = 0; t < static_cast<int32_t>(mesh.triangles.size()); ++t) {
    for (int k = 0; k < 3; ++k) {
      const int32_t a = mesh.triangles[t][k];
      const int32_t b = mesh.triangles[t][(k + 1) % 3];
      edgeFaces[{std::min(a, b), std::max(a, b)}].push_back(t);
    }
  }
  std::vector<int32_t> groups(mesh.triangles.size(), 0);
  std::vector<bool> seen(mesh.triangles.size(), false);
  int32_t count = 0;
  // Starting components in ascending triangle order numbers each group by its lowest triangle.
  for (int32_t start = 0; start < static_cast<int32_t>(mesh.triangles.size()); ++start) {
    if (!overhang[start] || seen[start]) continue;
    std::vector<int32_t> members{start};
    seen[start] = true;
    double area = 0;
    // Breadth-first growth: members doubles as the queue, and its area is summed as each face is
    // taken.
    for (size_t i = 0; i < members.size(); ++i) {
      const MIndexedTriangle& tri = mesh.triangles[members[i]];
      const MVec3f& p0 = mesh.vertices[tri[0]];
      // Edges are taken in double to limit rounding in the area sum.
      const MVec3d e1{mesh.vertices[tri[1]].x - p0.x, mesh.vertices[tri[1]].y - p0.y, mesh.vertices[tri[1]].z - p0.z};
      const MVec3d e2{mesh.vertices[tri[2]].x - p0.x, mesh.vertices[tri[2]].y - p0.y, mesh.vertices[tri[2]].z - p0.z};
      area += 0.5 * e1.Cross(e2).Length();
      for (int k = 0; k < 3; ++k) {
        const int32_t a = tri[k];
        const int32_t b = tri[(k + 1) % 3];
        for (int32_t n : edgeFaces[{std::min(a, b), std::max(a, b)}]) {
          if (overhang[n] && !seen[n]) {
            seen[n] = true;
            members.push_back(n);
          }
        }
      }
    }
    // A small component is skipped without increasing count, so the next kept group reuses its id.
    // Its faces stay 0 but remain seen.
    if (area < minArea) continue;
    ++count;
    for (int32_t t : members) groups[t] = count;
  }
  return groups;
}

// A rough underside in which every face is either within 45 degrees of
// straight down or vertical-ish and clear; the minima search finds only
// blocked candidates, so the groups are the overhang components.
TEST(OverhangGroups, GroupsMatchTheComponentsOfOverhangFacesWithOneOrAllThreads) {
  // A fixed seed makes the random field the same on every run.
  std::mt19937 random(17);
  std::uniform_int_distribution<int> step(0, 2);
  std::vector<float> heights(81 * 81);
  // About one height in three is 4 and the rest are 0, which produces steep walls between flat
  // downward patches.
  for (float& h : heights) h = step(random) == 0 ? 4.0f : 0.0f;
  // 80 cells give 81 x 81 corner heights, indexed j * 81 + i.
  const MMesh field = HeightFieldUnderside(80, [&](int i, int j) { return heights[j * 81 + i]; });
  const auto run = [&field]() {
    Algo engine;
    InitializeOn(engine, field);
    // Setting the slope angle equal to the overhang angle leaves no sloped band, the only case the
    // oracle covers.
    engine.slopeAngle = engine.overhangAngle;  // no sloped faces
    engine.minGroupArea = 1.5f;
    engine.ComputeOverhangGroups();
    return engine;
  };
  const Algo threaded = run();
  std::vector<bool> overhang(field.triangles.size());
  // The oracle takes the engine's own classification, so only the grouping is compared.
  for (size_t t = 0; t < overhang.size(); ++t) overhang[t] = threaded.faceFlags[t] & Algo::OverhangFace;
  const std::vector<int32_t> expected = OracleGroups(field, overhang, 1.5);
  // More than 20 expected groups ensures the field really exercises the grouping.
  ASSERT_GT(*std::max_element(expected.begin(), expected.end()), 20);
  EXPECT_EQ(threaded.faceGroups, expected);
  EXPECT_TRUE(threaded.minimaVertices.empty());
  // The scope limits the second run to one thread, and its groups must match the threaded run.
  ScopedParallelThreadCount oneThread(1);
  EXPECT_EQ(run().faceGroups, expected);
}

// A box from (minX, minY) to (maxX, maxY), with the same z span of 0 to 1 for every box.
MBoundingBox3f Box(float minX, float minY, float maxX, float maxY) { return {{minX, minY, 0}, {maxX, maxY, 1}}; }

// Boxes in a row that touch their neighbours join in the pairwise test (up
// to 255 boxes) and not in the hierarchy (from 256); overlapping ones join in
// both.
TEST(MergeOverlapingGroups, TouchingBoxesJoinOnlyInThePairwiseTest) {
  struct Case {
    int count;
    float width;
    int expectedMerged;
  };
  // Width 1 makes neighbours share an edge: they join in the pairwise test with 255 boxes but stay
  // apart in the hierarchy with 256. Width 1.5 overlaps, so all join; width 0.5 leaves gaps, so
  // none join.
  for (const Case& c : {Case{255, 1.0f, 1}, Case{256, 1.0f, 256}, Case{256, 1.5f, 1}, Case{255, 0.5f, 255}}) {
    SCOPED_TRACE(testing::Message() << c.count << " boxes of width " << c.width);
    std::vector<MBoundingBox3f> boxes;
    for (int i = 0; i < c.count; ++i) boxes.push_back(Box(float(i), 0, float(i) + c.width, 1));
    Algo engine;
    EXPECT_EQ(engine.MergeOverlapingGroups(boxes), c.expectedMerged);
    // groupMerge holds one merged label per input box.
    ASSERT_EQ(engine.groupMerge.size(), boxes.size());
    ASSERT_EQ(engine.mergedGroupBoxes.size(), size_t(c.expectedMerged));
    // A single merged box must span from the first box's min to the last box's max.
    if (c.expectedMerged == 1) {
      EXPECT_EQ(engine.mergedGroupBoxes[0].min, boxes.front().min);
      EXPECT_EQ(engine.mergedGroupBoxes[0].max, boxes.back().max);
    }
  }
}

// Oracle: connected components of the pairs that meet the predicate,
// labelled in the order of their smallest index.
std::vector<int32_t> OracleMerge(const std::vector<MBoundingBox3f>& boxes, bool touchingJoins) {
  // Brute force over all pairs, testing x and y only. touchingJoins selects closed intervals,
  // where shared edges count, or open ones, where they do not.
  const auto n = static_cast<int32_t>(boxes.size());
  std::vector<int32_t> label(n, -1);
  int32_t next = 0;
  for (int32_t start = 0; start < n; ++start) {
    if (label[start] >= 0) continue;
    std::vector<int32_t> stack{start};
    label[start] = next;
    while (!stack.empty()) {
      const MBoundingBox3f& a = boxes[stack.back()];
      stack.pop_back();
      for (int32_t j = 0; j < n; ++j) {
        const MBoundingBox3f& b = boxes[j];
        const bool meet = touchingJoins
                              ? a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y
                              : a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
        if (meet && label[j] < 0) {
          label[j] = next;
          stack.push_back(j);
        }
      }
    }
    ++next;
  }
  return label;
}

TEST(MergeOverlapingGroups, RandomBoxesJoinAsTheirOverlapComponents) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> corner(0, 400);
  std::uniform_real_distribution<float> size(0.5f, 12);
  for (const int count : {40, 255, 256, 3000}) {
    SCOPED_TRACE(count);
    std::vector<MBoundingBox3f> boxes;
    for (int i = 0; i < count; ++i) {
      // Integer corners so that some boxes touch exactly.
      const float x = std::floor(corner(random));
      const float y = std::floor(corner(random));
      // Sizes are floored from [0.5, 12), so some boxes have zero width or height.
      boxes.push_back(Box(x, y, x + std::floor(size(random)), y + std::floor(size(random))));
    }
    // One invalid box is added as well; its label comes from the same oracle comparisons as the
    // others.
    boxes.push_back(MBoundingBox3f::s_invalidBoundingBox);
    Algo engine;
    // The predicate depends on the full size, invalid box included. A count of 255 therefore gives
    // 256 boxes and the non-touching rule.
    const std::vector<int32_t> expected = OracleMerge(boxes, boxes.size() <= 255);
    const int32_t merged = engine.MergeOverlapingGroups(boxes);
    EXPECT_EQ(engine.groupMerge, expected);
    // Labels run from 0, so the merged count is the largest label plus one.
    EXPECT_EQ(merged, *std::max_element(expected.begin(), expected.end()) + 1);
    for (int32_t label = 0; label < merged; ++label) {
      // Each merged box must equal the union of its members, built up by Add from the invalid box.
      MBoundingBox3f united = MBoundingBox3f::s_invalidBoundingBox;
      for (size_t i = 0; i < boxes.size(); ++i) {
        if (expected[i] == label) united.Add(boxes[i]);
      }
      EXPECT_EQ(engine.mergedGroupBoxes[label].min, united.min) << label;
      EXPECT_EQ(engine.mergedGroupBoxes[label].max, united.max) << label;
    }
  }
}

TEST(MergeOverlapingGroups, KeepGroupsApartMapsEveryGroupToItself) {
  const std::vector<MBoundingBox3f> boxes = {Box(0, 0, 2, 2), Box(1, 1, 3, 3), Box(0, 0, 2, 2)};
  Algo engine;
  engine.keepGroupsApart = true;
  // With keepGroupsApart, even a duplicate and an overlapping box keep their own labels and boxes.
  EXPECT_EQ(engine.MergeOverlapingGroups(boxes), 3);
  EXPECT_EQ(engine.groupMerge, (std::vector<int32_t>{0, 1, 2}));
  ASSERT_EQ(engine.mergedGroupBoxes.size(), 3u);
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(engine.mergedGroupBoxes[i].min, boxes[i].min);
    EXPECT_EQ(engine.mergedGroupBoxes[i].max, boxes[i].max);
  }
  engine.keepGroupsApart = false;
  EXPECT_EQ(engine.MergeOverlapingGroups(boxes), 1);
  // Empty input yields no groups and must also clear the boxes left by the previous call.
  EXPECT_EQ(engine.MergeOverlapingGroups({}), 0);
  EXPECT_TRUE(engine.mergedGroupBoxes.empty());
}

TEST(GroupsBVHTree2D, EveryInnerNodeHoldsItsLeavesAndEveryBoxIsOneLeaf) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> corner(-50, 50);
  std::vector<MBoundingBox3f> boxes;
  for (int i = 0; i < 700; ++i) {
    const float x = corner(random);
    const float y = corner(random);
    // Every fifth box has zero height.
    boxes.push_back(Box(x, y, x + 3, y + (i % 5 == 0 ? 0 : 1)));
  }
  boxes.insert(boxes.end(), 20, Box(7, 7, 8, 8));  // equal boxes force splits by count
  GroupsBVHTree2D tree;
  tree.build(boxes);
  const auto n = static_cast<int32_t>(boxes.size());
  // Leaves fill slots 0 to n - 1, so the root is the first inner slot. A binary tree over n leaves
  // has n - 1 inner nodes, 2n - 1 in all.
  EXPECT_EQ(tree.root, n);
  EXPECT_EQ(tree.leafCount, n);
  EXPECT_EQ(tree.nodeCount, 2 * n - 1);
  std::vector<int> reached(n, 0);
  std::vector<int32_t> stack{tree.root};
  while (!stack.empty()) {
    const int32_t slot = stack.back();
    stack.pop_back();
    // A leaf slot's first field names the box it holds.
    if (slot < n) {
      ++reached[tree.nodes[slot].first];
      continue;
    }
    const GroupsBVHTree2D::Node& node = tree.nodes[slot];
    for (const int32_t child : {node.first, node.second}) {
      const MBoundingBox2f& box = tree.nodes[child].box;
      // Each child's box must lie within its parent's box.
      EXPECT_TRUE(node.box.min.x <= box.min.x && node.box.min.y <= box.min.y && box.max.x <= node.box.max.x &&
                  box.max.y <= node.box.max.y);
      stack.push_back(child);
    }
  }
  // Each box must be reached exactly once through the tree.
  EXPECT_EQ(reached, std::vector<int>(n, 1));
  tree.clear();
  EXPECT_EQ(tree.root, -1);
  EXPECT_EQ(tree.nodeCount, 0);
}

TEST(FillPolygroupsFromOverhangArea, LabelsAreTheGroupTimes17In16Bits) {
  MMesh mesh;
  // The corners of the second triangle run the other way, so it faces up. The third overlaps the
  // first in x and y but shares no edge, so it forms group 2 of its own.
  AddLooseTriangle(mesh, {0, 0, 0}, {0, 2, 0}, {2, 0, 0});     // group 1
  AddLooseTriangle(mesh, {0, 0, 5}, {2, 0, 5}, {0, 2, 5});     // faces up: none
  AddLooseTriangle(mesh, {1, 1, -1}, {1, 3, -1}, {3, 1, -1});  // overlaps group 1: merged with it
  AddLooseTriangle(mesh, {9, 0, 0}, {9, 2, 0}, {11, 0, 0});    // group 3
  Algo engine;
  InitializeOn(engine, mesh);
  engine.ComputeOverhangGroups();
  ASSERT_EQ(engine.faceGroups, (std::vector<int32_t>{1, 0, 2, 3}));
  EXPECT_TRUE(engine.FillPolygroupsFromOverhangArea());
  // Each label is the group id times 17, and faces without a group stay 0.
  EXPECT_EQ(engine.facePolygroups, (std::vector<int16_t>{17, 0, 34, 51}));

  // Merging joins groups 1 and 2, whose boxes overlap, into merged group 0. Labels then become
  // (merged index + 1) * 17.
  engine.mergeGroups = 1;
  EXPECT_TRUE(engine.FillPolygroupsFromOverhangArea());
  EXPECT_EQ(engine.mergedGroupCount, 2);
  EXPECT_EQ(engine.groupMerge, (std::vector<int32_t>{0, 0, 1}));
  EXPECT_EQ(engine.facePolygroups, (std::vector<int16_t>{17, 0, 17, 34}));
  ASSERT_EQ(engine.mergedGroupBoxes.size(), 2u);
  // The merged box is the union of the first and third triangles: from (0, 0, -1) to (3, 3, 0).
  EXPECT_EQ(engine.mergedGroupBoxes[0].min, (MVec3f{0, 0, -1}));
  EXPECT_EQ(engine.mergedGroupBoxes[0].max, (MVec3f{3, 3, 0}));

  // Ids above 1927 wrap: 1928 * 17 = 32776 does not fit 16 signed bits.
  engine.mergeGroups = 0;
  // Sets the group ids directly, without recomputing the groups.
  engine.faceGroups = {1927, 0, 1928, 3855};
  EXPECT_TRUE(engine.FillPolygroupsFromOverhangArea());
  // 1927 * 17 = 32759 still fits. 1928 * 17 = 32776 wraps to 32776 - 65536 = -32760, and 3855 * 17
  // = 65535 wraps to -1.
  EXPECT_EQ(engine.facePolygroups, (std::vector<int16_t>{32759, 0, -32760, -1}));
}

}  // namespace
}  // namespace volcore
