// The implicit smoothing of a shell: it pulls a rough sphere towards a round
// one without touching the faces, it gives the direct solve's positions on
// a shell from marching cubes, a zero-area face does not keep it from
// smoothing the rest, and a shell it cannot smooth (a vertex no face uses)
// is left exactly as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include <Eigen/SparseCholesky>

#include "../kernels/TestMeshes.h"
#include "hollowing/offset_surface_Iso.h"
#include "hollowing/smoothShell.h"
#include "kernels/cotmatrix.h"
#include "kernels/massmatrix.h"

namespace volcore {
namespace {

struct Shell {
  kernels::MatrixX3f V;
  kernels::MatrixX3i F;
};

// A closed UV sphere of radius 5 whose every other ring is pushed out by
// `bump`: rings j = 1 .. rings, poles as single vertices.
Shell bumpySphere(int segments, int rings, float bump) {
  Shell shell;
  shell.V.resize(2 + segments * rings, 3);
  shell.V.row(0) << 0, 0, 5;
  shell.V.row(1) << 0, 0, -5;
  for (int j = 0; j < rings; ++j) {
    const double polar = std::numbers::pi * (j + 1) / (rings + 1);
    const double r = 5 + (j % 2 == 0 ? bump : 0);
    for (int i = 0; i < segments; ++i) {
      const double azimuth = 2 * std::numbers::pi * i / segments;
      shell.V.row(2 + j * segments + i) << static_cast<float>(r * std::sin(polar) * std::cos(azimuth)),
          static_cast<float>(r * std::sin(polar) * std::sin(azimuth)), static_cast<float>(r * std::cos(polar));
    }
  }
  std::vector<Eigen::RowVector3i> faces;
  const auto at = [&](int i, int j) { return 2 + j * segments + i % segments; };
  for (int i = 0; i < segments; ++i) {
    faces.emplace_back(0, at(i, 0), at(i + 1, 0));
    faces.emplace_back(1, at(i + 1, rings - 1), at(i, rings - 1));
    for (int j = 0; j + 1 < rings; ++j) {
      faces.emplace_back(at(i, j), at(i, j + 1), at(i + 1, j + 1));
      faces.emplace_back(at(i, j), at(i + 1, j + 1), at(i + 1, j));
    }
  }
  shell.F.resize(static_cast<Eigen::Index>(faces.size()), 3);
  for (size_t f = 0; f < faces.size(); ++f) shell.F.row(static_cast<Eigen::Index>(f)) = faces[f];
  return shell;
}

// The bumps of bumpySphere: the mean distance of a ring vertex's radius from
// the mean of the radii of the vertices above and below it.
double bumpHeight(const kernels::MatrixX3f& V, int segments, int rings) {
  const Eigen::VectorXf radii = V.rowwise().norm();
  const auto radius = [&](int i, int j) { return radii[2 + j * segments + i]; };
  double sum = 0;
  for (int j = 1; j + 1 < rings; ++j) {
    for (int i = 0; i < segments; ++i) sum += std::abs(radius(i, j) - (radius(i, j - 1) + radius(i, j + 1)) / 2);
  }
  return sum / (segments * (rings - 2));
}

TEST(SmoothShell, PullsARoughSphereTowardsARoundOneAndKeepsTheFaces) {
  Shell shell = bumpySphere(48, 23, 0.3f);
  const kernels::MatrixX3i faces = shell.F;
  const double before = bumpHeight(shell.V, 48, 23);
  EXPECT_NEAR(before, 0.3, 0.01);
  ASSERT_TRUE(smoothShell(shell.V, shell.F, 0.2f));
  EXPECT_TRUE(shell.V.allFinite());
  EXPECT_LT(bumpHeight(shell.V, 48, 23), 0.5 * before);
  EXPECT_EQ(shell.F, faces);
  // A stronger step smooths more.
  Shell stronger = bumpySphere(48, 23, 0.3f);
  ASSERT_TRUE(smoothShell(stronger.V, stronger.F, 2.0f));
  EXPECT_LT(bumpHeight(stronger.V, 48, 23), bumpHeight(shell.V, 48, 23));
}

// The inner shell that marching cubes gives 1.5 inside a torus, at a grid of
// 100 samples along its longest side; `grid` receives the grid's spacing.
Shell torusInnerShell(kernels::VoxelGrid& grid) {
  const testmeshes::TestMesh torus = testmeshes::torusMesh(96, 48, 10.0f, 4.0f);
  kernels::AABB tree;
  tree.init(torus.V, torus.F);
  Shell shell;
  ScratchArray<float> samples(0);
  offset_surface_Iso(torus.V, torus.F, -1.5f, 100, SignedDistanceTypeTarvo::Tarvo, shell.V, shell.F, grid, samples,
                     tree, {}, [](int) {});
  return shell;
}

// The inner shell of a torus at spacing h, smoothed at two strengths: within
// 1e-4 h of the positions Eigen's simplicial factorisation in double
// precision solves for from the same matrices.
TEST(SmoothShell, GivesTheDirectSolvesPositionsOnAMarchingCubesShell) {
  kernels::VoxelGrid grid;
  const Shell shell = torusInnerShell(grid);
  ASSERT_GT(shell.V.rows(), 10000);
  for (const float strength : {0.01f, 1.0f}) {
    SCOPED_TRACE(strength);
    Eigen::SparseMatrix<double> L, M;
    const kernels::MatrixX3d V = shell.V.cast<double>();
    kernels::cotmatrix(V, shell.F, L);
    kernels::massmatrix(V, shell.F, M);
    const Eigen::SimplicialLLT<Eigen::SparseMatrix<double>> direct(M - double{strength} * L);
    ASSERT_EQ(direct.info(), Eigen::Success);
    const Eigen::MatrixXd expected = direct.solve(M * V);
    kernels::MatrixX3f smoothed = shell.V;
    ASSERT_TRUE(smoothShell(smoothed, shell.F, strength));
    EXPECT_LE((smoothed.cast<double>() - expected).cwiseAbs().maxCoeff(), 1e-4 * grid.spacing);
    EXPECT_GT((smoothed - shell.V).cwiseAbs().maxCoeff(), 0.01f * grid.spacing);
  }
}

// The torus's inner shell moved by 1000 along each axis in turn smooths to
// the shell smoothed where it was, moved too: within 1e-3 mm once moved
// back (the moved positions themselves are rounded to 6e-5).
TEST(SmoothShell, DoesNotDependOnWhereTheShellLies) {
  kernels::VoxelGrid grid;
  const Shell shell = torusInnerShell(grid);
  kernels::MatrixX3f here = shell.V;
  ASSERT_TRUE(smoothShell(here, shell.F, 0.5f));
  for (int axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE(axis);
    const Eigen::RowVector3f offset = 1000.0f * Eigen::RowVector3f::Unit(axis);
    kernels::MatrixX3f far = shell.V.rowwise() + offset;
    ASSERT_TRUE(smoothShell(far, shell.F, 0.5f));
    EXPECT_LE((far.rowwise() - offset - here).cwiseAbs().maxCoeff(), 1e-3f);
  }
}

// A sphere, and beside it a flat piece of three faces, one of them without
// area.
Shell sphereAndFlatPiece() {
  Shell shell = bumpySphere(16, 7, 0.2f);
  const Eigen::Index first = shell.V.rows();
  shell.V.conservativeResize(first + 4, 3);
  shell.V.bottomRows(4) << 20, 0, 0, 21, 0, 0, 22, 0, 0, 21, 1, 0;
  const Eigen::Index faceRows = shell.F.rows();
  shell.F.conservativeResize(faceRows + 3, 3);
  const int32_t a = static_cast<int32_t>(first);
  shell.F.bottomRows(3) << a, a + 1, a + 3, a + 1, a + 2, a + 3, a, a + 2, a + 1;
  return shell;
}

TEST(SmoothShell, SmoothsAroundAZeroAreaFace) {
  Shell shell = sphereAndFlatPiece();
  Shell sphere = bumpySphere(16, 7, 0.2f);
  ASSERT_TRUE(smoothShell(shell.V, shell.F, 0.05f));
  ASSERT_TRUE(smoothShell(sphere.V, sphere.F, 0.05f));
  EXPECT_TRUE(shell.V.allFinite());
  // The sphere smooths as it does alone; the flat piece stays in its plane.
  EXPECT_LE((shell.V.topRows(sphere.V.rows()) - sphere.V).cwiseAbs().maxCoeff(), 1e-5f);
  EXPECT_LE(shell.V.bottomRows(4).col(2).cwiseAbs().maxCoeff(), 1e-6f);
}

TEST(SmoothShell, LeavesAShellWithAnUnusedVertexUnchanged) {
  // The unused vertex has no mass and no neighbour: the system is singular.
  Shell shell = sphereAndFlatPiece();
  shell.V.conservativeResize(shell.V.rows() + 1, 3);
  shell.V.bottomRows(1) << 30, 0, 0;
  const kernels::MatrixX3f before = shell.V;
  EXPECT_FALSE(smoothShell(shell.V, shell.F, 0.05f));
  EXPECT_EQ(shell.V, before);
}

}  // namespace
}  // namespace volcore
