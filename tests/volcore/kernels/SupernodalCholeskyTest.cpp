// The supernodal Cholesky factorisation against Eigen's simplicial one in
// double precision, on a mesh's smoothing system, a random sparse matrix,
// disconnected and diagonal ones; the same bits on one thread and on many;
// one analysis for every matrix of its pattern; the failures it reports.
#include <gtest/gtest.h>

#include <Eigen/SparseCholesky>

#include <random>
#include <string>
#include <vector>

#include "TestMeshes.h"
#include "kernels/SupernodalCholesky.h"
#include "kernels/cotmatrix.h"
#include "kernels/massmatrix.h"
#include "parallel/ParallelThreadCount.h"

namespace volcore {
namespace {
namespace cholesky_test {

using Matrix = kernels::SupernodalCholesky::Matrix;

// The smoothing system M - strength L of a mesh.
Matrix smoothingSystem(const testmeshes::TestMesh& mesh, double strength) {
  Matrix L, M;
  const kernels::MatrixX3d V = mesh.V.cast<double>();
  kernels::cotmatrix(V, mesh.F, L);
  kernels::massmatrix(V, mesh.F, M);
  return Matrix(M - strength * L);
}

// The two meshes side by side, sharing no vertex.
testmeshes::TestMesh sideBySide(const testmeshes::TestMesh& a, const testmeshes::TestMesh& b) {
  testmeshes::TestMesh both{kernels::MatrixX3f(a.V.rows() + b.V.rows(), 3),
                            kernels::MatrixX3i(a.F.rows() + b.F.rows(), 3)};
  both.V << a.V, b.V.rowwise() + Eigen::RowVector3f(20, 0, 0);
  both.F << a.F, b.F.array() + static_cast<int32_t>(a.V.rows());
  return both;
}

// A random graph's Laplacian made definite: about `degree` neighbours per
// unknown, each edge weighing in (0, 1], and the diagonal raised by 0.01.
Matrix randomDefinite(int n, int degree, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> unknown(0, n - 1);
  std::uniform_real_distribution<double> weight(0.01, 1.0);
  std::vector<Eigen::Triplet<double>> entries;
  for (int i = 0; i < n; ++i) {
    entries.emplace_back(i, i, 0.01);
    for (int k = 0; k < degree / 2; ++k) {
      const int j = unknown(random);
      if (j == i) continue;
      const double w = weight(random);
      entries.insert(entries.end(), {{i, j, -w}, {j, i, -w}, {i, i, w}, {j, j, w}});
    }
  }
  Matrix A(n, n);
  A.setFromTriplets(entries.begin(), entries.end());
  return A;
}

Eigen::MatrixXd solvedBy(kernels::SupernodalCholesky& solver, const Matrix& A, const Eigen::MatrixXd& B) {
  solver.analyzePattern(A);
  EXPECT_EQ(solver.info(), Eigen::Success);
  solver.factorize(A);
  EXPECT_EQ(solver.info(), Eigen::Success);
  return solver.solve(B);
}

TEST(SupernodalCholesky, SolvesAsEigensSimplicialFactorisationDoes) {
  struct Case {
    std::string name;
    Matrix A;
  };
  const testmeshes::TestMesh torus = testmeshes::torusMesh(160, 80, 10.0f, 4.0f);
  Matrix diagonal(50, 50);
  for (int i = 0; i < 50; ++i) diagonal.insert(i, i) = 1.0 + i;
  Matrix single(1, 1);
  single.insert(0, 0) = 4.0;
  const std::vector<Case> cases{
      {"torus smoothing system", smoothingSystem(torus, 0.05f)},
      {"strong smoothing", smoothingSystem(torus, 5.0f)},
      {"two tori apart", smoothingSystem(sideBySide(torus, testmeshes::torusMesh(40, 20, 3.0f, 1.0f)), 0.05f)},
      {"random sparse", randomDefinite(1200, 8, 3)},
      {"diagonal", diagonal},
      {"one unknown", single},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Eigen::MatrixXd B = Eigen::MatrixXd::Random(c.A.rows(), 3);
    kernels::SupernodalCholesky solver;
    const Eigen::MatrixXd X = solvedBy(solver, c.A, B);
    Eigen::SimplicialLLT<Matrix> simplicial(c.A);
    ASSERT_EQ(simplicial.info(), Eigen::Success);
    const Eigen::MatrixXd expected = simplicial.solve(B);
    EXPECT_LE((X - expected).cwiseAbs().maxCoeff(), 1e-9 * expected.cwiseAbs().maxCoeff());
    EXPECT_LE((c.A * X - B).cwiseAbs().maxCoeff(), 1e-9 * B.cwiseAbs().maxCoeff());
  }
}

// A mesh's system and a random one, with large fronts.
TEST(SupernodalCholesky, OneThreadOrManyGiveTheSameBits) {
  for (const Matrix& A :
       {smoothingSystem(testmeshes::torusMesh(200, 100, 10.0f, 4.0f), 0.1f), randomDefinite(1200, 8, 5)}) {
    const Eigen::MatrixXd B = Eigen::MatrixXd::Random(A.rows(), 3);
    kernels::SupernodalCholesky many, one;
    const Eigen::MatrixXd onMany = solvedBy(many, A, B);
    ScopedParallelThreadCount single(1);
    EXPECT_EQ(solvedBy(one, A, B), onMany);
  }
}

TEST(SupernodalCholesky, OneAnalysisServesEveryMatrixOfItsPattern) {
  const testmeshes::TestMesh torus = testmeshes::torusMesh(60, 30, 10.0f, 4.0f);
  const Matrix weak = smoothingSystem(torus, 0.01f), strong = smoothingSystem(torus, 1.0f);
  const Eigen::MatrixXd B = Eigen::MatrixXd::Random(weak.rows(), 3);
  kernels::SupernodalCholesky solver;
  solver.analyzePattern(weak);
  for (const Matrix* A : {&weak, &strong, &weak}) {
    solver.factorize(*A);
    ASSERT_EQ(solver.info(), Eigen::Success);
    EXPECT_LE((*A * solver.solve(B) - B).cwiseAbs().maxCoeff(), 1e-9 * B.cwiseAbs().maxCoeff());
  }
}

TEST(SupernodalCholesky, ReportsAMatrixNotPositiveDefiniteAndAPatternNotAnalysed) {
  const testmeshes::TestMesh torus = testmeshes::torusMesh(60, 30, 10.0f, 4.0f);
  const Matrix A = smoothingSystem(torus, 0.1f);
  kernels::SupernodalCholesky solver;
  solver.factorize(A);
  EXPECT_EQ(solver.info(), Eigen::InvalidInput);
  // The Laplacian's sign turned: the system is indefinite.
  const Matrix indefinite = smoothingSystem(torus, -0.1f);
  solver.analyzePattern(indefinite);
  ASSERT_EQ(solver.info(), Eigen::Success);
  solver.factorize(indefinite);
  EXPECT_EQ(solver.info(), Eigen::NumericalIssue);
  // A matrix of another pattern than the one analysed.
  solver.factorize(smoothingSystem(testmeshes::torusMesh(40, 20, 10.0f, 4.0f), 0.1f));
  EXPECT_EQ(solver.info(), Eigen::InvalidInput);
}

}  // namespace cholesky_test
}  // namespace
}  // namespace volcore
