#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestMeshes.h"
#include "kernels/ray_mesh_intersect.h"
#include "kernels/ray_mesh_intersect_parallel.h"
#include "parallel/ParallelThreadCount.h"

namespace volcore {

namespace {

using kernels::Hit;
using testmeshes::TestMesh;

struct Ray {
  Eigen::RowVector3f origin, dir;
};

// Random rays from around a mesh, half of them aimed near one of its
// vertices so that most hit, plus rays through shared edges and corners of
// the grid (several faces at one t) and a zero direction.
std::vector<Ray> raysForTheMesh(const TestMesh& mesh) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> coordinate(-12.0f, 12.0f), direction(-1.0f, 1.0f);
  std::uniform_int_distribution<Eigen::Index> vertex(0, mesh.V.rows() - 1);
  std::vector<Ray> rays;
  for (int k = 0; k < 40; ++k) {
    const Eigen::RowVector3f origin(coordinate(random), coordinate(random), coordinate(random));
    const Eigen::RowVector3f target =
        mesh.V.row(vertex(random)) + 0.01f * Eigen::RowVector3f(direction(random), direction(random), 0.0f);
    rays.push_back({origin, k % 2 ? Eigen::RowVector3f(target - origin)
                                  : Eigen::RowVector3f(direction(random), direction(random), direction(random))});
  }
  rays.push_back({{2.5f, 3.5f, 4.0f}, {0, 0, -1}});  // the diagonal of a grid square
  rays.push_back({{2.0f, 3.0f, -4.0f}, {0, 0, 2}});  // a grid corner shared by six faces
  rays.push_back({{0.5f, 0.5f, 1.0f}, {0, 0, 0}});
  return rays;
}

// A grid with a second copy of its faces listed after the first: every hit
// on the grid comes twice at equal t, once from each half of the face list.
TestMesh doubledGrid() {
  TestMesh mesh = testmeshes::gridMesh(9, 7);
  const Eigen::Index rows = mesh.F.rows();
  mesh.F.conservativeResize(2 * rows, 3);
  mesh.F.bottomRows(rows) = mesh.F.topRows(rows);
  return mesh;
}

std::vector<std::pair<std::string, TestMesh>> meshesForTheRays() {
  return {{"torus", testmeshes::torusMesh(40, 24, 6.0f, 2.0f)},
          {"random", testmeshes::randomMesh(3001, 5)},
          {"doubled grid", doubledGrid()},
          {"fewer faces than threads", testmeshes::unitCube()},
          {"no face", TestMesh{testmeshes::unitCube().V, kernels::MatrixX3i(0, 3)}}};
}

void expectSameHits(const std::vector<Hit>& found, const std::vector<Hit>& expected) {
  ASSERT_EQ(found.size(), expected.size());
  for (size_t k = 0; k < found.size(); ++k) {
    EXPECT_EQ(found[k].id, expected[k].id) << "hit " << k;
    EXPECT_EQ(found[k].gid, -1);
    EXPECT_EQ(found[k].u, expected[k].u);
    EXPECT_EQ(found[k].v, expected[k].v);
    EXPECT_EQ(found[k].t, expected[k].t);
  }
}

}  // namespace

// Whatever the thread count, the chunks give back the one-thread list hit for
// hit: sorted by t, equal parameters in face order, ids of the whole mesh.
TEST(RayMeshIntersectParallel, GivesTheHitsOfTheSerialQueryInItsOrder) {
  for (const unsigned threads : {1u, 3u, 16u}) {
    const ScopedParallelThreadCount scope(threads);
    for (const auto& [name, mesh] : meshesForTheRays()) {
      SCOPED_TRACE(name + " on " + std::to_string(threads) + " threads");
      size_t hitCount = 0;
      for (const Ray& ray : raysForTheMesh(mesh)) {
        std::vector<Hit> expected, found{{7, 7, 7, 7, 7}};
        const bool any = kernels::ray_mesh_intersect(ray.origin, ray.dir, mesh.V, mesh.F, expected);
        EXPECT_EQ(kernels::ray_mesh_intersect_parallel(ray.origin, ray.dir, mesh.V, mesh.F, found), any);
        expectSameHits(found, expected);
        hitCount += found.size();
      }
      if (mesh.F.rows() > 100) EXPECT_GT(hitCount, 20u);
    }
  }
}

// A vertex number outside V in any chunk, the remainder included, throws.
TEST(RayMeshIntersectParallel, ThrowsOnVertexNumbersOutsideTheVertexRows) {
  const ScopedParallelThreadCount scope(4);
  const TestMesh torus = testmeshes::torusMesh(10, 5, 6.0f, 2.0f);  // 100 faces: chunks of 25
  for (const Eigen::Index face : {0, 30, 99}) {
    for (const int32_t vertex : {-1, static_cast<int32_t>(torus.V.rows())}) {
      kernels::MatrixX3i F = torus.F;
      F(face, 1) = vertex;
      std::vector<Hit> hits;
      EXPECT_THROW(kernels::ray_mesh_intersect_parallel({20, 0, 0}, {-1, 0, 0}, torus.V, F, hits), std::out_of_range)
          << "face " << face << ", vertex " << vertex;
    }
  }
}

}  // namespace volcore
