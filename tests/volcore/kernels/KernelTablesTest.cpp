#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "TestMeshes.h"
#include "kernels/mesh_fingerprint.h"
#include "kernels/per_face_normals.h"
#include "kernels/point_triangle_squared_distance.h"
#include "kernels/ray_box_intersect.h"
#include "kernels/ray_mesh_intersect.h"
#include "kernels/ray_triangle_intersect.h"

namespace volcore {

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct RayTriangleCase {
  const char* name;
  Eigen::Vector3d origin, dir;
  bool meets;
  double t, u, v;
};

}  // namespace

// Triangle (0,0,0) (1,0,0) (0,1,0) in the plane z = 0.
TEST(RayTriangleIntersect, Table) {
  const Eigen::Vector3d v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0);
  const RayTriangleCase cases[] = {
      {"from above, front side", {0.25, 0.25, 2}, {0, 0, -1}, true, 2, 0.25, 0.25},
      {"from below, back side", {0.25, 0.5, -3}, {0, 0, 1}, true, 3, 0.25, 0.5},
      {"slanted direction, t in units of its length", {0, 0, 1}, {0.5, 0, -2}, true, 0.5, 0.25, 0},
      {"through a corner", {1, 0, 1}, {0, 0, -1}, true, 1, 1, 0},
      {"on the long edge", {0.5, 0.5, 1}, {0, 0, -1}, true, 1, 0.5, 0.5},
      {"outside, beyond the long edge", {0.6, 0.6, 1}, {0, 0, -1}, false, 0, 0, 0},
      {"outside, left of the triangle", {-0.1, 0.5, 1}, {0, 0, -1}, false, 0, 0, 0},
      {"behind the origin: meets at negative t", {0.2, 0.2, -1}, {0, 0, -1}, true, -1, 0.2, 0.2},
      {"parallel to the plane", {0.2, 0.2, 1}, {1, 0, 0}, false, 0, 0, 0},
      {"in the plane", {-1, 0.2, 0}, {1, 0, 0}, false, 0, 0, 0},
      {"zero direction", {0.2, 0.2, 1}, {0, 0, 0}, false, 0, 0, 0},
  };
  for (const RayTriangleCase& c : cases) {
    double t = 0, u = 0, v = 0;
    ASSERT_EQ(kernels::ray_triangle_intersect(c.origin, c.dir, v0, v1, v2, t, u, v), c.meets) << c.name;
    if (!c.meets) continue;
    EXPECT_DOUBLE_EQ(t, c.t) << c.name;
    EXPECT_DOUBLE_EQ(u, c.u) << c.name;
    EXPECT_DOUBLE_EQ(v, c.v) << c.name;
  }
}

TEST(RayTriangleIntersect, CollinearCornersAreNeverMet) {
  double t = 0, u = 0, v = 0;
  EXPECT_FALSE(kernels::ray_triangle_intersect({0.5, 1, 0}, {0, -1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, t, u, v));
  EXPECT_FALSE(kernels::ray_triangle_intersect({0.5, 0, 1}, {0, 0, -1}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, t, u, v));
}

// The cube seen along +z through (0.5, 0.5): its bottom at t = 1, its top at
// t = 2, sorted; a ray starting on the bottom face does not meet it.
TEST(RayMeshIntersect, HitsAtPositiveTSortedByT) {
  const testmeshes::TestMesh cube = testmeshes::unitCube();
  std::vector<kernels::Hit> hits;
  ASSERT_TRUE(kernels::ray_mesh_intersect({0.25f, 0.5f, -1}, {0, 0, 1}, cube.V, cube.F, hits));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_FLOAT_EQ(hits[0].t, 1.0f);
  EXPECT_FLOAT_EQ(hits[1].t, 2.0f);
  EXPECT_LT(hits[0].id, 2);  // a z = 0 face
  EXPECT_EQ(hits[0].gid, -1);
  ASSERT_TRUE(kernels::ray_mesh_intersect({0.25f, 0.5f, 0}, {0, 0, 1}, cube.V, cube.F, hits));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_FLOAT_EQ(hits[0].t, 1.0f);
  kernels::Hit nearest;
  EXPECT_FALSE(kernels::ray_mesh_intersect({0.25f, 0.5f, 3}, {0, 0, 1}, cube.V, cube.F, nearest));
  kernels::MatrixX3i bad = cube.F;
  bad(3, 2) = 8;
  EXPECT_THROW(kernels::ray_mesh_intersect({0.25f, 0.5f, -1}, {0, 0, 1}, cube.V, bad, hits), std::out_of_range);
}

TEST(RayBoxIntersect, Table) {
  const Eigen::AlignedBox3f box(Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(1, 2, 3));
  const float big = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    Eigen::RowVector3f origin, dir;
    float t1;
    bool meets;
    float tmin, tmax;
  };
  const Case cases[] = {
      {"along x through the box", {-1, 1, 1}, {1, 0, 0}, big, true, 1, 2},
      {"against x through the box", {3, 1, 1}, {-2, 0, 0}, big, true, 1, 1.5f},
      {"diagonal", {-1, -1, -1}, {1, 1, 1}, big, true, 1, 2},
      {"beside the box", {-1, 5, 1}, {1, 0, 0}, big, false, 0, 0},
      {"pointing away", {-1, 1, 1}, {-1, 0, 0}, big, false, 0, 0},
      {"starting inside", {0.5f, 1, 1}, {0, 0, 1}, big, true, -1, 2},
      {"box beyond t1", {-1, 1, 1}, {1, 0, 0}, 0.5f, false, 0, 0},
  };
  for (const Case& c : cases) {
    float tmin = 0, tmax = 0;
    ASSERT_EQ(kernels::ray_box_intersect(c.origin, c.dir, box, 0.0f, c.t1, tmin, tmax), c.meets) << c.name;
    if (!c.meets) continue;
    EXPECT_FLOAT_EQ(tmin, c.tmin) << c.name;
    EXPECT_FLOAT_EQ(tmax, c.tmax) << c.name;
  }
  float tmin = 0, tmax = 0;
  const Eigen::AlignedBox3f empty;
  EXPECT_FALSE(kernels::ray_box_intersect({0, 0, 0}, {1, 1, 1}, empty, 0.0f, big, tmin, tmax));
  EXPECT_FALSE(kernels::ray_box_intersect({0, 0, 0}, {0, 0, 0}, empty, 0.0f, big, tmin, tmax));
}

