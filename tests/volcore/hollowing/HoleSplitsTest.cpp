// The undoable splits of the drain-hole cutter's working mesh: the triangles
// each split makes, random splits that must keep the topology, the rings of
// pieces, the Euler characteristic and the volume, refusals on borders and
// non-manifold edges, and undo back to the very bytes the hole started from.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "HolesFixtures.h"
#include "hollowing/HolesAlgo.h"

namespace volcore {
namespace {

using holesfixtures::SoupMesh;

// Everything an undo must give back.
struct SplitsSnapshot {
  std::vector<MVec3f> vertices;
  std::vector<int32_t> triangles, opposite, nextPiece, deletedFaces;

  explicit SplitsSnapshot(const HolesAlgo& holes)
      : vertices(holes.vertices),
        triangles(holes.triangles),
        opposite(holes.topology.oppositeHalfEdges),
        nextPiece(holes.nextPiece),
        deletedFaces(holes.deletedFaces) {}

  void ExpectSameBytes(const HolesAlgo& holes) const {
    ASSERT_EQ(holes.vertices.size(), vertices.size());
    EXPECT_EQ(0, std::memcmp(holes.vertices.data(), vertices.data(), vertices.size() * sizeof(MVec3f)));
    EXPECT_EQ(holes.triangles, triangles);
    EXPECT_EQ(holes.topology.oppositeHalfEdges, opposite);
    EXPECT_EQ(holes.nextPiece, nextPiece);
    EXPECT_EQ(holes.deletedFaces, deletedFaces);
  }
};

enum class SplitKind { Triangle, NextHalfEdge, OppositeHalfEdge };

// Two triangles (0, 1, 2) and (0, 2, 3) of the unit square; new vertex 4.
TEST(HoleSplits, EachSplitMakesTheTrianglesItDescribes) {
  struct Case {
    SplitKind kind;
    int32_t corner;
    MVec3f point;
    std::vector<int32_t> triangles;
  };
  const Case cases[] = {
      // T = (A, V, C), T1 = (V, A, B), T2 = (V, B, C) with A at corner 0.
      {SplitKind::Triangle, 0, {0.6f, 0.3f, 0}, {0, 4, 2, 0, 2, 3, 4, 0, 1, 4, 1, 2}},
      // A = 2 at corner 2, so V lands at corner 0: T = (V, 1, 2),
      // T1 = (V, 2, 0), T2 = (V, 0, 1).
      {SplitKind::Triangle, 2, {0.6f, 0.3f, 0}, {4, 1, 2, 0, 2, 3, 4, 2, 0, 4, 0, 1}},
      // Half-edge 2 runs 2 -> 0 (the diagonal), its opposite is corner 3:
      // T = (V, 1, 2), T' = (V, 2, 3), T1 = (V, 0, 1), T2 = (V, 3, 0).
      {SplitKind::NextHalfEdge, 2, {0.5f, 0.5f, 0}, {4, 1, 2, 4, 2, 3, 4, 0, 1, 4, 3, 0}},
      // Corner 1 (A = 1): the edge after it runs 2 -> 0; T = (0, 1, V),
      // T'' = (0, V, 3), T1 = (1, 2, V), T2 = (V, 2, 3).
      {SplitKind::OppositeHalfEdge, 1, {0.5f, 0.5f, 0}, {0, 1, 4, 0, 4, 3, 1, 2, 4, 4, 2, 3}},
  };
  for (const Case& c : cases) {
    SoupMesh square = holesfixtures::UnitSquare();
    HolesAlgo holes;
    holesfixtures::LoadForEdits(holes, square);
    const int32_t v = c.kind == SplitKind::Triangle       ? holes.SplitTriangle(c.corner, c.point)
                      : c.kind == SplitKind::NextHalfEdge ? holes.SplitNextHalfEdge(c.corner, c.point)
                                                          : holes.SplitOppositeHalfEdge(c.corner, c.point);
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " corner " << c.corner);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(holes.triangles[HolesAlgo::Next(c.corner)], v) << "new vertex not at corner next(h)";
    EXPECT_EQ(holes.triangles, c.triangles);
    holesfixtures::ExpectOppositesMatchTriangles(holes);
  }
}

TEST(HoleSplits, UpdateHalfEdgesFollowsTheSideThatASplitMoved) {
  // One outline edge on the diagonal 2 -> 0: half-edge 2 in triangle 0, its
  // opposite 3 in triangle 1. Splitting triangle 0 at corner 1 moves
  // half-edge 2 to corner 10; splitting triangle 1 at corner 5 moves
  // half-edge 3 to corner 10.
  struct Case {
    const char* name;
    bool outer;
    int32_t splitCorner;  // -1: no split
    int32_t halfEdge, oppositeHalfEdge;
    bool updated;
    int32_t updatedHalfEdge, updatedOppositeHalfEdge;
  };
  const Case cases[] = {
      {"hole outline, its inner side split", true, 1, 2, 3, true, 10, 3},
      {"plug outline, its outer side split", false, 5, 2, 3, true, 2, 10},
      {"hole outline along a border", true, -1, 2, 0, false, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoupMesh square = holesfixtures::UnitSquare();
    HolesAlgo holes;
    holesfixtures::LoadForEdits(holes, square);
    if (c.splitCorner >= 0)
      holes.SplitTriangle(c.splitCorner, c.splitCorner < 3 ? MVec3f{0.7f, 0.2f, 0} : MVec3f{0.2f, 0.7f, 0});
    HolesAlgo::HoleOutline outline;
    outline.isOuter = c.outer;
    outline.sliceVertices.push_back({2, 0, 0, c.halfEdge, c.oppositeHalfEdge, 1});
    EXPECT_EQ(holes.UpdateHalfEdges(outline), c.updated);
    EXPECT_EQ(outline.sliceVertices[0].halfEdge, c.updatedHalfEdge);
    EXPECT_EQ(outline.sliceVertices[0].oppositeHalfEdge, c.updatedOppositeHalfEdge);
  }
}

// Points strictly inside a triangle or an edge, so that every piece keeps a
// clear winding.
class RandomSplitter {
 public:
  explicit RandomSplitter(uint32_t seed) : random_(seed) {}

  int32_t AnyCorner(const HolesAlgo& holes) {
    return std::uniform_int_distribution<int32_t>(0, static_cast<int32_t>(holes.triangles.size()) - 1)(random_);
  }
  MVec3f InsideTriangle(const HolesAlgo& holes, int32_t h) {
    const float a = Uniform(0.1f, 0.8f), b = Uniform(0.1f, 0.9f - a);
    const MVec3f A = holes.vertices[holes.triangles[h]], B = holes.vertices[holes.triangles[HolesAlgo::Next(h)]],
                 C = holes.vertices[holes.triangles[HolesAlgo::Prev(h)]];
    return A * (1 - a - b) + B * a + C * b;
  }
  MVec3f OnEdge(const HolesAlgo& holes, int32_t e) {
    const float s = Uniform(0.2f, 0.8f);
    const MVec3f A = holes.vertices[holes.triangles[e]], B = holes.vertices[holes.triangles[HolesAlgo::Next(e)]];
    return A * (1 - s) + B * s;
  }

 private:
  float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random_); }
  std::mt19937 random_;
};

