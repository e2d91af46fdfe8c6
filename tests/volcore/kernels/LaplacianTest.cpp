// The cotangent Laplacian and the Voronoi mass matrix against what geometry
// says they must be: on a regular icosahedron every edge weighs 1/sqrt(3)
// and every vertex carries five thirds of a face; on single triangles the
// shares follow the circumcentre or, when obtuse, the halves and quarters.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "kernels/cotmatrix.h"
#include "kernels/massmatrix.h"

namespace volcore::kernels {
namespace {

struct LaplacianMesh {
  MatrixX3f V;
  MatrixX3i F;
  double edge = 0;  // the common edge length of a regular mesh
};

// The regular icosahedron of edge 2 around the origin, faces outward.
LaplacianMesh regularIcosahedron() {
  const float phi = static_cast<float>((1.0 + std::sqrt(5.0)) / 2.0);
  LaplacianMesh mesh;
  mesh.edge = 2;
  mesh.V.resize(12, 3);
  mesh.V << -1, phi, 0, 1, phi, 0, -1, -phi, 0, 1, -phi, 0, 0, -1, phi, 0, 1, phi, 0, -1, -phi, 0, 1, -phi, phi, 0, -1,
      phi, 0, 1, -phi, 0, -1, -phi, 0, 1;
  mesh.F.resize(20, 3);
  mesh.F << 0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3, 9, 4,
      3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1;
  return mesh;
}

TEST(CotangentLaplacian, RegularIcosahedronHasEqualEdgeWeightsAndZeroRowSums) {
  const LaplacianMesh mesh = regularIcosahedron();
  Eigen::SparseMatrix<float> L;
  cotmatrix(mesh.V, mesh.F, L);
  ASSERT_EQ(L.rows(), 12);
  ASSERT_EQ(L.cols(), 12);
  const Eigen::MatrixXf dense(L);
  EXPECT_TRUE(dense.isApprox(dense.transpose()));
  const float weight = static_cast<float>(1.0 / std::sqrt(3.0));
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(dense.row(i).sum(), 0.0f, 1e-5f) << "row " << i;
    EXPECT_NEAR(dense(i, i), -5 * weight, 1e-5f);
    int neighbours = 0;
    for (int j = 0; j < 12; ++j) {
      if (j == i || dense(i, j) == 0) continue;
      ++neighbours;
      EXPECT_NEAR(dense(i, j), weight, 1e-5f) << i << " " << j;
      EXPECT_NEAR((mesh.V.row(i) - mesh.V.row(j)).norm(), mesh.edge, 1e-5);
    }
    EXPECT_EQ(neighbours, 5);
  }
  // Applied to the positions it gives each vertex's mean-curvature normal,
  // which on a centred regular solid points straight at the centre.
  const MatrixX3f curvature = dense * mesh.V;
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(curvature.row(i).normalized().dot(mesh.V.row(i).normalized()), -1.0f, 1e-5f);
  }
}

TEST(VoronoiMassMatrix, RegularIcosahedronSumsToItsAreaInEqualShares) {
  const LaplacianMesh mesh = regularIcosahedron();
  Eigen::SparseMatrix<float> M;
  massmatrix(mesh.V, mesh.F, M);
  ASSERT_EQ(M.rows(), 12);
  const double faceArea = std::sqrt(3.0) / 4 * mesh.edge * mesh.edge;
  const Eigen::MatrixXf dense(M);
  EXPECT_NEAR(dense.sum(), 20 * faceArea, 1e-4);
  EXPECT_TRUE(dense.isApprox(Eigen::MatrixXf(dense.diagonal().asDiagonal())));
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(dense(i, i), 5 * faceArea / 3, 1e-5) << i;
}

// One triangle (a, b, c) and the area each corner must carry.
struct TriangleCase {
  const char* name;
  Eigen::RowVector3f a, b, c;
};

