/*
 * Tests SupportPointsAlgo's setup and its progress reporting. Initialize maps each mesh vertex
 * through the matrix into `vertices`, keeps the inverse and a flag for whether one exists, and
 * builds the vertex topology; a second Initialize must leave nothing of an earlier run. The
 * progress tests hand the engine a pointer to a ProgressLog's sink and read back the values it
 * recorded, which shows that the last value sent is shared by all engines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "SupportTestMeshes.h"
#include "mesh/TempJSMesh.h"
#include "supports/SupportPointsAlgo.h"

namespace volcore {
namespace {

using support_test::AddLooseTriangle;
using support_test::HeightFieldUnderside;
using support_test::InitializeOn;

// Compares each component against an absolute tolerance; a tolerance of 0 demands exact equality,
// as the check of the uniform inverse below uses.
void ExpectNear(const MVec3f& actual, const MVec3f& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Column-major elements of a frame whose axes are orthogonal but not of unit
// length: x scaled by 2 and turned about z, y by 3, z by 0.5, then shifted.
MOrthoMat4f ScaledTurnedFrame() {
  const float c = std::cos(0.7f);
  const float s = std::sin(0.7f);
  // Elements 0..3 are the image of x, 4..7 of y, 8..11 of z, and 12..14 the shift (4, -5, 6); the
  // x and y columns have a dot product of -6cs + 6cs = 0.
  return MOrthoMat4f{{{2 * c, 2 * s, 0, 0, -3 * s, 3 * c, 0, 0, 0, 0, 0.5f, 0, 4, -5, 6, 1}}};
}

// A turn of 30 degrees about y followed by a z scale of 0.3: its axes are
// not orthogonal.
MOrthoMat4f TurnedThenFlattened() {
  const float c = std::cos(0.5235988f);
  const float s = std::sin(0.5235988f);
  // The x column (c, 0, -0.3s) and the z column (s, 0, 0.3c) have a dot product of 0.91cs, about
  // 0.39, yet the determinant is 0.3c² + 0.3s² = 0.3, so the matrix still has an inverse.
  return MOrthoMat4f{{{c, 0, -0.3f * s, 0, 0, 1, 0, 0, s, 0, 0.3f * c, 0, 1, 2, 3, 1}}};
}

TEST(SupportPointsAlgoInitialize, WorkingVerticesFollowTheMatrixAndTheInverseReturnsThem) {
  // A 3 x 3 grid gives 16 vertices, with heights i*j - 1 from -1 to 8.
  const MMesh field = HeightFieldUnderside(3, [](int i, int j) { return float(i * j) - 1; });
  struct Case {
    const char* name;
    MOrthoMat4f matrix;
  };
  const MOrthoMat4f uniform{{{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 20, 30, 1}}};
  for (const Case& c :
       {Case{"identity", MMat4fBase::s_identity}, Case{"uniform scale", uniform},
        Case{"scaled turned frame", ScaledTurnedFrame()}, Case{"turned then flattened", TurnedThenFlattened()}}) {
    SCOPED_TRACE(c.name);
    SupportPointsAlgo engine;
    InitializeOn(engine, field, c.matrix);
    EXPECT_TRUE(engine.matrixInvertible);
    ASSERT_EQ(engine.vertices.size(), field.vertices.size());
    for (size_t v = 0; v < field.vertices.size(); ++v) {
      const MVec3f& p = field.vertices[v];
      const float* m = c.matrix.m;
      // The expected point is the column-major product of the matrix with (p, 1): row r uses
      // elements r, 4+r, 8+r and 12+r.
      ExpectNear(engine.vertices[v],
                 {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                  m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]},
                 1e-5f);
      // Sending the working vertex back through the inverse must return the input vertex.
      ExpectNear(engine.inverseMatrix.Apply(engine.vertices[v]), p, 1e-5f);
    }
    // The inverse's bottom row must be exactly (0, 0, 0, 1), so that it is still affine.
    EXPECT_EQ(engine.inverseMatrix[3], 0);
    EXPECT_EQ(engine.inverseMatrix[7], 0);
    EXPECT_EQ(engine.inverseMatrix[11], 0);
    EXPECT_EQ(engine.inverseMatrix[15], 1);
  }
  SupportPointsAlgo engine;
  InitializeOn(engine, field, uniform);
  // Scales by 1/2 and undoes the shift.
  for (int k : {0, 5, 10}) EXPECT_EQ(engine.inverseMatrix[k], 0.5f);
  // The shift (10, 20, 30) scaled by 1/2 and negated gives (-5, -10, -15), with no tolerance.
  ExpectNear({engine.inverseMatrix[12], engine.inverseMatrix[13], engine.inverseMatrix[14]}, {-5, -10, -15}, 0);
}

// A matrix that flattens space, or holds a value that is not a number, has
// no inverse; one that merely scales down has one, however small.
TEST(SupportPointsAlgoInitialize, AMatrixThatFlattensSpaceHasNoInverse) {
  const MMesh field = HeightFieldUnderside(2, [](int i, int j) { return float(i + j); });
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    MOrthoMat4f matrix;
    bool invertible;
  };
  // "axes in one plane" has a determinant of 1e-8, larger than the 1e-12 of "scaled by 1e-4", yet
  // only the latter is expected to invert, so the expectations rule out a fixed bound on the
  // determinant alone.
  const Case cases[] = {
      {"z scale 0", {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}}, false},
      {"two equal axes", {{{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}, false},
      {"axes in one plane", {{{1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1e-8f, 0, 0, 0, 0, 1}}}, false},
      {"a NaN axis", {{{nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}, false},
      {"an infinite shift", {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, INFINITY, 1}}}, false},
      {"scaled by 1e-4", {{{1e-4f, 0, 0, 0, 0, 1e-4f, 0, 0, 0, 0, 1e-4f, 0, 0, 0, 0, 1}}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SupportPointsAlgo engine;
    InitializeOn(engine, field, c.matrix);
    EXPECT_EQ(engine.matrixInvertible, c.invertible);
  }
}

TEST(SupportPointsAlgoInitialize, ASecondInitializeGivesTheStateOfANewEngine) {
  // The first mesh is larger (49 vertices against 9) and uneven, so any array left over from it
  // would differ in size or content from a fresh engine's.
  const MMesh first = HeightFieldUnderside(6, [](int i, int j) { return float((i * 7 + j * 3) % 5); });
  const MMesh second = HeightFieldUnderside(2, [](int, int) { return 1.0f; });
  SupportPointsAlgo reused;
  InitializeOn(reused, first);
  reused.ComputeOverhangGroups();
  reused.vertexColors.assign(reused.vertices.size(), 0xFF0000);
  reused.markerVertices.push_back({1, 2, 3});
  reused.markerTriangles.push_back({{0, 0, 0}});
  // Results are put in by hand as well as by ComputeOverhangGroups, so that every kind of output a
  // run can leave is present before the second Initialize.
  reused.supportPoints.push_back({{1, 2, 3}, {0, 0, -1}, -1});
  InitializeOn(reused, second);
  SupportPointsAlgo fresh;
  InitializeOn(fresh, second);
  EXPECT_EQ(reused.vertices, fresh.vertices);
  EXPECT_TRUE(reused.faceFlags.empty());
  EXPECT_TRUE(reused.faceGroups.empty());
  EXPECT_TRUE(reused.minimaVertices.empty());
  EXPECT_TRUE(reused.minimaPositions.empty());
  EXPECT_TRUE(reused.vertexColors.empty());
  EXPECT_TRUE(reused.markerVertices.empty());
  EXPECT_TRUE(reused.markerTriangles.empty());
  EXPECT_TRUE(reused.supportPoints.empty());
  // The order within a corner list is not fixed: compare them as sets.
  for (int32_t v = 0; v < reused.mesh.vertexCount; ++v) {
    const auto corners = [v](const SupportPointsAlgo& engine) {
      const int32_t* items = engine.topology.cornerLists.Items(v);
      std::vector<int32_t> list(items, items + engine.topology.cornerLists.Count(v));
      std::sort(list.begin(), list.end());
      return list;
    };
    EXPECT_EQ(corners(reused), corners(fresh)) << "vertex " << v;
  }
  // These arrays are compared whole, since their order is expected to match.
  EXPECT_EQ(reused.topology.oppositeHalfEdges, fresh.topology.oppositeHalfEdges);
  EXPECT_EQ(reused.topology.cornerLists.offsets, fresh.topology.cornerLists.offsets);
  EXPECT_EQ(reused.topology.borderCount, fresh.topology.borderCount);
  EXPECT_EQ(reused.topology.largestValence, fresh.topology.largestValence);
}

TEST(SupportPointsAlgoInitialize, AnEmptyMeshGivesEmptyStateAndNoGroups) {
  const MMesh empty;
  SupportPointsAlgo engine;
  InitializeOn(engine, empty);
  EXPECT_TRUE(engine.vertices.empty());
  // An empty mesh counts as a successful group computation with zero groups, while filling
  // polygroups from it reports false.
  EXPECT_TRUE(engine.ComputeOverhangGroups());
  EXPECT_EQ(engine.groupCount, 0);
  EXPECT_TRUE(engine.minimaVertices.empty());
  EXPECT_FALSE(engine.FillPolygroupsFromOverhangArea());
}

// A view whose index check failed must not reach the topology build, which
// writes through the indices.
TEST(SupportPointsAlgoInitialize, RefusesAViewWithIndicesOutOfRange) {
  std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::vector<int32_t> indices = {0, 2, 1000000};
  TempJSMesh view;
  view.positions = positions.data();
  view.floatCount = positions.size();
  view.indices = indices.data();
  view.intCount = indices.size();
  view.indicesInRange = false;
  SupportPointsAlgo engine;
  // With indicesInRange false the call throws std::out_of_range; the same buffers, with the index
  // set to 1 and the flag set to true, then initialize.
  EXPECT_THROW(engine.Initialize(view, MMat4fBase::s_identity), std::out_of_range);

  indices[2] = 1;
  view.indicesInRange = true;
  engine.Initialize(view, MMat4fBase::s_identity);
  EXPECT_EQ(engine.mesh.triangleCount, 1);
  // The engine keeps a pointer to the view, so the view must outlive its use.
  EXPECT_EQ(engine.jsMesh, &view);
  ASSERT_EQ(engine.ComputeOverhangGroups(), true);
  // The triangle (0,0,0), (0,1,0), (1,0,0) has its normal along -z, so its one face is an
  // overhang.
  EXPECT_EQ(engine.faceFlags[0], SupportPointsAlgo::OverhangFace);
}

// The sink captures this, so a ProgressLog must stay where it was built: a copy's sink would still
// push into the original's values.
struct ProgressLog {
  std::vector<int> values;
  std::function<void(int)> sink = [this](int value) { values.push_back(value); };
};

TEST(SupportPointsAlgoProgress, ComputeOverhangGroupsReportsItsStepsAndTheSearchOnce) {
  MMesh mesh;
  // The edges (0,2,0) and (2,0,0) give the normal (0,0,-4), facing down; with the extra vertex the
  // mesh has four vertices, one per search step.
  AddLooseTriangle(mesh, {0, 0, 0}, {0, 2, 0}, {2, 0, 0});
  mesh.vertices.push_back({5, 5, 5});  // a fourth vertex without faces
  ProgressLog warmUp;
  SupportPointsAlgo engine;
  InitializeOn(engine, mesh);
  // Leaves the shared last value at 20, so that the 0 of the next run is sent.
  engine.progress = &warmUp.sink;
  engine.ComputeOverhangGroups();
  ASSERT_EQ(warmUp.values.back(), 20);

  ProgressLog log;
  engine.progress = &log.sink;
  engine.ComputeOverhangGroups();
  // 0 on entry, 1 before the search, trunc(v * 19 / 4 + 1) for v = 0 .. 3
  // (1 dropped as a repeat), 5 after the search, 20 at the end.
  EXPECT_EQ(log.values, (std::vector<int>{0, 1, 5, 10, 15, 5, 20}));
}

TEST(SupportPointsAlgoProgress, EnginesShareTheLastValueSent) {
  ProgressLog first;
  ProgressLog second;
  SupportPointsAlgo a;
  SupportPointsAlgo b;
  a.progress = &first.sink;
  b.progress = &second.sink;
  // Values are truncated, so 42.9 is sent as 42; b's 42.0 then matches the shared 42 and is
  // dropped, while its 43.5 sends 43.
  a.updateProgress(42.9f);
  b.updateProgress(42.0f);
  b.updateProgress(43.5f);
  a.updateProgress(43.0f);
  SupportPointsAlgo silent;
  silent.updateProgress(44);  // no sink: neither sent nor remembered
  // The silent engine left the shared value at 43, so this 43 is a repeat for a and is not sent.
  a.updateProgress(43.2f);
  EXPECT_EQ(first.values, (std::vector<int>{42}));
  EXPECT_EQ(second.values, (std::vector<int>{43}));
}

}  // namespace
}  // namespace volcore
