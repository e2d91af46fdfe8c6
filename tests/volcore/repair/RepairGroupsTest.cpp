// Face groups and what an outside viewer sees of them, on small meshes: the
// groups' areas and visibility, the reversal of groups seen from their back
// side (with the views chosen so that no face is seen only edge-on), the
// deletion of invisible and isolated surfaces, and the reversal's cache
// edits against a fresh build.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <compare>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

#include "RepairFixtures.h"
#include "TestScale.h"
#include "repair/RepairAlgo.h"

namespace volcore {
namespace groupstest {
namespace {

using repairtest::ExpectCacheMatchesFreshBuild;
using repairtest::FixtureMesh;
using repairtest::RepairOf;

constexpr uint32_t kFront = RepairAlgo::Group::kFrontSeen;
constexpr uint32_t kBack = RepairAlgo::Group::kBackSeen;

// Reverses faces [first, first + count) of a mesh.
FixtureMesh withFacesReversed(FixtureMesh mesh, size_t first, size_t count) {
  for (size_t t = first; t < first + count; ++t) std::swap(mesh.faces[t][1], mesh.faces[t][2]);
  return mesh;
}

FixtureMesh unitSquare() {
  FixtureMesh mesh;
  mesh.Face({0, 0, 0}, {1, 0, 0}, {1, 1, 0});
  mesh.Face({0, 0, 0}, {1, 1, 0}, {0, 1, 0});
  return mesh;
}

// A unit box without its top (faces 2 and 3 of FixtureMesh::Box), walls of
// the given height: one outline of four border half-edges around a hole of
// area 1.
FixtureMesh openBox(float height) {
  FixtureMesh mesh;
  mesh.Box({0, 0, 0}, {1, 1, height});
  mesh.faces.erase(mesh.faces.begin() + 2, mesh.faces.begin() + 4);
  return mesh;
}

// A unit cube with a unit square standing out from its top edge at x = 1, a
// fin: the edge is shared by three faces.
FixtureMesh cubeWithFin() {
  FixtureMesh mesh;
  mesh.Cube({0, 0, 0}, 1);
  mesh.Face({1, 0, 1}, {2, 0, 1}, {2, 1, 1});
  mesh.Face({1, 0, 1}, {2, 1, 1}, {1, 1, 1});
  return mesh;
}

// A unit cube with a triangle inside it so small that it lies between the
// pixel centres of every view.
FixtureMesh cubeWithSpeck() {
  FixtureMesh mesh;
  mesh.Cube({0, 0, 0}, 1);
  const float a = 0.5f + std::ldexp(1.0f, -16), b = 0.5f + std::ldexp(3.0f, -16);
  mesh.Face({a, a, b}, {b, a, a}, {a, b, a});
  return mesh;
}

FixtureMesh cubeInCube(bool innerInward) {
  FixtureMesh mesh;
  mesh.Cube({0, 0, 0}, 3);
  mesh.Cube({1, 1, 1}, 1, innerInward);
  return mesh;
}

FixtureMesh cube(bool inward) {
  FixtureMesh mesh;
  mesh.Cube({0, 0, 0}, 1, inward);
  return mesh;
}

struct GroupOutcome {
  float area;
  uint32_t visibility;
};

// The settings that delete surfaces.
enum Deleting { kNone = 0, kIsolated = 1, kInvisible = 2, kBoth = 3 };

// The counts after the group steps: faces reversed and marked deleted, then
// non-manifold and non-orientable edges.
struct StepCounts {
  int32_t reversed;
  int32_t deleted;
  int32_t nonManifold;
  int32_t nonOrientable;
  auto operator<=>(const StepCounts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StepCounts& counts) {
  return out << "reversed " << counts.reversed << ", deleted " << counts.deleted << ", non-manifold "
             << counts.nonManifold << ", non-orientable " << counts.nonOrientable;
}

// What the group steps of the repair's first pass do to one mesh.
struct GroupsCase {
  const char* name;
  FixtureMesh mesh;
  Deleting deleting;
  std::vector<GroupOutcome> groups;
  StepCounts counts;
};

TEST(RepairGroups, GroupStepsOfTheFirstPass) {
  const FixtureMesh closed = cube(false), insideOut = cube(true), nested = cubeInCube(false), cavity = cubeInCube(true),
                    flippedSide = withFacesReversed(cube(false), 10, 2), speck = cubeWithSpeck(), square = unitSquare(),
                    fin = cubeWithFin();
  const float speckArea = 0.8660254f * std::ldexp(1.0f, -30);
  const GroupsCase cases[] = {
      {"closed cube", closed, kBoth, {{6, kFront}}, {0, 0, 0, 0}},
      {"an inside-out cube is one group and stays as it is", insideOut, kBoth, {{6, kFront}}, {0, 0, 0, 0}},
      {"cube in cube: the inner one is invisible", nested, kInvisible, {{54, kFront}, {6, 0}}, {0, 12, 0, 0}},
      {"cube in cube, invisible surfaces kept", nested, kNone, {{54, kFront}, {6, 0}}, {0, 0, 0, 0}},
      {"cavity: seen from inside it, from the front", cavity, kInvisible, {{54, kFront}, {6, kFront}}, {0, 0, 0, 0}},
      {"flipped side of a cube", flippedSide, kInvisible, {{5, kFront}, {1, kBack}}, {2, 0, 0, 0}},
      {"unsampled speck: seen from the front", speck, kInvisible, {{6, kFront}, {speckArea, kFront}}, {0, 0, 0, 0}},
      {"isolated square", square, kBoth, {{1, kFront}}, {0, 2, 0, 0}},
      {"isolated square, kept unless asked", square, kInvisible, {{1, kFront}}, {0, 0, 0, 0}},
      // The fin is seen from both sides; once it is cut off, the cube's edge
      // is manifold again.
      {"fin on a cube's edge", fin, kBoth, {{6, kFront}, {1, kFront | kBack}}, {0, 2, 0, 0}},
      {"fin on a cube's edge, kept unless asked", fin, kInvisible, {{6, kFront}, {1, kFront | kBack}}, {0, 0, 1, 0}},
      // A hole of area 1 against the threshold 1.5: below 1.5 the patch goes.
      {"open box of area 1.4: mostly hole", openBox(0.1f), kBoth, {{1.4f, kFront}}, {0, 10, 0, 0}},
      {"open box of area 1.6: a box with a hole", openBox(0.15f), kBoth, {{1.6f, kFront}}, {0, 0, 0, 0}},
      {"a hole of one tenth of the area stays", openBox(2.25f), kBoth, {{10, kFront}}, {0, 0, 0, 0}},
  };
  for (const GroupsCase& c : cases) {
    SCOPED_TRACE(c.name);
    RepairAlgo repair = RepairOf(c.mesh);
    repair.deleteIsolatedSurfaces = (c.deleting & kIsolated) != 0;
    repair.deleteInvisibleSurfaces = (c.deleting & kInvisible) != 0;
    repair.groupConnectedFaces();
    ASSERT_EQ(repair.groups.size(), c.groups.size());
    for (size_t g = 0; g < c.groups.size(); ++g) {
      EXPECT_NEAR(repair.groups[g].area, c.groups[g].area, 1e-5f * c.groups[g].area) << "group " << g;
      EXPECT_EQ(repair.groups[g].visibility, c.groups[g].visibility) << "group " << g;
    }
    StepCounts counts{};
    counts.reversed = repair.reverseMisorientedGroups();
    repair.buildOutlines();
    repair.groupConnectedOutlines();
    counts.deleted = repair.checkIsolatedSurfaces();
    int32_t marked = 0;
    for (const MIndexedTriangle& t : repair.meshTriangles) marked += t.IsDeleted();
    EXPECT_EQ(marked, counts.deleted);
    counts.nonManifold = repair.topology.nonManifoldCount;
    counts.nonOrientable = repair.topology.nonOrientableCount;
    EXPECT_EQ(counts, c.counts);
  }
}

using Section = std::vector<std::array<float, 2>>;

// The slopes in x and y of a prism's bottom and top caps.
struct CapTilts {
  std::array<float, 2> bottom;
  std::array<float, 2> top;
};

// A prism along z over a convex section (counter-clockwise in xy), between
// the caps z = -1 + bottom . (x, y) and z = 1 + top . (x, y), facing
// outwards but for wall `flipped` (wall k runs from section corner k to
// k + 1); its axes then turned `turns` times, (x, y, z) becoming (z, x, y).
// Caps come first, so the flipped wall forms the second group.
FixtureMesh prism(const Section& section, CapTilts tilts, size_t flipped, int turns) {
  const auto corner = [&](size_t k, bool top) {
    const auto [x, y] = section[k % section.size()];
    const std::array<float, 2>& tilt = top ? tilts.top : tilts.bottom;
    MVec3f p{x, y, (top ? 1 : -1) + tilt[0] * x + tilt[1] * y};
    for (int turn = 0; turn < turns; ++turn) p = {p.z, p.x, p.y};
    return p;
  };
  FixtureMesh mesh;
  for (size_t k = 1; k + 1 < section.size(); ++k) {
    mesh.Face(corner(0, false), corner(k + 1, false), corner(k, false));
    mesh.Face(corner(0, true), corner(k, true), corner(k + 1, true));
  }
  for (size_t k = 0; k < section.size(); ++k) {
    const MVec3f b0 = corner(k, false), b1 = corner(k + 1, false), t0 = corner(k, true), t1 = corner(k + 1, true);
    if (k == flipped) {
      mesh.Face(b0, t1, b1);
      mesh.Face(b0, t0, t1);
    } else {
      mesh.Face(b0, b1, t1);
      mesh.Face(b0, t1, t0);
    }
  }
  return mesh;
}

// A hexagon whose walls face 15 + 60 k degrees: none along x or y, and
// walls 2 to 4 towards -x.
Section turnedHexagon() {
  Section section;
  for (int k = 0; k < 6; ++k) {
    const double angle = (60.0 * k - 15.0) * std::numbers::pi / 180.0;
    section.push_back({static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))});
  }
  return section;
}

// Each prism's faces all lean along some axes, while some face lies exactly
// across each set of axes tried before: the view must look along those axes
// to see every face. Every wall in turn is flipped: seen from its back there
// (besides a few ties with its neighbours on the silhouette), it is
// reversed, whether its neighbours face the viewer as it does or not.
TEST(RepairGroups, FlippedWallIsSeenWhateverAxesTheFacesLean) {
  const Section square{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  // Every face leans along x; both caps and the walls around wall 3 face -x.
  const CapTilts leaningX{{-0.3f, 0}, {0.3f, 0}};
  // Every face leans along x or y; wall 2 faces y exactly, as do both caps
  // partly.
  const CapTilts leaningY{{0, 0.3f}, {0, -0.3f}};
  struct PrismCase {
    const char* name;
    Section section;
    CapTilts tilts;
    int turns;
  };
  const PrismCase cases[] = {
      {"hexagon along z, caps tilted in x", turnedHexagon(), leaningX, 0},
      {"hexagon along x, caps tilted in y", turnedHexagon(), leaningX, 1},
      {"hexagon along y, caps tilted in z", turnedHexagon(), leaningX, 2},
      {"square along z, caps tilted in y", square, leaningY, 0},
      {"square along x, caps tilted in z", square, leaningY, 1},
      {"square along y, caps tilted in x", square, leaningY, 2},
  };
  for (const PrismCase& c : cases) {
    for (size_t wall = 0; wall < c.section.size(); ++wall) {
      SCOPED_TRACE(testing::Message() << c.name << ", wall " << wall << " flipped");
      RepairAlgo repair = RepairOf(prism(c.section, c.tilts, wall, c.turns));
      EXPECT_EQ(repair.topology.nonOrientableCount, 4);
      repair.groupConnectedFaces();
      ASSERT_EQ(repair.groups.size(), 2u);
      EXPECT_TRUE(repair.groups[0].frontSeen());
      EXPECT_EQ(repair.groups[1].visibility, kBack);
      EXPECT_EQ(repair.reverseMisorientedGroups(), 2);
      EXPECT_EQ(repair.topology.nonOrientableCount, 0);
    }
  }
}

// A sheet of nu x nv quads, bumpy, with random damage that gives every kind
// of link: faces flipped (non-orientable pairs), fins on edges (rings of
// three or more, some fins sharing an edge), faces doubled as they are or
// reversed.
FixtureMesh damagedSheet(std::mt19937& random) {
  const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
  const auto uniform = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  const int32_t nu = uniform(2, 24), nv = uniform(2, 24);
  FixtureMesh mesh;
  for (int32_t j = 0; j <= nv; ++j) {
    for (int32_t i = 0; i <= nu; ++i)
      mesh.vertices.push_back({static_cast<float>(i), static_cast<float>(j), 0.1f * static_cast<float>(uniform(0, 9))});
  }
  const auto at = [nu](int32_t i, int32_t j) { return j * (nu + 1) + i; };
  for (int32_t j = 0; j < nv; ++j) {
    for (int32_t i = 0; i < nu; ++i) {
      mesh.faces.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
      mesh.faces.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
    }
  }
  const size_t sheetFaces = mesh.faces.size();
  for (size_t t = 0; t < sheetFaces; ++t) {
    const MIndexedTriangle face = mesh.faces[t];
    if (chance(0.15)) std::swap(mesh.faces[t][1], mesh.faces[t][2]);
    if (chance(0.1)) mesh.faces.push_back(chance(0.5) ? face : MIndexedTriangle{{face[0], face[2], face[1]}});
    for (int fins = chance(0.15) ? uniform(1, 2) : 0; fins > 0; --fins) {
      mesh.vertices.push_back({static_cast<float>(uniform(0, nu)), static_cast<float>(uniform(0, nv)), 3});
      const int32_t apex = static_cast<int32_t>(mesh.vertices.size()) - 1;
      mesh.faces.push_back(chance(0.5) ? MIndexedTriangle{{face[1], face[0], apex}}
                                       : MIndexedTriangle{{face[0], face[1], apex}});
    }
  }
  return mesh;
}

// Reversing groups edits the cache in place: afterwards its links (rings as
// sets) and edge counts are those of a fresh build over the edited faces,
// the faces of the groups seen from their back only are reversed, and the
// others are as they were.
TEST(RepairGroups, ReversalLeavesTheCacheOfAFreshBuild) {
  std::mt19937 random(1504);
  const uint32_t words[] = {0, kFront, kBack, kFront | kBack};
  for (int round = 0; round < testscale::atScale(12, 3); ++round) {
    SCOPED_TRACE(round);
    RepairAlgo repair = RepairOf(damagedSheet(random));
    repair.groupConnectedFaces();
    for (RepairAlgo::Group& group : repair.groups)
      group.visibility = words[std::uniform_int_distribution<>(0, 3)(random)];
    const std::vector<MIndexedTriangle> before = repair.meshTriangles;
    int32_t backOnly = 0;
    for (int32_t t = 0; t < repair.faceCount(); ++t)
      backOnly += repair.groups[repair.faceGroups[t]].visibility == kBack;
    EXPECT_EQ(repair.reverseMisorientedGroups(), backOnly);
    for (int32_t t = 0; t < repair.faceCount(); ++t) {
      const MIndexedTriangle& was = before[t];
      const bool reversed = repair.groups[repair.faceGroups[t]].visibility == kBack;
      const std::array<int32_t, 3> expected =
          reversed ? std::array{was[2], was[1], was[0]} : std::array{was[0], was[1], was[2]};
      const MIndexedTriangle& now = repair.meshTriangles[t];
      ASSERT_EQ((std::array{now[0], now[1], now[2]}), expected) << "face " << t;
    }
    // The corner lists named moved corners: they are dropped, to be built
    // again when needed.
    EXPECT_TRUE(repair.topology.cornerLists.offsets.empty());
    EXPECT_TRUE(repair.topology.cornerLists.data.empty());
    EXPECT_EQ(repair.topology.largestValence, -1);
    repair.topology.BuildVertexOccurencies(repair.vertexCount(), repair.cornerCount(), repair.corners());
    ExpectCacheMatchesFreshBuild(repair);
  }
}

}  // namespace
}  // namespace groupstest
}  // namespace volcore
