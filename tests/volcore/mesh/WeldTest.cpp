// Welding of duplicate vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "mesh/Optimize.h"
#include "mesh/RemoveDuplicateVertices.h"
#include "parallel/ParallelThreadCount.h"

namespace volcore {

namespace {

// NaN compares unequal even to itself; the cases below use it to check that vertices with a NaN
// coordinate never merge, not even with bit-identical copies.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Face indices are copied without a range check, so the out-of-range test can hand bad indices
// straight to Optimize.
SharedJSMesh makeMesh(const std::vector<std::array<float, 3>>& vertices, const std::vector<std::array<int, 3>>& faces) {
  SharedJSMesh mesh;
  mesh.V.resize(static_cast<Eigen::Index>(vertices.size()), 3);
  for (size_t v = 0; v < vertices.size(); ++v) {
    for (int a = 0; a < 3; ++a) mesh.V(v, a) = vertices[v][a];
  }
  mesh.F.resize(static_cast<Eigen::Index>(faces.size()), 3);
  for (size_t t = 0; t < faces.size(); ++t) {
    for (int k = 0; k < 3; ++k) mesh.F(t, k) = faces[t][k];
  }
  return mesh;
}

// The welded vertex of each input vertex, read through the faces (every
// input vertex of the cases below is used by a face).
std::vector<int> weldedVertexOf(const SharedJSMesh& input, const SharedJSMesh& welded) {
  // -1 marks an input vertex that no face uses. The lookup relies on Optimize keeping triangle t
  // at row t with its corners in order, which the sorted-vertices test below confirms.
  std::vector<int> of(static_cast<size_t>(input.V.rows()), -1);
  for (Eigen::Index t = 0; t < input.F.rows(); ++t) {
    for (int k = 0; k < 3; ++k) of[input.F(t, k)] = welded.F(t, k);
  }
  return of;
}

// Whether two labellings split the vertices into the same groups.
bool samePartition(const std::vector<int>& a, const std::vector<int>& b) {
  if (a.size() != b.size()) return false;
  std::map<int, int> aToB;
  std::map<int, int> bToA;
  for (size_t i = 0; i < a.size(); ++i) {
    // emplace keeps the first partner seen for a label, so a different partner later means an
    // a-group was split in b. The reverse map catches b merging a-groups: a = {0, 1} against b =
    // {5, 5} passes the forward check only.
    if (aToB.emplace(a[i], b[i]).first->second != b[i]) return false;
    if (bToA.emplace(b[i], a[i]).first->second != a[i]) return false;
  }
  return true;
}

// Lexicographic x, y, z order of rows without NaNs.
bool rowsAscending(const SharedJSMesh::Vertices& V) {
  for (Eigen::Index r = 1; r < V.rows(); ++r) {
    const auto a = V.row(r - 1);
    const auto b = V.row(r);
    // Tuple comparison with NaN is false both ways, so rows next to a NaN row are not compared at
    // all.
    if (a.hasNaN() || b.hasNaN()) continue;
    // Tuples order by x, then y, then z; -0 equals 0 here, so zeros of either sign pass in any
    // order.
    if (std::make_tuple(a(0), a(1), a(2)) > std::make_tuple(b(0), b(1), b(2))) return false;
  }
  return true;
}

struct WeldCase {
  std::string name;
  float epsilon;
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<int, 3>> faces;
  // Equal labels: input vertices expected to become one vertex.
  std::vector<int> groups;
};

std::vector<WeldCase> weldCases() {
  // With epsilon 0.1 the cell is 1, and rounding goes half away from zero: 0.5 and 0.9 give 1,
  // -0.5 and -0.9 give -1, and 0.4 gives 0, hence the groups {0, 0, 1, 1, 2}. In the degenerate
  // case the three equal corners collapse to one vertex while their triangle stays.
  return {
      {"exactDuplicatesWeld",
       0.0f,
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
       {{0, 1, 2}, {3, 4, 5}},
       {0, 1, 2, 1, 3, 2}},
      {"nearButNotEqualStayApartWithEpsilonZero", 0.0f, {{0, 0, 0}, {1e-7f, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {0, 1, 2}},
      {"minusZeroEqualsZero", 0.0f, {{0, -0.0f, 0}, {0, 0, 0}, {-0.0f, 0, -0.0f}}, {{0, 1, 2}}, {0, 0, 0}},
      // Cell 0.01: 0.001 and 0.004 round to 0, 0.006 to 1, -0.004 to -0 (= 0).
      {"epsilonSnapsToCells",
       0.001f,
       {{0.001f, 0, 0}, {0.004f, 0, 0}, {0.006f, 0, 0}, {-0.004f, 0, 0}},
       {{0, 1, 2}, {3, 2, 1}},
       {0, 0, 1, 0}},
      {"epsilonRoundsHalfAwayFromZero",
       0.1f,
       {{0.5f, 0, 0}, {0.9f, 0, 0}, {-0.5f, 0, 0}, {-0.9f, 0, 0}, {0.4f, 0, 0}},
       {{0, 1, 2}, {3, 4, 0}},
       {0, 0, 1, 1, 2}},
      {"degenerateTriangleKept",
       0.0f,
       {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
       {{0, 1, 2}, {3, 4, 5}},
       {0, 0, 0, 1, 2, 3}},
      {"nanNeverMerges",
       0.0f,
       {{kNaN, 0, 0}, {kNaN, 0, 0}, {0, kNaN, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, kNaN}},
       {{0, 1, 2}, {3, 4, 5}},
       {0, 1, 2, 3, 3, 4}},
      {"nanNeverMergesWithEpsilon",
       0.01f,
       {{kNaN, 0, 0}, {kNaN, 0, 0}, {1, 1, 1}, {1.001f, 1, 1}},
       {{0, 1, 2}, {3, 2, 1}},
       {0, 1, 2, 2}},
  };
}

class WeldTest : public ::testing::TestWithParam<WeldCase> {};

TEST_P(WeldTest, WeldsExactlyTheExpectedVertices) {
  const WeldCase& c = GetParam();
  const SharedJSMesh input = makeMesh(c.vertices, c.faces);
  SharedJSMesh welded = input;
  Optimize(&welded, c.epsilon, nullptr);

  EXPECT_EQ(welded.F.rows(), input.F.rows()) << "the triangle count never changes";
  EXPECT_TRUE(samePartition(weldedVertexOf(input, welded), c.groups));
  std::set<int> distinct(c.groups.begin(), c.groups.end());
  // No vertex may be left beyond one per group; for example, exactDuplicatesWeld goes from 6 input
  // vertices to 4.
  EXPECT_EQ(welded.V.rows(), static_cast<Eigen::Index>(distinct.size()));
  EXPECT_TRUE(rowsAscending(welded.V));
  // Without snapping, each corner keeps exactly its own coordinates.
  for (Eigen::Index t = 0; t < input.F.rows(); ++t) {
    for (int k = 0; k < 3; ++k) {
      const auto original = input.V.row(input.F(t, k));
      const auto result = welded.V.row(welded.F(t, k));
      // Snapping moves coordinates to cell values, so only epsilon 0 is checked. NaN corners are
      // skipped because NaN != NaN would fail even for identical bits.
      if (c.epsilon == 0.0f && !original.hasNaN()) {
        EXPECT_EQ(original, result);
      }
    }
  }
}

// The generator names each instance after its case, so a failure reports which case broke.
INSTANTIATE_TEST_SUITE_P(Cases, WeldTest, ::testing::ValuesIn(weldCases()),
                         [](const auto& info) { return info.param.name; });

TEST(Weld, WithoutDuplicatesKeepsTheCountAndSortsTheVertices) {
  const SharedJSMesh input = makeMesh({{2, 0, 0}, {1, 5, 0}, {1, 0, 9}, {0, 0, 0}}, {{0, 1, 2}, {3, 2, 1}});
  SharedJSMesh welded = input;
  // Sorting puts the old vertices 3, 2, 1, 0 at rows 0 to 3. Face {0, 1, 2} therefore becomes {3,
  // 2, 1}, and face {3, 2, 1} becomes {0, 1, 2}.
  Optimize(&welded, nullptr);
  SharedJSMesh::Vertices expectedV(4, 3);
  expectedV << 0, 0, 0, 1, 0, 9, 1, 5, 0, 2, 0, 0;
  SharedJSMesh::Faces expectedF(2, 3);
  expectedF << 3, 2, 1, 0, 1, 2;
  EXPECT_EQ(welded.V, expectedV);
  EXPECT_EQ(welded.F, expectedF);
}

TEST(Weld, UnusedVerticesStay) {
  SharedJSMesh mesh = makeMesh({{5, 5, 5}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}});
  Optimize(&mesh, nullptr);
  EXPECT_EQ(mesh.V.rows(), 4);
  // (5, 5, 5) is used by no face but is still kept; as the largest row it sorts last.
  EXPECT_EQ(mesh.V.row(3), Eigen::RowVector3f(5, 5, 5));
}

TEST(Weld, AnIndexOutsideTheVerticesFailsInsteadOfReading) {
  // The cases are one below zero, one past the last row and INT_MAX; the bad index sits in the
  // second face, so the check must cover faces after the first.
  for (int bad : {-1, 3, std::numeric_limits<int>::max()}) {
    SharedJSMesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, bad, 1}});
    EXPECT_THROW(Optimize(&mesh, nullptr), std::out_of_range) << bad;
  }
}

TEST(Weld, EmptyMeshStaysEmpty) {
  SharedJSMesh mesh;
  Optimize(&mesh, nullptr);
  EXPECT_EQ(mesh.V.rows(), 0);
  EXPECT_EQ(mesh.F.rows(), 0);
}

// A triangle soup with shared corners: each triangle of a grid copies its
// corners, so every grid point appears up to six times.
SharedJSMesh gridSoup(int cells, float nanShare, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0, 1);
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<int, 3>> faces;
  const auto corner = [&](int i, int j) {
    // i * 0.5 and j * 0.25 are exact in float, so the copies of a grid point are bit-equal and
    // weld with epsilon 0; the sine keeps the points out of a single plane.
    std::array<float, 3> p{i * 0.5f, j * 0.25f, std::sin(i * 0.1f)};
    // With probability nanShare, one randomly chosen coordinate of this copy becomes NaN, which
    // must keep that copy apart from the other copies of its grid point.
    if (unit(random) < nanShare) p[static_cast<size_t>(random() % 3)] = kNaN;
    vertices.push_back(p);
    return static_cast<int>(vertices.size() - 1);
  };
  for (int i = 0; i < cells; ++i) {
    for (int j = 0; j < cells; ++j) {
      // Each cell pushes two triangles with six fresh corners, giving 6 * cells^2 vertices: 864
      // for 12 cells and 5400 for 30.
      faces.push_back({corner(i, j), corner(i + 1, j), corner(i + 1, j + 1)});
      faces.push_back({corner(i, j), corner(i + 1, j + 1), corner(i, j + 1)});
    }
  }
  return makeMesh(vertices, faces);
}

