// The cotangent Laplacian and the Voronoi mass matrix against what geometry
// says they must be: on a regular icosahedron every edge weighs 1/sqrt(3)
// and every vertex carries five thirds of a face; on single triangles the
// shares follow the circumcentre or, when obtuse, the halves and quarters.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "kernels/cotmatrix.h"
#include "kernels/massmatrix.h"

namespace volcore::kernels {
namespace {

struct LaplacianMesh {
  MatrixX3d V;
  MatrixX3i F;
  double edge = 0;  // the common edge length of a regular mesh
};

// The regular icosahedron of edge 2 around the origin, faces outward.
LaplacianMesh regularIcosahedron() {
  const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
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
  Eigen::SparseMatrix<double> L;
  cotmatrix(mesh.V, mesh.F, L);
  ASSERT_EQ(L.rows(), 12);
  ASSERT_EQ(L.cols(), 12);
  const Eigen::MatrixXd dense(L);
  EXPECT_TRUE(dense.isApprox(dense.transpose()));
  const double weight = 1.0 / std::sqrt(3.0);
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(dense.row(i).sum(), 0.0, 1e-12) << "row " << i;
    EXPECT_NEAR(dense(i, i), -5 * weight, 1e-12);
    int neighbours = 0;
    for (int j = 0; j < 12; ++j) {
      if (j == i || dense(i, j) == 0) continue;
      ++neighbours;
      EXPECT_NEAR(dense(i, j), weight, 1e-12) << i << " " << j;
      EXPECT_NEAR((mesh.V.row(i) - mesh.V.row(j)).norm(), mesh.edge, 1e-12);
    }
    EXPECT_EQ(neighbours, 5);
  }
  // Applied to the positions it gives each vertex's mean-curvature normal,
  // which on a centred regular solid points straight at the centre.
  const MatrixX3d curvature = dense * mesh.V;
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(curvature.row(i).normalized().dot(mesh.V.row(i).normalized()), -1.0, 1e-12);
  }
}

TEST(VoronoiMassMatrix, RegularIcosahedronSumsToItsAreaInEqualShares) {
  const LaplacianMesh mesh = regularIcosahedron();
  Eigen::SparseMatrix<double> M;
  massmatrix(mesh.V, mesh.F, M);
  ASSERT_EQ(M.rows(), 12);
  const double faceArea = std::sqrt(3.0) / 4 * mesh.edge * mesh.edge;
  const Eigen::MatrixXd dense(M);
  EXPECT_NEAR(dense.sum(), 20 * faceArea, 1e-12);
  EXPECT_TRUE(dense.isApprox(Eigen::MatrixXd(dense.diagonal().asDiagonal())));
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(dense(i, i), 5 * faceArea / 3, 1e-12) << i;
}

// One triangle (a, b, c) and the area each corner must carry.
struct TriangleCase {
  const char* name;
  Eigen::RowVector3d a, b, c;
};

// A mesh of the one triangle (a, b, c), its face naming `corners`.
LaplacianMesh singleTriangle(const Eigen::RowVector3d& a, const Eigen::RowVector3d& b, const Eigen::RowVector3d& c,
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
      {"acute scalene", {0, 0, 0}, {4, 0, 0}, {1.5, 3, 0.5}},
      {"right-angled", {0, 0, 0}, {3, 0, 0}, {0, 4, 0}},
      {"obtuse at a", {0, 0, 0}, {4, 0.5, 0}, {-3, 1, 0}},
  };
  for (const TriangleCase& triangle : cases) {
    SCOPED_TRACE(triangle.name);
    const auto [V, F, edge] = singleTriangle(triangle.a, triangle.b, triangle.c);
    Eigen::SparseMatrix<double> M;
    massmatrix(V, F, M);
    const Eigen::Vector3d p[3] = {V.row(0), V.row(1), V.row(2)};
    const double area = (p[1] - p[0]).cross(p[2] - p[0]).norm() / 2;
    const bool obtuseAtA = (p[1] - p[0]).dot(p[2] - p[0]) < 0;
    for (int k = 0; k < 3; ++k) {
      const double expected =
          obtuseAtA ? (k == 0 ? area / 2 : area / 4) : acuteShare(p[k], p[(k + 1) % 3], p[(k + 2) % 3]);
      EXPECT_NEAR(M.coeff(k, k), expected, 1e-12 * area) << "corner " << k;
    }
    EXPECT_NEAR(Eigen::MatrixXd(M).sum(), area, 1e-12 * area);
  }
}