// A mesh of the one triangle (a, b, c), its face naming `corners`.
LaplacianMesh singleTriangle(const Eigen::RowVector3f& a, const Eigen::RowVector3f& b, const Eigen::RowVector3f& c,
                             const Eigen::RowVector3i& corners = {0, 1, 2}) {
  LaplacianMesh mesh;
  mesh.V.resize(3, 3);
  mesh.V << a, b, c;
  mesh.F = corners;
  return mesh;
}

// The Voronoi share of corner p with neighbours q and r in an acute
// triangle: (|pr|^2 cot q + |pq|^2 cot r) / 8.
double acuteShare(const Eigen::Vector3d& p, const Eigen::Vector3d& q, const Eigen::Vector3d& r) {
  const auto cot = [](const Eigen::Vector3d& at, const Eigen::Vector3d& u, const Eigen::Vector3d& v) {
    const Eigen::Vector3d e1 = u - at, e2 = v - at;
    return e1.dot(e2) / e1.cross(e2).norm();
  };
  return ((r - p).squaredNorm() * cot(q, p, r) + (q - p).squaredNorm() * cot(r, p, q)) / 8;
}

TEST(VoronoiMassMatrix, SingleTrianglesShareTheirAreaByCircumcentreOrObtuseRule) {
  const TriangleCase cases[] = {
      {"acute scalene", {0, 0, 0}, {4, 0, 0}, {1.5f, 3, 0.5f}},
      {"right-angled", {0, 0, 0}, {3, 0, 0}, {0, 4, 0}},
      {"obtuse at a", {0, 0, 0}, {4, 0.5f, 0}, {-3, 1, 0}},
  };
  for (const TriangleCase& triangle : cases) {
    SCOPED_TRACE(triangle.name);
    const auto [V, F, edge] = singleTriangle(triangle.a, triangle.b, triangle.c);
    Eigen::SparseMatrix<float> M;
    massmatrix(V, F, M);
    const Eigen::Vector3d p[3] = {V.row(0).cast<double>(), V.row(1).cast<double>(), V.row(2).cast<double>()};
    const double area = (p[1] - p[0]).cross(p[2] - p[0]).norm() / 2;
    const bool obtuseAtA = (p[1] - p[0]).dot(p[2] - p[0]) < 0;
    for (int k = 0; k < 3; ++k) {
      const double expected =
          obtuseAtA ? (k == 0 ? area / 2 : area / 4) : acuteShare(p[k], p[(k + 1) % 3], p[(k + 2) % 3]);
      EXPECT_NEAR(M.coeff(k, k), expected, 1e-5 * area) << "corner " << k;
    }
    EXPECT_NEAR(Eigen::MatrixXf(M).sum(), area, 1e-5 * area);
  }
}

TEST(CotangentLaplacian, SingleTriangleWeighsEachEdgeByHalfTheOppositeCotangent) {
  const LaplacianMesh triangle = singleTriangle({0, 0, 0}, {3, 0, 0}, {0, 4, 0});
  Eigen::SparseMatrix<float> L;
  cotmatrix(triangle.V, triangle.F, L);
  // Right angle at 0 (cot 0); at 1 the angle's cotangent is 3/4, at 2 4/3.
  EXPECT_NEAR(L.coeff(1, 2), 0.0f, 1e-6f);
  EXPECT_NEAR(L.coeff(0, 2), 0.375f, 1e-6f);
  EXPECT_NEAR(L.coeff(0, 1), 2.0f / 3.0f, 1e-6f);
  EXPECT_NEAR(L.coeff(0, 0), -(0.375f + 2.0f / 3.0f), 1e-6f);
}

TEST(LaplacianKernels, RefuseAFaceOutsideTheVertices) {
  const LaplacianMesh triangle = singleTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 3});
  Eigen::SparseMatrix<float> matrix;
  EXPECT_THROW(cotmatrix(triangle.V, triangle.F, matrix), std::out_of_range);
  EXPECT_THROW(massmatrix(triangle.V, triangle.F, matrix), std::out_of_range);
}

}  // namespace
}  // namespace volcore::kernels
