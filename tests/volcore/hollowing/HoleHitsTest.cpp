// Where a hole's axis meets the working mesh: a raw hit resolved to a vertex,
// an edge or a triangle's inside, and a hit on a loaded triangle carried to
// the current piece the axis crosses after splits and deletions.
#include <gtest/gtest.h>

#include <vector>

#include "HolesFixtures.h"
#include "hollowing/HolesAlgo.h"

namespace volcore {
namespace {

using holesfixtures::SoupMesh;

TEST(HoleHits, ResolveHitNamesTheVertexEdgeOrInsideOfTheWeights) {
  SoupMesh square = holesfixtures::UnitSquare();
  HolesAlgo holes;
  holesfixtures::LoadForEdits(holes, square);
  // Triangle 1 = (0, 2, 3): corners 3, 4, 5 hold vertices 0, 2, 3.
  struct Case {
    float u, v;
    int32_t kind;
    int32_t index;
    // For an edge, the two vertices the half-edge runs between.
    int32_t from, to;
  };
  const Case cases[] = {
      {0, 0, 1, 3, 0, 0},          // w = 1: vertex 0 at corner 3
      {1, 0, 1, 4, 2, 2},          // u = 1: vertex 2 at corner 4
      {0, 1, 1, 5, 3, 3},          // v = 1: vertex 3 at corner 5
      {0.5f, 0.5f, 2, 4, 2, 3},    // w = 0: half-edge 4 from corner 1 to corner 2
      {0, 0.25f, 2, 5, 3, 0},      // u = 0: half-edge 5 from corner 2 to corner 0
      {0.25f, 0, 2, 3, 0, 2},      // v = 0: half-edge 3 from corner 0 to corner 1
      {0.2f, 0.3f, 3, 3, -1, -1},  // inside
      {0.25f, 0.75f, 2, 4, 2, 3},  // w = 0 exactly in float
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "u " << c.u << " v " << c.v);
    HolesAlgo::HitInfo hit{c.u, c.v, 7.5f, 1, 0};
    holes.ResolveHit(hit);
    EXPECT_EQ(hit.kind, c.kind);
    EXPECT_EQ(hit.index, c.index);
    if (c.kind == 2) {
      EXPECT_EQ(holes.triangles[hit.index], c.from);
      EXPECT_EQ(holes.triangles[HolesAlgo::Next(hit.index)], c.to);
    }
    const float w = 1 - c.u - c.v;
    const MVec3f expected = holes.vertices[0] * w + holes.vertices[2] * c.u + holes.vertices[3] * c.v;
    EXPECT_FLOAT_EQ(hit.u, expected.x);
    EXPECT_FLOAT_EQ(hit.v, expected.y);
    EXPECT_FLOAT_EQ(hit.t, expected.z);
  }
  for (const int32_t kind : {1, 2, 3}) {
    HolesAlgo::HitInfo resolved{0.1f, 0.2f, 0.3f, 4, kind};
    holes.ResolveHit(resolved);
    EXPECT_EQ(resolved.u, 0.1f);
    EXPECT_EQ(resolved.v, 0.2f);
    EXPECT_EQ(resolved.t, 0.3f);
    EXPECT_EQ(resolved.index, 4);
    EXPECT_EQ(resolved.kind, kind);
  }
}

// The barycentric weights of (x, y) in a piece, by areas in the plane.
struct PieceWeights {
  double u, v;
};
PieceWeights hitsWeightsIn(const HolesAlgo& holes, int32_t piece, double x, double y) {
  const MVec3f a = holesfixtures::CornerPoint(holes, 3 * piece), b = holesfixtures::CornerPoint(holes, 3 * piece + 1),
               c = holesfixtures::CornerPoint(holes, 3 * piece + 2);
  const auto cross = [](double ax, double ay, double bx, double by) { return ax * by - ay * bx; };
  const double whole = cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
  return {cross(x - a.x, y - a.y, c.x - a.x, c.y - a.y) / whole, cross(b.x - a.x, b.y - a.y, x - a.x, y - a.y) / whole};
}

// A vertical hole axis through (x, y): downwards from z = 1, or upwards from
// z = -1 (through the back of the square).
void hitsAimAxis(HolesAlgo& holes, float x, float y, bool fromBelow) {
  MOrthoMat4f frame = MMat4fBase::s_identity;
  frame[10] = fromBelow ? 1.f : -1.f;
  frame[12] = x;
  frame[13] = y;
  frame[14] = fromBelow ? -1.f : 1.f;
  holes.workHole.Initialize(frame, HoleType::Round, 8);
}

TEST(HoleHits, DispatchHitFindsThePieceTheAxisCrosses) {
  struct Case {
    const char* name;
    float x, y;
    bool fromBelow;
    bool split;            // triangle 0 split in three around (0.6, 0.3)
    int32_t deletedPiece;  // -1: none
    int32_t maxSteps;
    bool accepted;
    // The piece the hit lands on; -1: the hit stays as it was.
    int32_t piece;
  };
  // After the split, triangle 0 = (0, V, 2), piece 2 = (V, 0, 1) and
  // piece 3 = (V, 1, 2), ring 0 -> 2 -> 3 -> 0.
  const Case cases[] = {
      {"never split", 0.7f, 0.2f, false, false, -1, 1024, true, -1},
      {"never split, deleted", 0.7f, 0.2f, false, false, 0, 1024, false, -1},
      {"first piece", 0.55f, 0.45f, false, true, -1, 1024, true, 0},
      {"second piece", 0.5f, 0.1f, false, true, -1, 1024, true, 2},
      {"third piece", 0.9f, 0.4f, false, true, -1, 1024, true, 3},
      {"through the back", 0.9f, 0.4f, true, true, -1, 1024, true, 3},
      {"deleted piece", 0.9f, 0.4f, false, true, 3, 1024, false, 3},
      {"beyond the loaded triangle", 0.2f, 0.8f, false, true, -1, 1024, false, -1},
      {"outside the budget", 0.9f, 0.4f, false, true, -1, 2, false, -1},
      {"within the budget", 0.9f, 0.4f, false, true, -1, 3, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoupMesh square = holesfixtures::UnitSquare();
    HolesAlgo holes;
    holesfixtures::LoadForEdits(holes, square);
    if (c.split) holes.SplitTriangle(0, {0.6f, 0.3f, 0});
    if (c.deletedPiece >= 0) {
      for (int k = 0; k < 3; ++k) holes.triangles[3 * c.deletedPiece + k] = ~holes.triangles[3 * c.deletedPiece + k];
    }
    holes.options.maxDispatchSteps = c.maxSteps;
    hitsAimAxis(holes, c.x, c.y, c.fromBelow);
    const HolesAlgo::HitInfo raw{0.25f, 0.5f, 3.f, 0, 0};
    HolesAlgo::HitInfo hit = raw;
    EXPECT_EQ(holes.DispatchHit(hit), c.accepted);
    if (c.piece < 0) {
      EXPECT_EQ(hit.index, raw.index);
      EXPECT_EQ(hit.u, raw.u);
      EXPECT_EQ(hit.v, raw.v);
      EXPECT_EQ(hit.t, raw.t);
      continue;
    }
    EXPECT_EQ(hit.index, c.piece);
    const PieceWeights weights = hitsWeightsIn(holes, c.piece, c.x, c.y);
    EXPECT_NEAR(hit.u, weights.u, 1e-6);
    EXPECT_NEAR(hit.v, weights.v, 1e-6);
    // The axis starts one unit from the plane.
    EXPECT_NEAR(hit.t, 1, 1e-6);
    EXPECT_EQ(hit.kind, 0);
  }
}

TEST(HoleHits, DispatchHitPassesOverPiecesSeenEdgeOn) {
  SoupMesh square = holesfixtures::UnitSquare();
  HolesAlgo holes;
  holesfixtures::LoadForEdits(holes, square);
  holes.SplitTriangle(0, {0.6f, 0.3f, 0});
  // An axis along x in the plane of the square, through the pieces, crosses
  // none of them.
  MOrthoMat4f frame{{{0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0.5f, 0.2f, 0, 1}}};
  holes.workHole.Initialize(frame, HoleType::Round, 8);
  HolesAlgo::HitInfo hit{0.25f, 0.5f, 3.f, 0, 0};
  EXPECT_FALSE(holes.DispatchHit(hit));
  EXPECT_EQ(hit.index, 0);
  EXPECT_EQ(hit.t, 3.f);
}

}  // namespace
}  // namespace volcore