TEST(CotangentLaplacian, SingleTriangleWeighsEachEdgeByHalfTheOppositeCotangent) {
  const LaplacianMesh triangle = singleTriangle({0, 0, 0}, {3, 0, 0}, {0, 4, 0});
  Eigen::SparseMatrix<double> L;
  cotmatrix(triangle.V, triangle.F, L);
  // Right angle at 0 (cot 0); at 1 the angle's cotangent is 3/4, at 2 4/3.
  EXPECT_NEAR(L.coeff(1, 2), 0.0, 1e-12);
  EXPECT_NEAR(L.coeff(0, 2), 0.375, 1e-12);
  EXPECT_NEAR(L.coeff(0, 1), 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(L.coeff(0, 0), -(0.375 + 2.0 / 3.0), 1e-12);
}

// A triangle without area (a repeated corner, corners on a line) has no
// angles: beside a good triangle it adds no weight and no mass, and every
// entry stays finite.
TEST(LaplacianKernels, GiveNothingToATriangleWithoutArea) {
  for (const Eigen::RowVector3d& last : {Eigen::RowVector3d(3, 0, 0), Eigen::RowVector3d(1.5, 0, 0)}) {
    LaplacianMesh mesh;
    mesh.V.resize(4, 3);
    mesh.V << 0, 0, 0, 3, 0, 0, 0, 4, 0, last;
    mesh.F.resize(2, 3);
    mesh.F << 0, 1, 2, 0, 3, 1;
    const LaplacianMesh good = singleTriangle({0, 0, 0}, {3, 0, 0}, {0, 4, 0});
    Eigen::SparseMatrix<double> L, M, goodL, goodM;
    cotmatrix(mesh.V, mesh.F, L);
    massmatrix(mesh.V, mesh.F, M);
    cotmatrix(good.V, good.F, goodL);
    massmatrix(good.V, good.F, goodM);
    const Eigen::MatrixXd dense(L), mass(M);
    EXPECT_TRUE(dense.allFinite());
    EXPECT_TRUE(mass.allFinite());
    EXPECT_EQ(Eigen::MatrixXd(dense.topLeftCorner(3, 3)), Eigen::MatrixXd(goodL));
    EXPECT_EQ(Eigen::MatrixXd(mass.topLeftCorner(3, 3)), Eigen::MatrixXd(goodM));
    EXPECT_EQ(dense.row(3).cwiseAbs().sum(), 0.0);
    EXPECT_EQ(mass(3, 3), 0.0);
  }
}

// The matrix a triplet list built face by face sums up (the plain assembly
// of the cotangent Laplacian): each weight from the corners' differences
// in double precision.
Eigen::SparseMatrix<double> cotmatrixFromTriplets(const MatrixX3d& V, const MatrixX3i& F) {
  std::vector<Eigen::Triplet<double>> entries;
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const auto edge = [&](int from, int to) -> Eigen::RowVector3d { return V.row(F(f, to)) - V.row(F(f, from)); };
    const double doubleArea = edge(0, 1).cross(edge(0, 2)).norm();
    double l2[3];
    for (int k = 0; k < 3; ++k) l2[k] = edge((k + 1) % 3, (k + 2) % 3).squaredNorm();
    for (int k = 0; k < 3; ++k) {
      const int32_t i = F(f, (k + 1) % 3), j = F(f, (k + 2) % 3);
      const double w = (l2[(k + 1) % 3] + l2[(k + 2) % 3] - l2[k]) / (4.0 * doubleArea);
      entries.insert(entries.end(), {{i, j, w}, {j, i, w}, {i, i, -w}, {j, j, -w}});
    }
  }
  Eigen::SparseMatrix<double> L(V.rows(), V.rows());
  L.setFromTriplets(entries.begin(), entries.end());
  return L;
}

// Assembled column by column on several threads, the matrix is the triplet
// list's, bit for bit: on a mesh large enough for the threads, with
// vertices that no face uses.
TEST(CotangentLaplacian, IsTheTripletAssemblyBitForBit) {
  MatrixX3d V(0, 3);
  MatrixX3i F(0, 3);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
  constexpr int kGrid = 130;
  V.resize(kGrid * kGrid + 5, 3);
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x)
      V.row(y * kGrid + x) << x + 0.3 * coordinate(random), y + 0.3 * coordinate(random), coordinate(random);
  for (int k = 0; k < 5; ++k) V.row(kGrid * kGrid + k) << coordinate(random), coordinate(random), 9.0;
  std::vector<Eigen::RowVector3i> faces;
  for (int y = 0; y + 1 < kGrid; ++y)
    for (int x = 0; x + 1 < kGrid; ++x) {
      const int a = y * kGrid + x, b = a + 1, c = a + kGrid + 1, d = a + kGrid;
      faces.emplace_back(a, b, c);
      faces.emplace_back(a, c, d);
    }
  faces.emplace_back(kGrid * kGrid, kGrid * kGrid + 1, kGrid * kGrid + 2);
  F.resize(static_cast<Eigen::Index>(faces.size()), 3);
  for (size_t f = 0; f < faces.size(); ++f) F.row(static_cast<Eigen::Index>(f)) = faces[f];
  Eigen::SparseMatrix<double> L;
  cotmatrix(V, F, L);
  const Eigen::SparseMatrix<double> expected = cotmatrixFromTriplets(V, F);
  ASSERT_TRUE(L.isCompressed());
  ASSERT_EQ(L.nonZeros(), expected.nonZeros());
  const auto span = [](const auto* data, Eigen::Index n) { return std::vector(data, data + n); };
  EXPECT_EQ(span(L.outerIndexPtr(), L.cols() + 1), span(expected.outerIndexPtr(), expected.cols() + 1));
  EXPECT_EQ(span(L.innerIndexPtr(), L.nonZeros()), span(expected.innerIndexPtr(), expected.nonZeros()));
  EXPECT_EQ(span(L.valuePtr(), L.nonZeros()), span(expected.valuePtr(), expected.nonZeros()));
}

TEST(LaplacianKernels, RefuseAFaceOutsideTheVertices) {
  const LaplacianMesh triangle = singleTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 3});
  Eigen::SparseMatrix<double> matrix;
  EXPECT_THROW(cotmatrix(triangle.V, triangle.F, matrix), std::out_of_range);
  EXPECT_THROW(massmatrix(triangle.V, triangle.F, matrix), std::out_of_range);
}

}  // namespace
}  // namespace volcore::kernels
