// Whole holes through a wall of two open sheets: the attempts that shrink the
// radii by 0.95 down to 75 % of the request, the result that tells whether
// the hole kept its size, a second hole at the same spot, the test run that
// leaves no trace, and an outline that does not separate its sheet (a handle
// joins its inside to its outside), which must fail instead of deleting the
// sheet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "HolesFixtures.h"
#include "hollowing/HolesAlgo.h"

namespace volcore {
namespace {

using holesfixtures::GeometryMesh;
using holesfixtures::Grid;
using holesfixtures::LoadForEdits;
using holesfixtures::SoupMesh;

constexpr float kSheetStep = 0.5f;

// A square sheet from -halfWidth to halfWidth in x and y at height z, facing
// +z or -z, without the cells whose lower-left corners are listed.
struct AttemptsSheet {
  int32_t first = 0;
  int cells = 0;
  float halfWidth = 0;

  int32_t Vertex(float x, float y) const {
    const int i = static_cast<int>(std::lround((x + halfWidth) / kSheetStep));
    const int j = static_cast<int>(std::lround((y + halfWidth) / kSheetStep));
    return first + j * (cells + 1) + i;
  }
};

AttemptsSheet attemptsAddSheet(SoupMesh& mesh, float halfWidth, float z, bool facingUp,
                               const std::vector<std::pair<float, float>>& missingCells = {}) {
  AttemptsSheet sheet{static_cast<int32_t>(mesh.positions.size() / 3),
                      static_cast<int>(std::lround(2 * halfWidth / kSheetStep)), halfWidth};
  for (int j = 0; j <= sheet.cells; ++j) {
    for (int i = 0; i <= sheet.cells; ++i) mesh.AddVertex(-halfWidth + i * kSheetStep, -halfWidth + j * kSheetStep, z);
  }
  for (int j = 0; j < sheet.cells; ++j) {
    for (int i = 0; i < sheet.cells; ++i) {
      const float x = -halfWidth + i * kSheetStep, y = -halfWidth + j * kSheetStep;
      bool missing = false;
      for (const auto& [cx, cy] : missingCells) missing |= std::abs(cx - x) < 1e-4f && std::abs(cy - y) < 1e-4f;
      if (missing) continue;
      const int32_t a = sheet.Vertex(x, y), b = sheet.Vertex(x + kSheetStep, y),
                    c = sheet.Vertex(x + kSheetStep, y + kSheetStep), d = sheet.Vertex(x, y + kSheetStep);
      if (facingUp) {
        mesh.AddTriangle(a, b, c);
        mesh.AddTriangle(a, c, d);
      } else {
        mesh.AddTriangle(a, c, b);
        mesh.AddTriangle(a, d, c);
      }
    }
  }
  return sheet;
}

// A wall of two sheets 2 apart: the top one facing up, the bottom one down.
SoupMesh attemptsWall(float halfWidth) {
  SoupMesh wall;
  attemptsAddSheet(wall, halfWidth, 1, true);
  attemptsAddSheet(wall, halfWidth, -1, false);
  return wall;
}

// The same wall whose top sheet carries a handle: a square tube that leaves
// the sheet through the missing cell at (0, 1), arches over it and comes
// back through the missing cell at (0, 5). Oriented with the sheet.
SoupMesh attemptsWallWithHandle(float halfWidth) {
  SoupMesh wall;
  const AttemptsSheet top = attemptsAddSheet(wall, halfWidth, 1, true, {{0, 1}, {0, 5}});
  attemptsAddSheet(wall, halfWidth, -1, false);
  // Rings of the tube's cross-section: at each foot the cell's border, at
  // the two bends the mitre between the vertical and the horizontal runs.
  const float half = kSheetStep / 2, xc = half, y1 = 1 + half, y2 = 5 + half, rise = 1.5f;
  const float offsets[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
  int32_t rings[4][4];
  for (int k = 0; k < 4; ++k) {
    const float dx = offsets[k][0], dy = offsets[k][1];
    rings[0][k] = top.Vertex(xc + dx, y1 + dy);
    rings[1][k] = wall.AddVertex(xc + dx, y1 + dy, 1 + rise - dy);
    rings[2][k] = wall.AddVertex(xc + dx, y2 - dy, 1 + rise - dy);
    rings[3][k] = top.Vertex(xc + dx, y2 - dy);
  }
  const size_t tubeStart = wall.indices.size();
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 4; ++k) {
      const int32_t a = rings[r][k], b = rings[r][(k + 1) % 4], c = rings[r + 1][(k + 1) % 4], d = rings[r + 1][k];
      wall.AddTriangle(a, b, c);
      wall.AddTriangle(a, c, d);
    }
  }
  // Face the tube the way the sheet faces.
  MTopoCache topology;
  const auto vertexCount = static_cast<int32_t>(wall.positions.size() / 3);
  topology.BuildOppositeIndices(vertexCount, static_cast<int32_t>(wall.indices.size()), wall.indices.data(), false);
  if (topology.nonOrientableCount > 0) {
    for (size_t t = tubeStart; t < wall.indices.size(); t += 3) std::swap(wall.indices[t + 1], wall.indices[t + 2]);
  }
  return wall;
}

// A hole along -z through (0.1, 0.1), 32 sides, its section axis 0 along x.
MOrthoMat4f attemptsFrame(float radius) {
  return {{{radius, 0, 0, 0, 0, radius, 0, 0, 0, 0, -1, 0, 0.1f, 0.1f, 10, 1}}};
}

// The farthest a vertex of a live triangle made by the cut lies from the axis,
// on the top sheet.
double attemptsCutRadius(const HolesAlgo& holes, size_t loadedVertices) {
  double farthest = 0;
  for (size_t c = 0; c < holes.triangles.size(); ++c) {
    if (holes.triangles[c - c % 3] < 0 || static_cast<size_t>(holes.triangles[c]) < loadedVertices) continue;
    const MVec3f& p = holes.vertices[holes.triangles[c]];
    if (std::abs(p.z - 1) < 1e-4f) farthest = std::max(farthest, std::hypot(p.x - 0.1, p.y - 0.1));
  }
  return farthest;
}

TEST(HoleAttempts, AttemptsShrinkByFivePercentDownToThreeQuartersOfTheRadius) {
  // The sheets end 4.9 from the axis: a section fits when its radius is
  // below 4.9.
  struct Case {
    float radius;
    int32_t result;
    double cutRadius;
  };
  const Case cases[] = {
      {3, 1, 3},
      {4.8f / std::pow(0.95f, 3.f), 2, 4.8},
      {4.85f / std::pow(0.95f, 5.f), 2, 4.85},
      // Fits only at a sixth shrink, below three quarters of the request.
      {4.95f / std::pow(0.95f, 5.f), 0, 0},
  };
  GeometryMesh wall(attemptsWall(5));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius);
    HolesAlgo holes;
    holes.Initialize(MMat4fBase::s_identity, &wall.view, nullptr);
    const size_t loadedVertices = holes.vertices.size();
    const std::vector<int32_t> loadedTriangles = holes.triangles;
    const int64_t euler = holesfixtures::EulerCharacteristic(holes);
    EXPECT_EQ(holes.DoHole(attemptsFrame(c.radius), HoleType::Round, 32, nullptr), c.result);
    if (c.result == 0) {
      EXPECT_EQ(holes.triangles, loadedTriangles);
      EXPECT_EQ(holes.vertices.size(), loadedVertices);
      continue;
    }
    EXPECT_NEAR(attemptsCutRadius(holes, loadedVertices), c.cutRadius, 1e-3);
    holesfixtures::ExpectOppositesMatchTriangles(holes);
    // Two disks became one tube: the Euler characteristic drops by 2.
    EXPECT_EQ(holesfixtures::EulerCharacteristic(holes), euler - 2);
  }
}