TEST(PointTriangleSquaredDistance, Regions) {
  const Eigen::RowVector3f a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
  struct Case {
    const char* name;
    Eigen::RowVector3f p, closest;
  };
  const Case cases[] = {
      {"above the face", {0.5f, 0.5f, 3}, {0.5f, 0.5f, 0}},
      {"beyond corner a", {-1, -1, 1}, {0, 0, 0}},
      {"beyond corner b", {3, -1, 0}, {2, 0, 0}},
      {"beyond corner c", {-1, 3, 0}, {0, 2, 0}},
      {"beyond edge ab", {1, -2, 0}, {1, 0, 0}},
      {"beyond edge ac", {-2, 1, 1}, {0, 1, 0}},
      {"beyond edge bc", {2, 2, 0}, {1, 1, 0}},
      {"on the face", {0.25f, 0.25f, 0}, {0.25f, 0.25f, 0}},
  };
  for (const Case& k : cases) {
    Eigen::RowVector3f closest;
    const float d = kernels::point_triangle_squared_distance(k.p, a, b, c, closest);
    EXPECT_TRUE(closest.isApprox(k.closest, 1e-6f) || closest.isZero() && k.closest.isZero()) << k.name;
    EXPECT_NEAR(d, (k.p - k.closest).squaredNorm(), 1e-5f) << k.name;
  }
}

TEST(PointTriangleSquaredDistance, FlatTrianglesGiveTheirNearestEdgeOrCorner) {
  Eigen::RowVector3f closest;
  const Eigen::RowVector3f p(0.5f, 1, 0);
  EXPECT_FLOAT_EQ(kernels::point_triangle_squared_distance(p, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, closest), 1.0f);
  EXPECT_TRUE(closest.isApprox(Eigen::RowVector3f(0.5f, 0, 0)));
  EXPECT_FLOAT_EQ(kernels::point_triangle_squared_distance(p, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, closest), 1.25f);
  EXPECT_EQ(closest, Eigen::RowVector3f(1, 1, 1));
}

TEST(PerFaceNormals, UnitNormalsAndZeroForFlatFaces) {
  testmeshes::TestMesh cube = testmeshes::unitCube();
  cube.F.row(11) << 0, 1, 1;  // degenerate
  kernels::MatrixX3f N;
  kernels::per_face_normals(cube.V, cube.F, N);
  ASSERT_EQ(N.rows(), 12);
  EXPECT_EQ(N.row(0), Eigen::RowVector3f(0, 0, -1));
  EXPECT_EQ(N.row(2), Eigen::RowVector3f(0, 0, 1));
  EXPECT_EQ(N.row(10), Eigen::RowVector3f(1, 0, 0));
  EXPECT_EQ(N.row(11), Eigen::RowVector3f(0, 0, 0));
  const testmeshes::TestMesh random = testmeshes::randomMesh(50, 4);
  kernels::per_face_normals(random.V, random.F, N);
  for (int f = 0; f < 50; ++f) EXPECT_NEAR(N.row(f).norm(), 1.0f, 1e-6f);
}

TEST(MeshFingerprint, FollowsTheContent) {
  const testmeshes::TestMesh mesh = testmeshes::randomMesh(100000, 8);
  const uint64_t original = kernels::mesh_fingerprint(mesh.V, mesh.F);
  EXPECT_EQ(kernels::mesh_fingerprint(testmeshes::TestMesh(mesh).V, testmeshes::TestMesh(mesh).F), original);
  testmeshes::TestMesh changed = mesh;
  changed.V(changed.V.rows() - 1, 1) = kNaN;  // the last row is always sampled
  EXPECT_NE(kernels::mesh_fingerprint(changed.V, changed.F), original);
  changed = mesh;
  changed.F.row(0) << mesh.F(0, 1), mesh.F(0, 0), mesh.F(0, 2);
  EXPECT_NE(kernels::mesh_fingerprint(changed.V, changed.F), original);
  EXPECT_NE(kernels::mesh_fingerprint(mesh.V, mesh.F.topRows(99999)), original);
  EXPECT_NE(kernels::mesh_fingerprint(kernels::MatrixX3f(0, 3), kernels::MatrixX3i(0, 3)),
            kernels::mesh_fingerprint(kernels::MatrixX3f(0, 3), mesh.F.topRows(1)));
}

}  // namespace volcore