TEST(Weld, ManyNaNsAmongDuplicatesSortSafely) {
  for (unsigned threads : {1u, 3u, 8u}) {
    const ScopedParallelThreadCount count(threads);
    // Seeding with the thread count also varies where the NaNs fall from run to run.
    const SharedJSMesh input = gridSoup(40, 0.2f, threads);
    SharedJSMesh welded = input;
    Optimize(&welded, nullptr);
    int nanVertices = 0;
    for (Eigen::Index v = 0; v < input.V.rows(); ++v) nanVertices += input.V.row(v).hasNaN() ? 1 : 0;
    int weldedNaN = 0;
    for (Eigen::Index v = 0; v < welded.V.rows(); ++v) weldedNaN += welded.V.row(v).hasNaN() ? 1 : 0;
    // The count matches only if no NaN vertex merged with any other vertex.
    EXPECT_EQ(weldedNaN, nanVertices) << "each NaN vertex stays on its own";
    EXPECT_TRUE(rowsAscending(welded.V));
    const std::vector<int> of = weldedVertexOf(input, welded);
    for (Eigen::Index v = 0; v < input.V.rows(); ++v) {
      if (!input.V.row(v).hasNaN()) {
        EXPECT_EQ(input.V.row(v), welded.V.row(of[v]));
      }
    }
  }
}

