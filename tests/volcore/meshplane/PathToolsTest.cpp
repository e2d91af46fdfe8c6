#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "meshplane/Distance.h"
#include "meshplane/PathTools.h"

namespace volcore {

using namespace Tarvo3D::LibrariesLEGACY::Math;

namespace {

const MVec3f A{0, 0, 0}, B{4, 0, 0}, C{4, 2, 0}, X{4, 1, 0};
const MVec3f nA{1, 0, 0}, nB{0, 1, 0}, nC{0, 0, 1};

// Normals that name their point, so that a test can follow them.
Path normalsNaming(const Path& path) {
  Path normals;
  for (const MVec3f& p : path) normals.push_back(p == A ? nA : p == B ? nB : p == C ? nC : MVec3f{9, 9, 9});
  return normals;
}

}  // namespace

TEST(PathTools, KeepPathsContainingPoint) {
  const MVec3f point{2, 0, 0};
  Paths paths{{point}, {point, {5, 5, 5}}, {A, B, C}, {C, {9, 9, 0}}, {{0, -1, 0}, {4, 1, 0}}};
  Paths normals;
  for (const Path& path : paths) normals.push_back(Path(path.size(), nA));
  EXPECT_TRUE(KeepPathsContainingPoint(paths, normals, point));
  // One point: gone. Starting exactly at the point: no direction, gone.
  // A-B-C holds it on A-B; C-(9,9) misses it; the slanted segment passes through (2, 0, 0).
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], (Path{A, B, C}));
  EXPECT_EQ(paths[1], (Path{{0, -1, 0}, {4, 1, 0}}));
  EXPECT_EQ(normals.size(), 2u);
}

TEST(PathTools, ForceStartPointRestartsOpenAndClosedPathsAlike) {
  for (const Path& input : {Path{A, B, C}, Path{A, B, C, A}}) {
    Paths paths{input};
    Paths normals{normalsNaming(input)};
    EXPECT_TRUE(ForceStartPoint(paths, normals, X));
    EXPECT_EQ(paths[0], (Path{X, C, A, B, X}));
    // X takes a copy of the normal of the point it was inserted before (C).
    EXPECT_EQ(normals[0], (Path{nC, nC, nA, nB, nC}));
  }
}

TEST(PathTools, ForceStartPointTestsOnlyTheFirstSegmentOfLaterPaths) {
  Paths paths{{A, B, C}, {B, C, A}, {A, B, C}, {{9, 9, 9}, {8, 8, 8}}};
  Paths normals;
  for (const Path& path : paths) normals.push_back(normalsNaming(path));
  EXPECT_TRUE(ForceStartPoint(paths, normals, X));
  EXPECT_EQ(paths[0], (Path{X, C, A, B, X}));
  EXPECT_EQ(paths[1], (Path{X, C, A, B, X}));  // first segment B-C holds X
  EXPECT_EQ(paths[2], (Path{A, B, C}));        // X only on its second segment
  EXPECT_EQ(paths[3].size(), 2u);
  Paths none{{A, B}};
  Paths noneNormals{{nA, nB}};
  EXPECT_FALSE(ForceStartPoint(none, noneNormals, X));
}

// Path A (0,0) - B (4,0) - C (4,2), length 6.
TEST(PathTools, CutAtPointKeepsTheShorterPiece) {
  struct Case {
    const char* name;
    MVec3f point;
    Path kept;
    Path keptNormals;
  };
  const Case cases[] = {
      // At 1 of 6: the start up to the cut. Of nA and nB, nB is across A-B.
      {"first half", {1, -0.5f, 0}, {A, {1, 0, 0}}, {nA, nB}},
      // At 5 of 6: the end back to the cut. Of nB and nC, nC is across B-C.
      {"second half", {4.5f, 1, 0}, {C, {4, 1, 0}}, {nC, nC}},
      // Exactly half way (3 of 6): the end, reversed.
      {"half way", {3, 0.2f, 0}, {C, B, {3, 0, 0}}, {nC, nB, nB}},
  };
  for (const Case& c : cases) {
    Paths paths{{A, B, C}, {{50, 50, 0}, {60, 50, 0}}};
    Paths normals{{nA, nB, nC}, {nA, nA}};
    EXPECT_TRUE(CutAtPoint(paths, normals, c.point)) << c.name;
    EXPECT_EQ(paths[0], c.kept) << c.name;
    EXPECT_EQ(normals[0], c.keptNormals) << c.name;
    EXPECT_EQ(paths[1].size(), 2u) << c.name;
  }
  Paths single{{A}};
  Paths singleNormals{{nA}};
  EXPECT_FALSE(CutAtPoint(single, singleNormals, A));
  // The nearest point is the path's start: no segment holds it, nothing changes.
  Paths paths{{A, B, C}};
  Paths normals{{nA, nB, nC}};
  EXPECT_TRUE(CutAtPoint(paths, normals, {-1, -1, 0}));
  EXPECT_EQ(paths[0], (Path{A, B, C}));
}

