// The parts on each side of a cut: half-faces flooded over the mesh, caps
// joining the sides of all their outlines, inner shells joining the part
// around them, and the union-find that merges parts with the smaller root
// winning.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "SectionTestMeshes.h"
#include "planarcut/MeshParts.h"

namespace volcore {
namespace {

using cut_test::Box;
using cut_test::HorizontalSquare;
using cut_test::Section;
using cut_test::TestMesh;

// Every half-face that exists has one part in 1 .. partsCount − 1 and every
// such part has a half-face; a triangle on one side has one part for both
// halves; a triangle crossed by a kept outline has its halves apart (the
// cases below have no open cap); the merging is left empty.
void expectPartsCoverEveryFaceOnce(const Section& section, const MeshParts& parts) {
  const std::vector<uint8_t>& codes = section.slices.faceCodes;
  ASSERT_EQ(parts.halfFaceParts.size(), 2 * codes.size());
  std::set<int32_t> used;
  for (size_t t = 0; t < codes.size(); ++t) {
    const int32_t first = parts.halfFaceParts[2 * t];
    const int32_t second = parts.halfFaceParts[2 * t + 1];
    EXPECT_TRUE(first >= 1 && first < parts.partsCount && second >= 1 && second < parts.partsCount) << "triangle " << t;
    const int sides = codes[t] & FaceCornersOnSecondSide;
    if (sides == 0 || sides == FaceCornersOnSecondSide) EXPECT_EQ(first, second) << "triangle " << t;
    if (codes[t] & FaceCrossedByOutline) EXPECT_NE(first, second) << "triangle " << t;
    if (sides != FaceCornersOnSecondSide) used.insert(first);
    if (sides != 0) used.insert(second);
  }
  EXPECT_EQ(used.size(), static_cast<size_t>(parts.partsCount - 1));
  EXPECT_EQ(parts.mergedPartsCount, 0);
  EXPECT_TRUE(parts.mergedPartIds.empty());
  EXPECT_TRUE(parts.mergedPartFlags.empty());
}

MeshParts partsOf(const Section& section) {
  MeshParts parts;
  parts.BuildHalfFaceParts(section.input, section.slices, section.planePositions);
  return parts;
}

TEST(MeshParts, EachClosedPieceIsOnePart) {
  TestMesh hollow = Box({-2, -2, -2}, {2, 2, 2});
  hollow.Append(Box({-1, -1, -1}, {1, 1, 1}).Flipped());
  TestMesh hollowBelow = Box({-2, -2, -2}, {2, 2, 2});
  hollowBelow.Append(Box({-1, -1, -1.5f}, {1, 1, -0.5f}).Flipped());
  TestMesh hollowAbove = Box({-2, -2, -2}, {2, 2, 2});
  hollowAbove.Append(Box({-1, -1, 0.5f}, {1, 1, 1.5f}).Flipped());
  TestMesh twoCubes = Box({-3, -1, -1}, {-1, 1, 1});
  twoCubes.Append(Box({1, -1, -1}, {3, 1, 1}));
  // An island in the hole of a tube: boxes one within the other, but the
  // island lies outside the tube's material.
  TestMesh tubes = cut_test::Tube(3, 4, -1, 1, 16);
  tubes.Append(cut_test::Tube(1, 2, -1, 1, 16));
  TestMesh interpenetrating = Box({-1, -1, -1}, {1, 1, 1});
  interpenetrating.Append(Box({0.3f, 0.4f, -1}, {2, 2, 1}));
  struct Case {
    const char* name;
    TestMesh model;
    int32_t partsCount;
  };
  const Case cases[] = {
      {"solid cube", Box({-1, -1, -1}, {1, 1, 1}), 3},
      {"hollow cube cut across both shells", hollow, 3},
      {"hollow cube, inner shell below the plane", hollowBelow, 3},
      {"hollow cube, inner shell above the plane", hollowAbove, 3},
      {"two cubes", twoCubes, 5},
      {"torus cut across its ring", cut_test::Torus(48, 24, 3, 1), 3},
      {"island in a tube's hole", tubes, 5},
      {"interpenetrating cubes, each cut", interpenetrating, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Section section(c.model, HorizontalSquare({0, 0, 0.1f}, 10));
    const MeshParts parts = partsOf(section);
    EXPECT_EQ(parts.partsCount, c.partsCount);
    expectPartsCoverEveryFaceOnce(section, parts);
  }
}

TEST(MeshParts, InnerShellJoinsThePartAroundIt) {
  // Outer cube triangles first, then the inner shell wholly below the plane:
  // the inner shell's halves take the part of the outer cube's lower half.
  TestMesh model = Box({-2, -2, -2}, {2, 2, 2});
  const size_t outerTriangles = model.indices.size() / 3;
  model.Append(Box({-1, -1, -1.5f}, {1, 1, -0.5f}).Flipped());
  const Section section(model, HorizontalSquare({0, 0, 0}, 10));
  const MeshParts parts = partsOf(section);
  ASSERT_EQ(parts.partsCount, 3);
  // Triangle 0 is the outer cube's bottom.
  const int32_t below = parts.halfFaceParts[1];
  for (size_t t = outerTriangles; t < section.slices.faceCodes.size(); ++t) {
    EXPECT_EQ(parts.halfFaceParts[2 * t], below);
    EXPECT_EQ(parts.halfFaceParts[2 * t + 1], below);
  }
}

TEST(MeshParts, InnerShellJoinsAPartThatStaysWholeAcrossItsCap) {
  // A plane bounded to y > 0 cuts one crossing of a coarse torus; the other
  // crossing's outline leaves the border, so the torus stays one part. A box
  // inside its tube beside the cap meets it once along the test line, through
  // triangles that the kept outline crosses: each counts once, not as a whole
  // triangle and again as its pieces.
  TestMesh model = cut_test::Torus(12, 24, 3, 1);
  model.Append(Box({0.2f, 2.7f, -0.3f}, {0.5f, 3.0f, 0.3f}).Flipped());
  const Section section(model, cut_test::PlaneSquare({0.1f, 3, 0}, {0, 1.5f, 0}, {0, 0, 1.5f}));
  ASSERT_EQ(section.slices.groups.size(), 2u);
  const MeshParts parts = partsOf(section);
  EXPECT_EQ(parts.partsCount, 2);
}

TEST(MeshParts, TorusCutThroughItsAxisGivesOnePartPerSide) {
  const Section section(cut_test::Torus(48, 24, 3, 1), cut_test::PlaneSquare({0.1f, 0, 0}, {0, 10, 0}, {0, 0, 10}));
  ASSERT_EQ(section.slices.groups.size(), 3u);
  const MeshParts parts = partsOf(section);
  EXPECT_EQ(parts.partsCount, 3);
  expectPartsCoverEveryFaceOnce(section, parts);
}

TEST(MeshParts, EmptyMeshHasOnlyTheReservedPart) {
  const Section section(TestMesh{}, HorizontalSquare({0, 0, 0}, 1));
  const MeshParts parts = partsOf(section);
  EXPECT_EQ(parts.partsCount, 1);
  EXPECT_TRUE(parts.halfFaceParts.empty());
}

TEST(MeshParts, UnionMakesTheSmallerRootTheParentWithoutCompressingPaths) {
  MeshParts parts;
  parts.partsCount = 7;
  parts.InitializeMergedParts();
  struct Join {
    int32_t a, b, root;
  };
  const Join joins[] = {{4, 2, 2}, {5, 4, 2}, {3, 1, 1}, {2, 3, 1}, {6, 6, 6}, {5, 1, 1}};
  for (const Join& join : joins) EXPECT_EQ(parts.Union(join.a, join.b), join.root) << join.a << " " << join.b;
  // Parents as set by each join; the root searches rewrote nothing.
  EXPECT_EQ(parts.mergedPartIds, (std::vector<int32_t>{0, 1, 1, 1, 2, 2, 6}));
  EXPECT_EQ(parts.FindRoot(5), 1);
  parts.FinalizeMergedParts();
  EXPECT_EQ(parts.mergedPartsCount, 3);
  EXPECT_EQ(parts.mergedPartIds, (std::vector<int32_t>{0, 1, 1, 1, 1, 1, 2}));
}

}  // namespace
}  // namespace volcore