// One random split of the kind; checks what a single split promises.
void splitsOneRandom(HolesAlgo& holes, RandomSplitter& splitter, SplitKind kind) {
  const int32_t h = splitter.AnyCorner(holes);
  const int32_t a = holes.triangles[h];
  const bool edgeSplit = kind != SplitKind::Triangle;
  const int32_t splitEdge = kind == SplitKind::OppositeHalfEdge ? HolesAlgo::Next(h) : h;
  const MVec3f point = edgeSplit ? splitter.OnEdge(holes, splitEdge) : splitter.InsideTriangle(holes, h);
  const SplitsSnapshot before(holes);
  const int32_t v = kind == SplitKind::Triangle       ? holes.SplitTriangle(h, point)
                    : kind == SplitKind::NextHalfEdge ? holes.SplitNextHalfEdge(h, point)
                                                      : holes.SplitOppositeHalfEdge(h, point);
  if (edgeSplit && before.opposite[splitEdge] < 0) {
    // A border edge, or one with more than two half-edges: refused as is.
    ASSERT_EQ(v, -1);
    before.ExpectSameBytes(holes);
    return;
  }
  ASSERT_EQ(v, static_cast<int32_t>(before.vertices.size()));
  ASSERT_TRUE(holes.vertices.back() == point);
  ASSERT_EQ(holes.triangles[h], a);
  ASSERT_EQ(holes.triangles[HolesAlgo::Next(h)], v);
  ASSERT_EQ(holes.triangles.size(), before.triangles.size() + 6);
}