TEST(Weld, TheResultDoesNotDependOnTheThreadCount) {
  const SharedJSMesh input = gridSoup(30, 0.0f, 7);
  SharedJSMesh reference = input;
  {
    const ScopedParallelThreadCount one(1);
    Optimize(&reference, nullptr);
  }
  // 30 cells have 31 * 31 grid points, and without NaNs every copy welds onto its point.
  EXPECT_EQ(reference.V.rows(), 31 * 31);
  for (unsigned threads : {2u, 5u, 16u}) {
    const ScopedParallelThreadCount count(threads);
    SharedJSMesh welded = input;
    Optimize(&welded, nullptr);
    // Exact matrix equality means neither the grouping nor the coordinates a group keeps may
    // depend on the thread count.
    EXPECT_EQ(welded.V, reference.V);
    EXPECT_EQ(welded.F, reference.F);
  }
}

// A weld written the plain way: a stable sort of the vertex numbers by
// coordinates, a new group wherever the coordinates change, each group at the
// coordinates of its first member. For meshes without NaNs.
SharedJSMesh oracleWeld(const SharedJSMesh& input) {
  std::vector<int> order(static_cast<size_t>(input.V.rows()));
  std::iota(order.begin(), order.end(), 0);
  const auto row = [&](int v) { return std::make_tuple(input.V(v, 0), input.V(v, 1), input.V(v, 2)); };
  // The sort is stable, so equal rows keep ascending input order, and each group's first member is
  // its lowest-numbered vertex.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return row(a) < row(b); });
  std::vector<int> groupOf(order.size());
  std::vector<int> firsts;
  for (size_t i = 0; i < order.size(); ++i) {
    // Tuple equality treats -0 and 0 as equal, so both zeros share a group, and the group copies
    // the bits of its first member, sign of zero included.
    if (i == 0 || row(order[i - 1]) != row(order[i])) firsts.push_back(order[i]);
    groupOf[order[i]] = static_cast<int>(firsts.size()) - 1;
  }
  SharedJSMesh welded;
  welded.V.resize(static_cast<Eigen::Index>(firsts.size()), 3);
  for (size_t g = 0; g < firsts.size(); ++g) welded.V.row(g) = input.V.row(firsts[g]);
  // Every face corner is renamed to its group number; the face rows keep their order.
  welded.F = input.F.unaryExpr([&](int v) { return groupOf[v]; });
  return welded;
}

