#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "../kernels/TestMeshes.h"
#include "T3D/MMesh.h"
#include "T3D/RecordRows.h"
#include "kernels/AABB.h"
#include "kernels/facet_components.h"
#include "kernels/per_face_normals.h"
#include "mesh/getFaceNormal.h"
#include "meshplane/IntersectionMeshPlane.h"

namespace volcore {

using namespace Tarvo3D::LibrariesLEGACY::Math;
using testmeshes::TestMesh;

namespace {

struct Cut {
  std::vector<IntersectionOnFace> records;
  Paths paths;
  Paths normals;
};

MVec3f unit(MVec3f v) { return v * (1.0f / v.Length()); }

Cut cutMesh(const TestMesh& mesh, const MVec3f& point, const MVec3f& normal, bool stayInComponent = false,
            const Eigen::VectorXi& components = {}) {
  kernels::AABB tree;
  tree.init(mesh.V, mesh.F);
  Cut cut;
  IntersectionMeshPlane::Execute(mesh.V, mesh.F, tree, components, point, normal, stayInComponent, cut.records);
  // Links point into the records: chain a copy so that the records above stay as recorded.
  std::vector<IntersectionOnFace> chained = cut.records;
  IntersectionMeshPlane::EvaluatePaths(chained, cut.paths, cut.normals);
  return cut;
}

float pathLength(const Path& path) {
  float length = 0;
  for (size_t j = 1; j < path.size(); ++j) length += (path[j] - path[j - 1]).Length();
  return length;
}

bool closed(const Path& path, float tolerance) {
  return path.size() > 2 && (path.front() - path.back()).Length() <= tolerance;
}

void expectParallel(const Cut& cut) {
  ASSERT_EQ(cut.paths.size(), cut.normals.size());
  for (size_t i = 0; i < cut.paths.size(); ++i) {
    EXPECT_EQ(cut.paths[i].size(), cut.normals[i].size());
    EXPECT_GE(cut.paths[i].size(), 2u);
  }
}

// Each record's first and second link as indices into the records (-1: none).
std::vector<std::pair<int, int>> linkIndices(const std::vector<IntersectionOnFace>& records) {
  const auto indexOf = [&](const IntersectionOnFace* link) {
    return link == nullptr ? -1 : static_cast<int>(link - records.data());
  };
  std::vector<std::pair<int, int>> links;
  for (const IntersectionOnFace& record : records)
    links.emplace_back(indexOf(record.firstLink), indexOf(record.secondLink));
  return links;
}

// The links a scan of every later record for each record makes.
std::vector<std::pair<int, int>> linksByPairwiseScan(std::vector<IntersectionOnFace> records) {
  for (size_t i = 0; i < records.size(); ++i) {
    IntersectionOnFace& p = records[i];
    for (size_t j = i + 1; j < records.size() && !p.HasBothLinks(); ++j) {
      IntersectionOnFace& q = records[j];
      if (q.HasBothLinks()) continue;
      if (p.JoinsVerticesOnly() && q.JoinsVerticesOnly() &&
          SameEnd({p.firstEnd.x, p.secondEnd.x}, {q.firstEnd.x, q.secondEnd.x}))
        continue;
      if (SameEnd(p.firstEnd, q.firstEnd)) p.firstLink = &q, q.firstLink = &p;
      if (SameEnd(p.firstEnd, q.secondEnd)) p.firstLink = &q, q.secondLink = &p;
      if (SameEnd(p.secondEnd, q.firstEnd)) p.secondLink = &q, q.firstLink = &p;
      if (SameEnd(p.secondEnd, q.secondEnd)) p.secondLink = &q, q.secondLink = &p;
    }
  }
  return linkIndices(records);
}

}  // namespace

// The plane z = 0.5 crosses the four vertical edges and the four side
// diagonals: one closed path of eight crossings plus the first repeated, each
// point carrying the outward normal of its side.
TEST(IntersectionMeshPlane, CubeCutAtMidHeightIsOneClosedPath) {
  const TestMesh cube = testmeshes::unitCube();
  const Cut cut = cutMesh(cube, {0.3f, 0.2f, 0.5f}, {0, 0, 1});
  EXPECT_EQ(cut.records.size(), 8u);
  expectParallel(cut);
  ASSERT_EQ(cut.paths.size(), 1u);
  const Path& path = cut.paths[0];
  ASSERT_EQ(path.size(), 9u);
  EXPECT_TRUE(closed(path, 1e-6f));
  EXPECT_FLOAT_EQ(pathLength(path), 4.0f);
  for (size_t j = 0; j < path.size(); ++j) {
    const MVec3f& p = path[j];
    EXPECT_FLOAT_EQ(p.z, 0.5f);
    const bool onSide = p.x == 0 || p.x == 1 || p.y == 0 || p.y == 1;
    EXPECT_TRUE(onSide) << j;
    const MVec3f& n = cut.normals[0][j];
    EXPECT_EQ(n.z, 0.0f);
    EXPECT_FLOAT_EQ(n.Length(), 1.0f);
  }
}

TEST(IntersectionMeshPlane, PlaneThatMissesGivesNothing) {
  const Cut above = cutMesh(testmeshes::unitCube(), {0, 0, 2}, {0, 0, 1});
  EXPECT_TRUE(above.records.empty());
  EXPECT_TRUE(above.paths.empty());
  const Cut outside = cutMesh(testmeshes::torusMesh(40, 20, 10, 3), {14, 0, 0}, {1, 0, 0});
  EXPECT_TRUE(outside.records.empty());
}

// s = x + 0.7 y + 0.4 z - 1 puts corner 1 (1, 0, 0) on the plane with its
// neighbours 0 below and 3 and 5 above: faces (1, 2, 3) and (1, 5, 4) cross
// at that corner, recorded as their second point, and link through it.
TEST(IntersectionMeshPlane, PlaneThroughAVertexLinksThroughTheVertexEnd) {
  const TestMesh cube = testmeshes::unitCube();
  const MVec3f normal = unit({1.0f, 0.7f, 0.4f});
  const Cut cut = cutMesh(cube, {1, 0, 0}, normal);
  std::vector<const IntersectionOnFace*> throughCorner;
  for (const IntersectionOnFace& record : cut.records)
    if (record.secondEnd == MVec2i{1, 1}) throughCorner.push_back(&record);
  ASSERT_EQ(throughCorner.size(), 2u);
  for (const IntersectionOnFace* record : throughCorner) {
    EXPECT_EQ(record->secondPoint, (MVec3f{1, 0, 0}));
    EXPECT_NE(record->firstEnd.x, record->firstEnd.y);
  }
  std::vector<IntersectionOnFace> linked = cut.records;
  IntersectionMeshPlane::LinkIntersectionOnFaces(linked);
  const IntersectionOnFace* first = nullptr;
  for (const IntersectionOnFace& record : linked)
    if (record.secondEnd == MVec2i{1, 1}) {
      if (first == nullptr) {
        first = &record;
      } else {
        EXPECT_EQ(first->secondLink, &record);
        EXPECT_EQ(record.secondLink, first);
      }
    }
  ASSERT_EQ(cut.paths.size(), 1u);
  EXPECT_TRUE(closed(cut.paths[0], 1e-6f));
  for (const MVec3f& p : cut.paths[0]) EXPECT_NEAR(p.Dot(normal) - normal.x, 0.0f, 1e-6f);
}

// The plane x = y holds the cube's vertical edges 0-4 and 3-7. Each is
// recorded once though two faces hold it; the cut is the closed rectangle
// through the four corners on the plane.
TEST(IntersectionMeshPlane, EdgeInThePlaneIsRecordedOnce) {
  const TestMesh cube = testmeshes::unitCube();
  const Cut cut = cutMesh(cube, {0, 0, 0}, unit({1, -1, 0}));
  int edge04 = 0, edge37 = 0;
  for (const IntersectionOnFace& record : cut.records) {
    if (!record.JoinsVerticesOnly()) continue;
    edge04 += SameEnd({record.firstEnd.x, record.secondEnd.x}, {0, 4});
    edge37 += SameEnd({record.firstEnd.x, record.secondEnd.x}, {3, 7});
  }
  EXPECT_EQ(edge04, 1);
  EXPECT_EQ(edge37, 1);
  ASSERT_EQ(cut.paths.size(), 1u);
  const Path& path = cut.paths[0];
  EXPECT_TRUE(closed(path, 1e-6f));
  EXPECT_NEAR(pathLength(path), 2.0f + 2.0f * std::sqrt(2.0f), 1e-5f);
  for (const MVec3f corner : {MVec3f{0, 0, 0}, MVec3f{1, 1, 0}, MVec3f{1, 1, 1}, MVec3f{0, 0, 1}})
    EXPECT_NE(std::find(path.begin(), path.end(), corner), path.end());
}

// z = 0 holds the bottom face: its two triangles lie in the plane and give
// nothing; the four bottom edges come from the side faces, once each.
TEST(IntersectionMeshPlane, FaceInThePlaneGivesNothingItsEdgesComeFromTheSides) {
  const TestMesh cube = testmeshes::unitCube();
  const Cut cut = cutMesh(cube, {0, 0, 0}, {0, 0, 1});
  ASSERT_EQ(cut.records.size(), 4u);
  for (const IntersectionOnFace& record : cut.records) EXPECT_TRUE(record.JoinsVerticesOnly());
  ASSERT_EQ(cut.paths.size(), 1u);
  EXPECT_EQ(cut.paths[0].size(), 5u);
  EXPECT_EQ(cut.paths[0].front(), cut.paths[0].back());
}

TEST(IntersectionMeshPlane, CornerTouchingThePlaneGivesNothing) {
  const Cut cut = cutMesh(testmeshes::unitCube(), {1, 1, 1}, unit({1, 1, 1}));
  EXPECT_TRUE(cut.records.empty());
}

// The area a path bounds in the plane of unit normal n, closed from its last
// point back to its first.
float enclosedArea(const Path& path, const MVec3f& n) {
  MVec3f twice{0, 0, 0};
  for (size_t j = 0; j < path.size(); ++j) twice += path[j].Cross(path[(j + 1) % path.size()]);
  return std::fabs(twice.Dot(n)) / 2;
}

// A cube missing one triangle: where the plane crosses the gap, the cut is
// one open path through every crossing, whichever record the chaining starts
// from, and closed across the gap it bounds the intact cube's section. The
// cut opens exactly when the missing triangle is one the plane crosses.
TEST(IntersectionMeshPlane, AGapInTheSurfaceGivesOneOpenPathThatClosesOverIt) {
  const TestMesh intact = testmeshes::unitCube();
  struct Plane {
    MVec3f point, normal;
  };
  const Plane planes[] = {{{0.5f, 0.5f, 0.3f}, {0, 0, 1}},
                          {{0.5f, 0.5f, 0.5f}, unit({1, 1.5f, 1})},
                          {{0.5f, 0.5f, 0.5f}, unit({-0.4f, 1, -1.3f})},
                          {{1, 0, 0}, unit({1, 0.7f, 0.4f})}};
  for (const Plane& plane : planes) {
    const Cut whole = cutMesh(intact, plane.point, plane.normal);
    ASSERT_EQ(whole.paths.size(), 1u);
    size_t openCuts = 0;
    const float section = enclosedArea(whole.paths[0], plane.normal);
    for (Eigen::Index missing = 0; missing < intact.F.rows(); ++missing) {
      SCOPED_TRACE(testing::Message() << "normal " << plane.normal.x << " " << plane.normal.y << " " << plane.normal.z
                                      << ", triangle " << missing << " missing");
      TestMesh open = intact;
      open.F.resize(intact.F.rows() - 1, 3);
      open.F << intact.F.topRows(missing), intact.F.bottomRows(intact.F.rows() - missing - 1);
      const Cut cut = cutMesh(open, plane.point, plane.normal);
      ASSERT_EQ(cut.paths.size(), 1u);
      openCuts += !closed(cut.paths[0], 1e-6f);
      for (size_t start = 0; start < cut.records.size(); ++start) {
        Cut chained{cut.records, {}, {}};
        std::vector<IntersectionOnFace>& records = chained.records;
        std::rotate(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(start), records.end());
        IntersectionMeshPlane::EvaluatePaths(records, chained.paths, chained.normals);
        expectParallel(chained);
        ASSERT_EQ(chained.paths.size(), 1u) << "starting at record " << start;
        EXPECT_EQ(chained.paths[0].size(), records.size() + 1);
        EXPECT_NEAR(enclosedArea(chained.paths[0], plane.normal), section, 1e-5f) << "starting at record " << start;
      }
    }
    EXPECT_EQ(openCuts, whole.records.size());
  }
}

// Horizontal cuts of a torus (ring radius R, tube radius r) at |h| < r are
// two circles whose lengths add up to 4 pi R; cuts through the axis are two
// circles of radius r, 4 pi r in all.
TEST(IntersectionMeshPlane, TorusCutsAreClosedOnThePlaneAndOfTheRightLength) {
  const float R = 10, r = 3;
  const TestMesh torus = testmeshes::torusMesh(360, 180, R, r);
  struct Plane {
    MVec3f point, normal;
    float length;
  };
  std::vector<Plane> planes;
  for (float h : {-2.5f, -1.0f, 0.0f, 0.7f, 2.0f})
    planes.push_back({{0.1f, 0.2f, h}, {0, 0, 1}, 4 * std::numbers::pi_v<float> * R});
  for (float angle : {0.1f, 0.8f, 2.0f, 2.9f})
    planes.push_back({{0, 0, 0.3f}, {std::cos(angle), std::sin(angle), 0}, 4 * std::numbers::pi_v<float> * r});
  for (const Plane& plane : planes) {
    SCOPED_TRACE(testing::Message() << "normal " << plane.normal.x << " " << plane.normal.y << " " << plane.normal.z
                                    << ", point z " << plane.point.z);
    const Cut cut = cutMesh(torus, plane.point, plane.normal);
    expectParallel(cut);
    ASSERT_EQ(cut.paths.size(), 2u);
    float total = 0;
    const float d = -plane.point.Dot(plane.normal);
    for (const Path& path : cut.paths) {
      EXPECT_TRUE(closed(path, 1e-5f));
      for (const MVec3f& p : path) ASSERT_NEAR(p.Dot(plane.normal) + d, 0.0f, 1e-5f);
      total += pathLength(path);
    }
    EXPECT_NEAR(total, plane.length, plane.length * 0.005f);
  }
}

// Two tori side by side, one face component each: staying in the component
// of the face nearest to the plane point cuts only that torus.
TEST(IntersectionMeshPlane, StayInComponentCutsOnlyTheNearestComponent) {
  const TestMesh one = testmeshes::torusMesh(60, 30, 10, 3);
  TestMesh two;
  two.V.resize(2 * one.V.rows(), 3);
  two.F.resize(2 * one.F.rows(), 3);
  two.V << one.V, one.V.rowwise() + Eigen::RowVector3f(30, 0, 0);
  two.F << one.F, one.F.array() + static_cast<int32_t>(one.V.rows());
  Eigen::VectorXi components;
  ASSERT_EQ(kernels::facet_components(two.F, two.V.rows(), components), 2);
  const MVec3f normal{0, 0, 1};
  const Cut all = cutMesh(two, {30, 10, 0.5f}, normal);
  EXPECT_EQ(all.paths.size(), 4u);
  const Cut nearSecond = cutMesh(two, {30, 10, 0.5f}, normal, true, components);
  ASSERT_EQ(nearSecond.paths.size(), 2u);
  for (const Path& path : nearSecond.paths)
    for (const MVec3f& p : path) EXPECT_GT(p.x, 15.0f);
}

TEST(IntersectionMeshPlane, RefusesATreeOrComponentsOfAnotherMesh) {
  const TestMesh cube = testmeshes::unitCube();
  kernels::AABB tree;
  tree.init(cube.V, cube.F);
  std::vector<IntersectionOnFace> records;
  const kernels::MatrixX3i fewer = cube.F.topRows(6);
  EXPECT_THROW(IntersectionMeshPlane::Execute(cube.V, fewer, tree, {}, {0, 0, 0.5f}, {0, 0, 1}, false, records),
               std::invalid_argument);
  const Eigen::VectorXi tooFew = Eigen::VectorXi::Zero(3);
  EXPECT_THROW(IntersectionMeshPlane::Execute(cube.V, cube.F, tree, tooFew, {0, 0, 0.5f}, {0, 0, 1}, true, records),
               std::invalid_argument);
  kernels::AABB empty;
  IntersectionMeshPlane::Execute(cube.V, cube.F, empty, {}, {0, 0, 0.5f}, {0, 0, 1}, true, records);
  EXPECT_TRUE(records.empty());
}

// Links as a scan of every later record would make them: the linking looks
// only at the records that share an end, and must give the same links even
// where ends are shared by more than two records (non-manifold edges, fans
// of faces through a vertex on the plane, faces stored twice), where later
// links overwrite earlier ones.
TEST(IntersectionMeshPlane, LinksMatchAScanOfEveryLaterRecord) {
  std::mt19937 random(7);
  for (const int vertices : {3, 5, 12, 60}) {
    std::uniform_int_distribution<int> vertex(0, vertices - 1);
    const auto end = [&]() {
      const int a = vertex(random);
      return random() % 4 == 0 ? MVec2i{a, a} : MVec2i{a, vertex(random)};
    };
    std::vector<IntersectionOnFace> records(400);
    for (IntersectionOnFace& record : records) {
      record.firstEnd = end();
      record.secondEnd = end();
    }
    const std::vector<std::pair<int, int>> expected = linksByPairwiseScan(records);
    IntersectionMeshPlane::LinkIntersectionOnFaces(records);
    EXPECT_EQ(linkIndices(records), expected) << vertices << " vertices";
  }
}

// The face normal is one function: the kernels' normals, the mesh helper,
// the records and the normal a cut records for its face give the same floats
// (to the bit) for any triangle, (0, 0, 1) for a right triangle in z = 0 and
// (0, 0, 0) for three points on a line.
TEST(FaceNormal, EveryPartOfTheCodeGivesTheSameFloats) {
  TestMesh mesh = testmeshes::randomMesh(400, 11);
  mesh.V.row(0) << 0, 0, 0;
  mesh.V.row(1) << 2, 0, 0;
  mesh.V.row(2) << 0, 3, 0;
  mesh.V.row(3) << 1, 1, 1;
  mesh.V.row(4) << 2, 2, 2;
  mesh.F.row(0) << 0, 1, 2;
  mesh.F.row(1) << 0, 3, 4;
  kernels::MatrixX3f N;
  kernels::per_face_normals(mesh.V, mesh.F, N);
  EXPECT_EQ(N.row(0), Eigen::RowVector3f(0, 0, 1));
  EXPECT_EQ(N.row(1), Eigen::RowVector3f(0, 0, 0));

  MMesh records;
  for (Eigen::Index v = 0; v < mesh.V.rows(); ++v) records.vertices.push_back(ToRecord(mesh.V.row(v)));
  for (Eigen::Index f = 0; f < mesh.F.rows(); ++f)
    records.triangles.push_back({{mesh.F(f, 0), mesh.F(f, 1), mesh.F(f, 2)}});
  for (Eigen::Index f = 0; f < mesh.F.rows(); ++f) {
    SCOPED_TRACE(testing::Message() << "face " << f);
    const MVec3f expected = ToRecord(N.row(f));
    EXPECT_EQ(getFaceNormal(mesh.V, mesh.F, f), N.row(f).transpose());
    EXPECT_EQ(records.ComputeFaceNormal(static_cast<int32_t>(f)), expected);
    if (f < 2) continue;  // cut below: the two flat faces lie in no plane of constant z through their centre
    // The face alone, cut at the height of its centre, which crosses it.
    TestMesh face;
    face.V.resize(3, 3);
    for (int k = 0; k < 3; ++k) face.V.row(k) = mesh.V.row(mesh.F(f, k));
    face.F.resize(1, 3);
    face.F << 0, 1, 2;
    const Cut cut = cutMesh(face, {0, 0, face.V.col(2).mean()}, {0, 0, 1});
    ASSERT_EQ(cut.records.size(), 1u);
    EXPECT_EQ(cut.records[0].faceNormal, expected);
  }
}

}  // namespace volcore