void splitsExpectInvariants(const HolesAlgo& holes, const SplitsSnapshot& loaded, int64_t euler, double volume) {
  holesfixtures::ExpectOppositesMatchTriangles(holes);
  holesfixtures::ExpectPieceRingsCoverLoadedTriangles(holes, loaded.vertices, loaded.triangles);
  EXPECT_EQ(holesfixtures::EulerCharacteristic(holes), euler);
  EXPECT_NEAR(holesfixtures::SignedVolume(holes), volume, 1e-5 * (1 + std::abs(volume)));
}

struct SplitMeshCase {
  const char* name;
  SoupMesh (*make)();
  // Whether edge splits meet refused edges (borders, shared edges).
  bool hasRefusedEdges;
};

const SplitMeshCase kSplitMeshes[] = {
    {"closed sphere", [] { return holesfixtures::UvSphere(12, 16, 10); }, false},
    {"open grid", [] { return holesfixtures::Grid(8, 10); }, true},
    {"four-sheet edge", holesfixtures::TetrahedraOnOneEdge, true},
};

TEST(HoleSplits, RandomSplitsKeepTopologyRingsAndShapeAndUndoToTheSameBytes) {
  const SplitKind kinds[] = {SplitKind::Triangle, SplitKind::NextHalfEdge, SplitKind::OppositeHalfEdge};
  for (const SplitMeshCase& meshCase : kSplitMeshes) {
    SCOPED_TRACE(meshCase.name);
    SoupMesh mesh = meshCase.make();
    HolesAlgo holes;
    holesfixtures::LoadForEdits(holes, mesh);
    const SplitsSnapshot loaded(holes);
    const int64_t euler = holesfixtures::EulerCharacteristic(holes);
    const double volume = holesfixtures::SignedVolume(holes);
    RandomSplitter splitter(7);
    // Two holes in a row: the second starts from the first one's splits and
    // its undo must return there, not to the loaded mesh.
    for (int hole = 0; hole < 2; ++hole) {
      holes.BeginHole();
      const SplitsSnapshot started(holes);
      int refused = 0;
      // A thousand splits of each kind, interleaved.
      for (int i = 0; i < 3000; ++i) {
        const size_t count = holes.vertices.size();
        splitsOneRandom(holes, splitter, kinds[i % 3]);
        if (::testing::Test::HasFatalFailure()) return;
        refused += holes.vertices.size() == count;
        if (i % 500 == 499) splitsExpectInvariants(holes, loaded, euler, volume);
      }
      EXPECT_EQ(refused > 0, meshCase.hasRefusedEdges);
      // The cutter also deletes triangles while cutting: some of the
      // loaded ones and some of the new pieces.
      for (size_t t = 0; t < holes.triangles.size() / 3; t += 7) {
        for (int k = 0; k < 3; ++k) holes.triangles[3 * t + k] = ~holes.triangles[3 * t + k];
        holes.deletedFaces.push_back(static_cast<int32_t>(t));
      }
      holes.RestoreBackup();
      started.ExpectSameBytes(holes);
      if (hole == 0) {
        // Keep some splits for the second hole to start from.
        holes.BeginHole();
        for (int i = 0; i < 50; ++i) splitsOneRandom(holes, splitter, kinds[i % 3]);
      }
    }
  }
}

TEST(HoleSplits, SplitsBesideARingOfHalfEdgesMoveTheRingMember) {
  // Splitting a triangle of the shared edge hands that edge's ring
  // membership to a new corner; the two edge splits refuse the edge itself.
  SoupMesh mesh = holesfixtures::TetrahedraOnOneEdge();
  HolesAlgo holes;
  holesfixtures::LoadForEdits(holes, mesh);
  // Corner 2 of triangle 0 = (0, 2, 1) runs 1 -> 0, on the shared edge.
  ASSERT_LT(holes.Opposite(2), 0);
  const SplitsSnapshot before(holes);
  EXPECT_EQ(holes.SplitNextHalfEdge(2, {0.5f, 0, 0}), -1);
  EXPECT_EQ(holes.SplitOppositeHalfEdge(1, {0.5f, 0, 0}), -1);
  before.ExpectSameBytes(holes);
  // Corner 1 runs 2 -> 1, so the split moves the ring member 1 -> 0 from
  // corner 2 to a new corner; the ring must still hold exactly the four
  // half-edges on the edge.
  EXPECT_EQ(holes.SplitTriangle(1, {0.5f, 0.3f, 0.06f}), 6);
  EXPECT_GE(holes.Opposite(2), 0);
  holesfixtures::ExpectOppositesMatchTriangles(holes);
  holes.RestoreBackup();
  before.ExpectSameBytes(holes);
}

}  // namespace
}  // namespace volcore