struct OracleCase {
  std::string name;
  int vertices;               // every third one starts a triangle; the last ones may be unused
  std::vector<float> values;  // the coordinates, drawn at random from these
  unsigned threads;
};

// Sizes around the weld's blocks of 16384 sorted keys, so that blocks end
// inside groups; few distinct points make groups that span blocks and sort
// buckets of more than 65536 keys, which all threads sort together; many
// distinct points make small buckets. Zeros of both signs weld, and the
// first member decides which one the welded vertex keeps.
std::vector<OracleCase> oracleCases() {
  const std::vector<float> fewPoints = {0.0f, -0.0f, 1.0f};
  std::vector<float> manyPoints;
  // Steps of 0.125 are exact in float, giving 401 distinct values plus -0.
  for (int i = -200; i <= 200; ++i) manyPoints.push_back(i * 0.125f);
  manyPoints.push_back(-0.0f);
  std::vector<OracleCase> cases;
  // 16383, 16384 and 16385 sit around one block boundary; 3 * 16384 + 1 fills three blocks plus
  // one key.
  for (int vertices : {16383, 16384, 16385, 3 * 16384 + 1}) {
    for (unsigned threads : {1u, 3u, 8u}) {
      const std::string size = std::to_string(vertices) + "_" + std::to_string(threads) + "threads";
      cases.push_back({"fewPoints" + size, vertices, fewPoints, threads});
      cases.push_back({"manyPoints" + size, vertices, manyPoints, threads});
    }
  }
  for (unsigned threads : {1u, 8u}) {
    // 240000 draws from three values give at most 27 distinct points, so each group is very large.
    cases.push_back({"largeBuckets_" + std::to_string(threads) + "threads", 240000, {0.0f, -0.0f, 2.0f}, threads});
  }
  return cases;
}

class WeldOracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(WeldOracleTest, MatchesThePlainWeldBitForBit) {
  const OracleCase& c = GetParam();
  std::mt19937 random(static_cast<unsigned>(c.vertices) * 31 + c.threads);
  SharedJSMesh input;
  input.V.resize(c.vertices, 3);
  for (Eigen::Index v = 0; v < input.V.rows(); ++v) {
    for (int a = 0; a < 3; ++a) input.V(v, a) = c.values[random() % c.values.size()];
  }
  // 16385 vertices give 5461 faces over vertices 0 to 16382, which leaves the last two unused.
  input.F.resize(c.vertices / 3, 3);
  for (Eigen::Index t = 0; t < input.F.rows(); ++t) {
    for (int k = 0; k < 3; ++k) input.F(t, k) = static_cast<int32_t>(3 * t + k);
  }
  const SharedJSMesh expected = oracleWeld(input);
  const ScopedParallelThreadCount count(c.threads);
  SharedJSMesh welded = input;
  Optimize(&welded, nullptr);
  ASSERT_EQ(welded.V.rows(), expected.V.rows());
  // memcmp compares bits, so a welded 0 where the group's first member held -0 fails, whereas a
  // float comparison would accept it.
  EXPECT_EQ(std::memcmp(welded.V.data(), expected.V.data(), expected.V.size() * sizeof(float)), 0)
      << "each welded vertex has the bits of its group's first member";
  EXPECT_EQ(welded.F, expected.F);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WeldOracleTest, ::testing::ValuesIn(oracleCases()),
                         [](const auto& info) { return info.param.name; });

TEST(WeldProgress, FewerThanAThousandVerticesReportNothing) {
  // 6 * 12 * 12 = 864.
  SharedJSMesh mesh = gridSoup(12, 0.0f, 1);  // 864 vertices
  ASSERT_LT(mesh.V.rows(), 1000);
  std::vector<int> reports;
  Optimize(&mesh, [&](int p) { reports.push_back(p); });
  EXPECT_TRUE(reports.empty());
}

TEST(WeldProgress, ReportsHalvedValuesOncePerThousand) {
  SharedJSMesh mesh = gridSoup(30, 0.0f, 1);  // 5400 vertices, 961 welded
  std::vector<int> reports;
  Optimize(&mesh, [&](int p) { reports.push_back(p); });
  // Walk: i = 999, 1999, ..., 4999 -> 25 i / 5400 halved; no fill report
  // (961 welded vertices).
  const std::vector<int> expected = {4 / 2, 9 / 2, 13 / 2, 18 / 2, 23 / 2};
  // For example, 25 * 1999 / 5400 = 9 in integer division, which halves to 4.
  EXPECT_EQ(reports, expected);
}

}  // namespace

}  // namespace volcore