TEST(PathTools, Distances) {
  MVec3f closest;
  EXPECT_FLOAT_EQ(GetDistancePointPoint({1, 2, 3}, {4, 6, 3}), 5.0f);
  EXPECT_FLOAT_EQ(GetDistancePointSegment({3, 4, 0}, {0, 0, 0}, {0, 0, 0}, closest), 5.0f);
  EXPECT_EQ(closest, (MVec3f{0, 0, 0}));
  EXPECT_FLOAT_EQ(GetDistancePointSegment({2, 3, 0}, A, B, closest), 3.0f);
  EXPECT_EQ(closest, (MVec3f{2, 0, 0}));
  EXPECT_FLOAT_EQ(GetDistancePointSegment({-3, 4, 0}, A, B, closest), 5.0f);
  EXPECT_EQ(closest, A);
  float distance = 0;
  EXPECT_FALSE(GetClosestPointOnPath({A}, X, closest, distance));
  EXPECT_EQ(distance, std::numeric_limits<float>::max());
  EXPECT_TRUE(GetClosestPointOnPath({A, B, C}, {5, 1, 0}, closest, distance));
  EXPECT_EQ(closest, X);
  EXPECT_FLOAT_EQ(distance, 1.0f);
  // Equal distances: the first path wins.
  EXPECT_EQ(GetClosestPath({{A}, {{0, 2, 0}, {4, 2, 0}}, {{0, -2, 0}, {4, -2, 0}}}, {1, 0, 0}, closest, distance), 1);
  EXPECT_EQ(GetClosestPath({{A}}, X, closest, distance), -1);
}

TEST(PathTools, UniformDiscretizationOfAStraightPath) {
  const Paths paths{{{0, 0, 0}, {10, 0, 0}}};
  const Paths normals{{nA, nB}};
  Paths out, outNormals;
  EXPECT_TRUE(GetUniformDiscretization(paths, normals, 3.0f, {1, 1, 1}, out, outNormals));
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 4u);
  const float expected[4] = {0, 10.0f / 3, 20.0f / 3, 10};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(out[0][k].x, expected[k], 1e-5f);
    EXPECT_EQ(out[0][k].y, 0.0f);
  }
  EXPECT_EQ(out[0].back(), (MVec3f{10, 0, 0}));
  // Inner samples take the normal more nearly across the segment (nB).
  EXPECT_EQ(outNormals[0], (Path{nA, nB, nB, nB}));
}

// A path of length 10 along y. Scale (1, 1.005, 1) counts as uniform: the
// step 2.005 fits 4 times in 10. Scale (1, 1.02, 1) does not: lengths are
// measured scaled (10.2), where the step 2.02 fits 5 times, and the samples
// come back unscaled, 2 apart.
TEST(PathTools, UniformDiscretizationScale) {
  const Paths paths{{{0, 0, 0}, {0, 10, 0}}};
  const Paths normals{{nA, nA}};
  Paths out, outNormals;
  GetUniformDiscretization(paths, normals, 2.005f, {1, 1.005f, 1}, out, outNormals);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 5u);
  out.clear();
  outNormals.clear();
  GetUniformDiscretization(paths, normals, 2.02f, {1, 1.02f, 1}, out, outNormals);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 6u);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[0][k].y, 2.0f * k, 1e-5f);
  // A uniform scale of 2 divides the step by 2.
  out.clear();
  GetUniformDiscretization(paths, normals, 5.0f, {2, 2, 2}, out, outNormals);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 5u);
}

TEST(PathTools, UniformDiscretizationSkipsShortPathsAndRefusesTinySteps) {
  const Paths paths{{A}, {A, {1, 0, 0}}};
  const Paths normals{{nA}, {nA, nA}};
  Paths out, outNormals;
  GetUniformDiscretization(paths, normals, 3.0f, {1, 1, 1}, out, outNormals);
  EXPECT_TRUE(out.empty());
  const Paths longPath{{A, {1000, 0, 0}}};
  const Paths longNormals{{nA, nA}};
  EXPECT_THROW(GetUniformDiscretization(longPath, longNormals, 1e-6f, {1, 1, 1}, out, outNormals), std::length_error);
}

TEST(PathTools, RemovePointFromExtrimities) {
  Paths paths{{X, A, B, X}, {X}, {A, B}, {}};
  Paths normals{{nC, nA, nB, nC}, {nC}, {nA, nB}, {}};
  EXPECT_TRUE(RemovePointFromExtrimities(paths, normals, X));
  EXPECT_EQ(paths, (Paths{{A, B}, {}, {A, B}, {}}));
  EXPECT_EQ(normals, (Paths{{nA, nB}, {}, {nA, nB}, {}}));
  EXPECT_FALSE(RemovePointFromExtrimities(paths, normals, X));
}

TEST(PathTools, NormalListsMustMatchThePaths) {
  Paths paths{{A, B, C}};
  Paths shortNormals{{nA, nB}};
  Paths missing;
  Paths out, outNormals;
  EXPECT_THROW(KeepPathsContainingPoint(paths, shortNormals, X), std::invalid_argument);
  EXPECT_THROW(ForceStartPoint(paths, missing, X), std::invalid_argument);
  EXPECT_THROW(CutAtPoint(paths, shortNormals, X), std::invalid_argument);
  EXPECT_THROW(RemovePointFromExtrimities(paths, missing, X), std::invalid_argument);
  EXPECT_THROW(GetUniformDiscretization(paths, shortNormals, 1, {1, 1, 1}, out, outNormals), std::invalid_argument);
}

}  // namespace volcore