TEST(HoleAttempts, ASecondHoleAtTheSameSpotAndATestRunLeaveTheMeshAsItWas) {
  GeometryMesh wall(attemptsWall(5));
  HolesAlgo holes;
  holes.Initialize(MMat4fBase::s_identity, &wall.view, nullptr);
  const std::vector<MVec3f> loadedVertices = holes.vertices;
  const std::vector<int32_t> loadedTriangles = holes.triangles, loadedOpposite = holes.topology.oppositeHalfEdges;
  for (const bool withPlug : {false, true}) {
    EXPECT_TRUE(holes.TestHole(attemptsFrame(3), HoleType::Square, 0, withPlug));
    EXPECT_EQ(holes.triangles, loadedTriangles);
    EXPECT_EQ(holes.topology.oppositeHalfEdges, loadedOpposite);
    ASSERT_EQ(holes.vertices.size(), loadedVertices.size());
    EXPECT_EQ(0, std::memcmp(holes.vertices.data(), loadedVertices.data(), loadedVertices.size() * sizeof(MVec3f)));
    EXPECT_TRUE(holes.deletedFaces.empty());
    EXPECT_EQ(holes.plug, nullptr);
  }
  MMesh plug;
  ASSERT_EQ(holes.DoHole(attemptsFrame(3), HoleType::Round, 32, &plug), 1);
  EXPECT_FALSE(plug.triangles.empty());
  const std::vector<int32_t> cut = holes.triangles, cutOpposite = holes.topology.oppositeHalfEdges,
                             cutPieces = holes.nextPiece, cutDeleted = holes.deletedFaces;
  const size_t cutVertices = holes.vertices.size();
  // The axis now meets only deleted pieces: no attempt at all.
  EXPECT_EQ(holes.DoHole(attemptsFrame(3), HoleType::Round, 32, &plug), 0);
  EXPECT_FALSE(holes.TestHole(attemptsFrame(3), HoleType::Round, 32, true));
  EXPECT_TRUE(plug.vertices.empty() && plug.triangles.empty());
  EXPECT_EQ(holes.triangles, cut);
  EXPECT_EQ(holes.topology.oppositeHalfEdges, cutOpposite);
  EXPECT_EQ(holes.nextPiece, cutPieces);
  EXPECT_EQ(holes.deletedFaces, cutDeleted);
  EXPECT_EQ(holes.vertices.size(), cutVertices);
}

