// Bounded squared distances of groups of points: the values of the query
// tree's own search, bit for bit, wherever that search's bounds decide them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "TestMeshes.h"
#include "kernels/AABB.h"
#include "kernels/point_triangle_squared_distance.h"
#include "kernels/squared_distances.h"

namespace volcore {
namespace {
namespace distances_test {

using testmeshes::TestMesh;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The torus with degenerate faces added: a sliver along the ring, a face
// whose corners are one vertex, a face with two equal corners and one whose
// corners lie on a line.
TestMesh torusWithDegenerateFaces() {
  TestMesh mesh = testmeshes::torusMesh(40, 16, 3.0f, 1.0f);
  const Eigen::Index first = mesh.V.rows();
  mesh.V.conservativeResize(first + 4, 3);
  mesh.V.bottomRows(4) << 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 0.5f, 2.0f, 2.0f, 0.5f;
  const Eigen::Index faces = mesh.F.rows();
  mesh.F.conservativeResize(faces + 4, 3);
  mesh.F.bottomRows(4) << int(first), int(first), int(first), int(first), int(first + 1), int(first + 1), int(first),
      int(first + 1), int(first + 3), int(first + 1), int(first + 2), int(first);
  return mesh;
}

// Points in the box of the mesh grown by 1, then the mesh's vertices, edge
// midpoints and face centroids (points exactly on the surface), in groups
// of nearby points as the grid's blocks hand them over, then far away.
kernels::MatrixX3f pointsAround(const TestMesh& mesh) {
  std::vector<Eigen::RowVector3f> points;
  std::mt19937 random(23);
  const Eigen::RowVector3f low = mesh.V.colwise().minCoeff().array() - 1.0f;
  const Eigen::RowVector3f high = mesh.V.colwise().maxCoeff().array() + 1.0f;
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int cluster = 0; cluster < 40; ++cluster) {
    const Eigen::RowVector3f centre =
        low + Eigen::RowVector3f(unit(random), unit(random), unit(random)).cwiseProduct(high - low);
    for (int k = 0; k < 64; ++k)
      points.push_back(centre + 0.4f * Eigen::RowVector3f(unit(random), unit(random), unit(random)));
  }
  for (Eigen::Index f = 0; f < mesh.F.rows(); f += 7) {
    const Eigen::RowVector3f a = mesh.V.row(mesh.F(f, 0)), b = mesh.V.row(mesh.F(f, 1)), c = mesh.V.row(mesh.F(f, 2));
    points.insert(points.end(), {a, 0.5f * (a + b), (a + b + c) / 3.0f});
  }
  points.push_back(Eigen::RowVector3f(100.0f, -40.0f, 7.0f));
  kernels::MatrixX3f P(static_cast<Eigen::Index>(points.size()), 3);
  for (size_t k = 0; k < points.size(); ++k) P.row(static_cast<Eigen::Index>(k)) = points[k];
  return P;
}

std::vector<float> distancesOf(const kernels::AABB& tree, const TestMesh& mesh, const kernels::MatrixX3f& P, float low,
                               float up) {
  std::vector<float> out(static_cast<size_t>(P.rows()), -1.0f);
  kernels::squared_distances(tree, mesh.V, mesh.F, P, low, up, out);
  return out;
}

TEST(SquaredDistances, AreTheTreeSearchesValuesWhereTheirBoundsDecideThem) {
  struct MeshCase {
    const char* name;
    TestMesh mesh;
  };
  const std::vector<MeshCase> meshes{{"torus with degenerate faces", torusWithDegenerateFaces()},
                                     {"random soup", testmeshes::randomMesh(3000, 11)},
                                     {"flat grid", testmeshes::gridMesh(30, 20)}};
  const std::vector<std::pair<float, float>> bounds{{0.0f, kInfinity}, {0.09f, 0.36f}, {0.0f, 0.25f}, {1.0f, 1.0f}};
  for (const MeshCase& c : meshes) {
    SCOPED_TRACE(c.name);
    kernels::AABB tree;
    tree.init(c.mesh.V, c.mesh.F);
    const kernels::MatrixX3f P = pointsAround(c.mesh);
    for (const auto& [low, up] : bounds) {
      SCOPED_TRACE(testing::Message() << "bounds " << low << " " << up);
      const std::vector<float> together = distancesOf(tree, c.mesh, P, low, up);
      int differing = 0, early = 0;
      for (Eigen::Index k = 0; k < P.rows(); ++k) {
        int face = -1;
        Eigen::RowVector3f closest;
        const float alone = tree.squared_distance(c.mesh.V, c.mesh.F, P.row(k), low, up, face, closest);
        if (alone < low) {
          // A face nearer than the lower bound ends either search: any such face.
          ++early;
          EXPECT_LT(together[size_t(k)], low);
          EXPECT_GE(together[size_t(k)], tree.squared_distance(c.mesh.V, c.mesh.F, P.row(k), face, closest));
        } else {
          differing += together[size_t(k)] != alone;
        }
      }
      EXPECT_EQ(differing, 0);
      if (low > 0 && low < up) EXPECT_GT(early, 0);
    }
  }
}

TEST(SquaredDistances, WithASlackSettleForAFaceThatMuchFartherThanTheNearest) {
  const TestMesh mesh = testmeshes::torusMesh(200, 80, 3.0f, 1.0f);
  kernels::AABB tree;
  tree.init(mesh.V, mesh.F);
  const kernels::MatrixX3f P = pointsAround(mesh);
  const float up = 1.5f * 1.5f;
  for (const float slack : {0.01f, 0.1f, 0.5f}) {
    SCOPED_TRACE(slack);
    std::vector<float> out(static_cast<size_t>(P.rows()));
    kernels::squared_distances(tree, mesh.V, mesh.F, P, 0.0f, up, out, slack);
    for (Eigen::Index k = 0; k < P.rows(); ++k) {
      int face = -1;
      Eigen::RowVector3f closest;
      const float nearest = std::sqrt(tree.squared_distance(mesh.V, mesh.F, P.row(k), face, closest));
      const float found = std::sqrt(out[size_t(k)]);
      EXPECT_GE(found, std::min(nearest, 1.5f) * (1 - 1e-6f)) << k;
      EXPECT_LE(found, std::min(nearest + slack, 1.5f) * (1 + 1e-6f)) << k;
    }
  }
}

TEST(SquaredDistances, BoundsOutOfOrderEmptyTreesAndOtherMeshes) {
  const TestMesh mesh = testmeshes::torusMesh(24, 12, 3.0f, 1.0f);
  kernels::AABB tree, empty;
  tree.init(mesh.V, mesh.F);
  const kernels::MatrixX3f P = pointsAround(mesh).topRows(70);
  EXPECT_EQ(distancesOf(tree, mesh, P, 2.0f, 1.0f), std::vector<float>(70, 2.0f));
  EXPECT_EQ(distancesOf(empty, mesh, P, 0.0f, 4.0f), std::vector<float>(70, 4.0f));
  std::vector<float> none;
  kernels::squared_distances(tree, mesh.V, mesh.F, P.topRows(0), 0.0f, 1.0f, none);

  std::vector<float> tooShort(69);
  EXPECT_THROW(kernels::squared_distances(tree, mesh.V, mesh.F, P, 0.0f, 1.0f, tooShort), std::invalid_argument);
  const kernels::MatrixX3i fewerFaces = mesh.F.topRows(mesh.F.rows() - 1);
  std::vector<float> out(70);
  EXPECT_THROW(kernels::squared_distances(tree, mesh.V, fewerFaces, P, 0.0f, 1.0f, out), std::invalid_argument);
  // The leaf of face 3 is measured for a point on that face.
  const kernels::MatrixX3f onFace3 =
      (mesh.V.row(mesh.F(3, 0)) + mesh.V.row(mesh.F(3, 1)) + mesh.V.row(mesh.F(3, 2))) / 3;
  kernels::MatrixX3i badIndex = mesh.F;
  badIndex(3, 1) = int(mesh.V.rows());
  std::vector<float> one(1);
  EXPECT_THROW(kernels::squared_distances(tree, mesh.V, badIndex, onFace3, 0.0f, kInfinity, one), std::out_of_range);
}

}  // namespace distances_test
}  // namespace
}  // namespace volcore