TEST(HoleAttempts, AHoleUndoneAndCutAgainGivesTheSamePlug) {
  // The second cut reuses the working vertex numbers of the first: the plug
  // it exports must not depend on what the first plug left behind.
  GeometryMesh wall(attemptsWall(5));
  HolesAlgo holes;
  holes.Initialize(MMat4fBase::s_identity, &wall.view, nullptr);
  MMesh first, second;
  ASSERT_EQ(holes.DoHole(attemptsFrame(3), HoleType::Round, 32, &first), 1);
  holes.RestoreBackup();
  ASSERT_EQ(holes.DoHole(attemptsFrame(3), HoleType::Round, 32, &second), 1);
  ASSERT_FALSE(first.triangles.empty());
  ASSERT_EQ(second.vertices.size(), first.vertices.size());
  ASSERT_EQ(second.triangles.size(), first.triangles.size());
  EXPECT_EQ(0, std::memcmp(second.vertices.data(), first.vertices.data(), first.vertices.size() * sizeof(MVec3f)));
  EXPECT_EQ(0, std::memcmp(second.triangles.data(), first.triangles.data(),
                           first.triangles.size() * sizeof(first.triangles[0])));
}

TEST(HoleAttempts, AnOutlineThatDoesNotSeparateItsSheetFailsAndLeavesNoTrace) {
  for (const bool withHandle : {false, true}) {
    SCOPED_TRACE(withHandle ? "handle from inside the outline to outside" : "no handle");
    GeometryMesh wall(withHandle ? attemptsWallWithHandle(8) : attemptsWall(8));
    HolesAlgo holes;
    holes.Initialize(MMat4fBase::s_identity, &wall.view, nullptr);
    ASSERT_EQ(holes.topology.nonOrientableCount, 0);
    ASSERT_EQ(holes.topology.nonManifoldCount, 0);
    const std::vector<int32_t> loadedTriangles = holes.triangles, loadedOpposite = holes.topology.oppositeHalfEdges;
    const size_t loadedVertices = holes.vertices.size();
    const int32_t result = holes.DoHole(attemptsFrame(3), HoleType::Round, 32, nullptr);
    if (!withHandle) {
      EXPECT_EQ(result, 1);
      continue;
    }
    // The cut would flood through the handle over the whole top sheet.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(holes.triangles, loadedTriangles);
    EXPECT_EQ(holes.topology.oppositeHalfEdges, loadedOpposite);
    EXPECT_EQ(holes.vertices.size(), loadedVertices);
    EXPECT_TRUE(holes.deletedFaces.empty());
  }
}

// Faces made by an attempt (here appended by hand over a flat grid, the hole
// along -z through (8, 8) with radius 3) may meet the section's boundary but
// not reach into it; faces of the mesh as the hole found it are not judged.
TEST(HoleAttempts, FacesMadeByTheAttemptMustKeepOutOfTheSection) {
  const struct {
    const char* name;
    HoleType type;
    std::vector<MVec3f> corners;  // in threes
    bool deleted;
    bool clear;
  } cases[] = {
      {"nothing made", HoleType::Square, {}, false, true},
      {"beside the section", HoleType::Square, {{12, 12, 0}, {14, 12, 0}, {14, 14, 0}}, false, true},
      {"along a side, its corners on the boundary",
       HoleType::Square,
       {{11, 6, 0}, {11, 10, 0}, {11, 8, 1}},
       false,
       true},
      {"cutting a corner a little", HoleType::Square, {{10.7f, 11, 0}, {11, 11, 0}, {11, 10.7f, 0}}, false, true},
      {"across the section", HoleType::Square, {{5, 5, 0}, {11, 5, 0}, {11, 11, 0}}, false, false},
      {"across the section, deleted", HoleType::Square, {{5, 5, 0}, {11, 5, 0}, {11, 11, 0}}, true, true},
      {"a sliver through the middle", HoleType::Round, {{5, 8, 0}, {11, 8, 0}, {11, 8.01f, 0}}, false, false},
      {"a fan over the round section from its boundary",
       HoleType::Round,
       {{11, 8, 0}, {8, 11, 0}, {5, 8, 0}},
       false,
       false},
  };
  for (const auto& c : cases) {
    SoupMesh grid = Grid(8, 16);
    HolesAlgo holes;
    LoadForEdits(holes, grid);
    holes.workHole.Initialize({{{3, 0, 0, 0, 0, 3, 0, 0, 0, 0, -1, 0, 8, 8, 10, 1}}}, c.type, 32);
    for (size_t k = 0; k < c.corners.size(); k += 3) {
      const auto first = static_cast<int32_t>(holes.vertices.size());
      holes.vertices.insert(holes.vertices.end(), c.corners.begin() + k, c.corners.begin() + k + 3);
      for (int32_t v = first; v < first + 3; ++v) holes.triangles.push_back(c.deleted ? ~v : v);
    }
    EXPECT_EQ(holes.SectionIsClear(3, 3), c.clear) << c.name;
  }
}

// Along one line: the crossings of the faces a cut changed, as the hole
// found them and as the cut left them (i: the axis enters the solid, o: it
// leaves it).
TEST(HoleAttempts, ACutMayTakeOneWallAlongEachLineAndNothingElse) {
  using Line = std::vector<HolesAlgo::AxisCrossing>;
  const Line twoWalls = {{0, true}, {3, false}, {10, true}, {13, false}};
  const struct {
    const char* name;
    Line after;
    bool takesOneWall;
    double entry, exit;
  } cases[] = {
      {"the near wall", {{10, true}, {13, false}}, true, 0, 3},
      {"the near wall, the pieces of the far one met within rounding", {{10.0005, true}, {12.9995, false}}, true, 0, 3},
      {"the far wall", {{0, true}, {3, false}}, true, 10, 13},
      {"both walls", {}, false, 0, 0},
      {"the air between them", {{0, true}, {13, false}}, false, 0, 0},
      {"the near wall, a face of the far one moved", {{10, true}, {12.5, false}}, false, 0, 0},
      {"the near wall, a face left across the hole", {{1.5, true}, {10, true}, {13, false}}, false, 0, 0},
      {"nothing", twoWalls, false, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<HolesAlgo::TakenWall> taken;
    EXPECT_EQ(HolesAlgo::CutTakesOneWall({twoWalls, twoWalls}, {c.after, c.after}, 1e-3, taken), c.takesOneWall)
        << c.name;
    if (!c.takesOneWall) continue;
    ASSERT_EQ(taken.size(), 2u) << c.name;
    EXPECT_EQ(taken[1].entry, c.entry) << c.name;
    EXPECT_EQ(taken[1].exit, c.exit) << c.name;
  }
}

// A slab [-10, 10]^2 x [zLow, zHigh], outward, appended to a mesh.
void attemptsAddSlab(SoupMesh& mesh, float zLow, float zHigh) {
  const SoupMesh box = holesfixtures::Box(10, 10, (zHigh - zLow) / 2);
  const auto first = static_cast<int32_t>(mesh.positions.size() / 3);
  for (size_t i = 0; i < box.positions.size(); i += 3) {
    mesh.AddVertex(box.positions[i], box.positions[i + 1], box.positions[i + 2] + (zHigh + zLow) / 2);
  }
  for (const int32_t index : box.indices) mesh.indices.push_back(first + index);
}

// A hollowed slab (z from -10 to 2, its cavity from -8 to 0 as a second
// shell), and a plate above it: the axis down from z = 10 leaves the plate
// before it reaches the cavity, and a tube from the plate's top to the
// cavity's ceiling would run through the air between them.
TEST(HoleAttempts, AHoleWhoseAxisLeavesTheSolidBeforeTheOtherShellIsNotCut) {
  for (const bool plateAbove : {false, true}) {
    SCOPED_TRACE(plateAbove ? "a plate above the hollowed slab" : "the hollowed slab alone");
    SoupMesh outer;
    attemptsAddSlab(outer, -10, 2);
    if (plateAbove) attemptsAddSlab(outer, 6, 8);
    SoupMesh cavity;
    attemptsAddSlab(cavity, -8, 0);
    GeometryMesh model(outer), shell(holesfixtures::Reversed(cavity));
    HolesAlgo holes;
    holes.Initialize(MMat4fBase::s_identity, &model.view, &shell.view);
    const std::vector<int32_t> loadedTriangles = holes.triangles;
    const int32_t result = holes.DoHole(attemptsFrame(2), HoleType::Round, 32, nullptr);
    if (!plateAbove) {
      EXPECT_EQ(result, 1);
      continue;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(holes.triangles, loadedTriangles);
  }
}

}  // namespace
}  // namespace volcore
