// The signed distance with blockers: the band's bounds, the factor 1 - 2w
// (clamped to [-1, 1]) scaling the distance to the union's skin, blockers that stay solid and are consulted in
// order up to the first one holding the point, the progress values, and the
// grid form, whose skipped work must leave the surface where the point form
// puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "../kernels/TestMeshes.h"
#include "hollowing/signed_distance.h"
#include "kernels/marching_cubes.h"
#include "kernels/voxel_grid.h"

namespace volcore {
namespace {

using testmeshes::TestMesh;

// A closed outward-oriented cube of the given side centred on centre.
TestMesh cubeMesh(float side, const Eigen::RowVector3f& centre = Eigen::RowVector3f::Zero()) {
  TestMesh cube = testmeshes::unitCube();
  for (int v = 0; v < cube.V.rows(); ++v)
    cube.V.row(v) = (cube.V.row(v) - Eigen::RowVector3f::Constant(0.5f)) * side + centre;
  return cube;
}

// The mesh with every face listed twice: two coinciding shells.
TestMesh doubled(const TestMesh& mesh) {
  TestMesh twice{mesh.V, kernels::MatrixX3i(2 * mesh.F.rows(), 3)};
  twice.F << mesh.F, mesh.F;
  return twice;
}

// The mesh without the faces whose every corner passes drop.
template <class Drop>
TestMesh withoutFaces(const TestMesh& mesh, const Drop& drop) {
  TestMesh kept{mesh.V, kernels::MatrixX3i(0, 3)};
  for (int f = 0; f < mesh.F.rows(); ++f) {
    if (drop(mesh.V.row(mesh.F(f, 0))) && drop(mesh.V.row(mesh.F(f, 1))) && drop(mesh.V.row(mesh.F(f, 2)))) continue;
    kept.F.conservativeResize(kept.F.rows() + 1, 3);
    kept.F.row(kept.F.rows() - 1) = mesh.F.row(f);
  }
  return kept;
}

// A blocker holding its own copy of a mesh.
struct TestBlocker {
  explicit TestBlocker(const TestMesh& mesh) {
    blocker.CopyMesh(mesh.V.data(), uint64_t(mesh.V.size()), mesh.F.data(), uint64_t(mesh.F.size()));
  }
  HollowBlocker blocker;
};

// The point form over a mesh, with its own tree.
struct DistanceCase {
  explicit DistanceCase(TestMesh meshIn) : mesh(std::move(meshIn)) { tree.init(mesh.V, mesh.F); }

  Eigen::VectorXf at(const kernels::MatrixX3f& points, float lower, float upper,
                     const std::vector<HollowBlocker*>& blockers = {},
                     const std::function<void(int)>& progress = {}) const {
    Eigen::VectorXf S;
    signed_distance(points, mesh.V, mesh.F, SignedDistanceTypeTarvo::Tarvo, lower, upper, blockers, S, tree, progress);
    return S;
  }
  float at(const Eigen::RowVector3f& point, float lower, float upper,
           const std::vector<HollowBlocker*>& blockers = {}) const {
    return at(kernels::MatrixX3f(point), lower, upper, blockers)(0);
  }

  TestMesh mesh;
  kernels::AABB tree;
};

// The solid angle of a square of the given side seen from distance d on its axis.
float squareSolidAngle(float side, float d) {
  return float(4 * std::atan(side * side / (2 * d * std::sqrt(4 * d * d + 2 * side * side))));
}

TEST(SignedDistance, BandOfACubeScaledByTheClampedFactor) {
  // Band [-4, -2]: m = 4, searches stop at 4 and may stop below 2. The
  // factor 1 - 2w is -1 inside the closed cube of side 10, and inside two
  // coinciding shells too (w = 2, clamped); inside the cube without its
  // top, w is 1 less the share of the sphere the missing square covers.
  const TestMesh cube = cubeMesh(10);
  const DistanceCase closed(cube), twice(doubled(cube));
  const DistanceCase open(withoutFaces(cube, [](const Eigen::RowVector3f& v) { return v.z() > 0; }));
  const auto openFactor = [](float belowTop) {
    const float w = 1 - squareSolidAngle(10, belowTop) / float(4 * std::numbers::pi);
    return 1 - 2 * w;
  };
  struct Case {
    const DistanceCase& mesh;
    Eigen::RowVector3f point;
    float expected;
  };
  const std::vector<Case> cases{
      {closed, {0, 0, 2}, -3},
      {closed, {0, 0, 8}, 3},
      {closed, {0, 0, 0}, -4},
      {closed, {0, 0, 20}, 4},
      {twice, {0, 0, 2}, -3},
      {twice, {0, 0, 0}, -4},
      {twice, {0, 0, 8}, 3},
      {open, {0, 0, 0}, 4 * openFactor(5)},
      {open, {0, 0, -2}, 3 * openFactor(7)},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_NEAR(c.mesh.at(c.point, -4, -2), c.expected, 0.01f) << "case " << i;
  }
  // Depth 1: the distance to some face nearer than 2, times -1.
  const float shallow = closed.at(Eigen::RowVector3f(0, 0, 4), -4, -2);
  EXPECT_GE(shallow, -2.0f - 1e-4f);
  EXPECT_LE(shallow, -1.0f + 1e-4f);
}

// Two crossing bodies of one mesh: the cube of side 10 about the origin and
// the box [0, 12] x [-6, 6] x [-6, 6]. The cube's face x = 5 lies inside the
// box and the box's face x = 0 mostly inside the cube: buried faces, which
// the distance must not see.
TEST(SignedDistance, CrossingBodiesMeasureTheDistanceToTheUnionsOutside) {
  const TestMesh cube = cubeMesh(10), box = cubeMesh(12, {6, 0, 0});
  TestMesh both{kernels::MatrixX3f(cube.V.rows() + box.V.rows(), 3),
                kernels::MatrixX3i(cube.F.rows() + box.F.rows(), 3)};
  both.V << cube.V, box.V;
  both.F << cube.F, box.F.array() + int32_t(cube.V.rows());
  const DistanceCase crossing(both);
  // Band [-7, -5]: (4, 0, 0) lies 1 from the buried face x = 5 and 6 from
  // the union's outside (the box's sides y, z = +-6).
  EXPECT_NEAR(crossing.at(Eigen::RowVector3f(4, 0, 0), -7, -5), -6.0f, 1e-3f);
  // (1, 0, 0) lies 1 from the buried part of x = 0 and sqrt(26) from the
  // union's outside, the edge (0, 5, z) where the cube's face y = 5 leaves
  // the box; buried strips no wider than the skin's pieces (2 / (4 sqrt 3)
  // here) stay along that edge.
  const float nearSeam = crossing.at(Eigen::RowVector3f(1, 0, 0), -7, -5);
  EXPECT_GE(nearSeam, -std::sqrt(26.0f) - 1e-3f);
  EXPECT_LE(nearSeam, -std::sqrt(1 + std::pow(5 - 2 / (4 * std::sqrt(3.0f)), 2.0f)) + 1e-3f);
  // Outside both: the distance to the nearer body.
  EXPECT_NEAR(crossing.at(Eigen::RowVector3f(-7, 0, 0), -7, -5), 2.0f, 1e-3f);
}

TEST(SignedDistance, BlockersStaySolidAndAreConsultedInOrderUpToTheFirstHoldingThePoint) {
  // Band [-6, 0]: every search finds the nearest face (below 6). The point
  // lies 3.5 deep in the cube of side 10, 0.5 inside A and 0.3 inside B, 0.4
  // below C, which does not hold it.
  const DistanceCase part(cubeMesh(10));
  TestBlocker A(cubeMesh(4)), B(cubeMesh(0.6f, {0, 0, 1.5f})), C(cubeMesh(1, {0, 0, 2.4f}));
  const Eigen::RowVector3f point(0, 0, 1.5f);
  struct Case {
    std::vector<HollowBlocker*> blockers;
    float expected;
  };
  const std::vector<Case> cases{
      {{}, -3.5f},                       // no blocker
      {{&A.blocker, &B.blocker}, 0.5f},  // A holds it: B is not consulted
      {{&B.blocker, &A.blocker}, 0.3f},  // B holds it: A is not consulted
      {{&C.blocker, &A.blocker}, 0.4f},  // C is consulted before A holds it
      {{&A.blocker, &C.blocker}, 0.5f},  // C comes after A
      {{&C.blocker}, -0.4f},             // inside the part, nearer C's surface
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_NEAR(part.at(point, -6, 0, cases[i].blockers), cases[i].expected, 1e-3f) << "case " << i;
}

TEST(SignedDistance, ABlockerWithoutTrianglesChangesNothing) {
  const DistanceCase part(testmeshes::torusMesh(48, 24, 10, 4));
  kernels::MatrixX3f points(200, 3);
  for (int i = 0; i < points.rows(); ++i) points.row(i) << -16 + 0.16f * i, 0.05f * i - 5, 1.5f - 0.01f * i;
  TestBlocker empty(TestMesh{kernels::MatrixX3f(0, 3), kernels::MatrixX3i(0, 3)});
  TestBlocker pointsOnly(TestMesh{cubeMesh(3).V, kernels::MatrixX3i(0, 3)});
  const Eigen::VectorXf without = part.at(points, -3, -1);
  EXPECT_EQ(part.at(points, -3, -1, {&empty.blocker}), without);
  EXPECT_EQ(part.at(points, -3, -1, {&pointsOnly.blocker, &empty.blocker}), without);
}

TEST(SignedDistance, ReportsTheSetUpThenEveryPointFrom25To84) {
  const DistanceCase part(testmeshes::torusMesh(48, 24, 10, 4));
  TestBlocker blocker(cubeMesh(2, {10, 0, 0}));
  kernels::MatrixX3f points = kernels::MatrixX3f::Random(1000, 3) * 15;
  std::mutex mutex;
  std::vector<int> values;
  const auto progress = [&](int value) {
    std::lock_guard lock(mutex);
    values.push_back(value);
  };
  part.at(points, -3, -1, {&blocker.blocker}, progress);

  // 15, the blocker's tree build (one value per split, 15 + 5 k / 12 for its
  // 12 faces), 20, 25, then one value per point.
  std::vector<int> setUp{15};
  for (int split = 1; split < 12; ++split) setUp.push_back(15 + 5 * split / 12);
  setUp.insert(setUp.end(), {20, 25});
  ASSERT_EQ(values.size(), setUp.size() + points.rows());
  EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + setUp.size()), setUp);
  const std::vector<int> perPoint(values.begin() + setUp.size(), values.end());
  EXPECT_EQ(*std::min_element(perPoint.begin(), perPoint.end()), 25);
  EXPECT_EQ(*std::max_element(perPoint.begin(), perPoint.end()), 84);
}

// The grid form and the point form over the same grid, and the surfaces
// marching cubes makes of both at iso.
struct GridComparison {
  kernels::VoxelGrid grid;
  kernels::MatrixX3f referenceV, fastV;
  kernels::MatrixX3i referenceF, fastF;
};

GridComparison compareOnGrid(const DistanceCase& part, float iso, int resolution,
                             const std::vector<HollowBlocker*>& blockers = {}) {
  GridComparison run;
  const Eigen::AlignedBox3f box(part.mesh.V.colwise().minCoeff().transpose(),
                                part.mesh.V.colwise().maxCoeff().transpose());
  run.grid = kernels::voxel_grid(box, resolution);
  const double band = std::sqrt(3.0) * run.grid.spacing;
  const float lower = float(iso - band), upper = float(iso + band);
  const int64_t count = run.grid.sample_count();
  kernels::MatrixX3f positions(count, 3);
  for (int z = 0; z < run.grid.side[2]; ++z)
    for (int y = 0; y < run.grid.side[1]; ++y)
      for (int x = 0; x < run.grid.side[0]; ++x) positions.row(run.grid.index(x, y, z)) = run.grid.position(x, y, z);
  Eigen::VectorXf reference = part.at(positions, lower, upper, blockers);
  Eigen::VectorXf fast(count);
  signed_distance(run.grid, part.mesh.V, part.mesh.F, SignedDistanceTypeTarvo::Tarvo, lower, upper, blockers,
                  std::span<float>(fast.data(), size_t(count)), part.tree, {});
  reference.array() -= iso;
  fast.array() -= iso;
  kernels::marching_cubes(std::span<const float>(reference.data(), size_t(count)), run.grid, run.referenceV,
                          run.referenceF);
  kernels::marching_cubes(std::span<const float>(fast.data(), size_t(count)), run.grid, run.fastV, run.fastF);
  return run;
}

// The npm bunny scaled by 5 (about 50 mm across), read from its JS module:
// the numbers after "positions=" up to "cells=" are the coordinates, those
// after it the corners.
TestMesh scaledBunny() {
  std::ifstream file(VOLCORE_BUNNY_JS);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t positions = text.find("positions="), cells = text.find("cells=");
  const auto numbersIn = [&](size_t from, size_t to) {
    std::vector<double> numbers;
    for (const char* at = text.c_str() + from; at < text.c_str() + to;) {
      char* end = nullptr;
      const double number = std::strtod(at, &end);
      if (end == at) {
        ++at;
        continue;
      }
      numbers.push_back(number);
      at = end;
    }
    return numbers;
  };
  const std::vector<double> coordinates = numbersIn(positions + 10, cells), corners = numbersIn(cells + 6, text.size());
  TestMesh bunny{kernels::MatrixX3f(Eigen::Index(coordinates.size() / 3), 3),
                 kernels::MatrixX3i(Eigen::Index(corners.size() / 3), 3)};
  for (size_t k = 0; k < coordinates.size(); ++k)
    bunny.V(Eigen::Index(k / 3), Eigen::Index(k % 3)) = float(5 * coordinates[k]);
  for (size_t k = 0; k < corners.size(); ++k) bunny.F(Eigen::Index(k / 3), Eigen::Index(k % 3)) = int32_t(corners[k]);
  return bunny;
}

TEST(SignedDistance, GridFormMakesTheSurfaceOfThePointForm) {
  // A closed torus with a blocker in its tube, the torus opened by a large
  // hole, where the factor runs between -1 and 1 off the surface, and the
  // bunny with its 2 mm wall.
  const TestMesh torus = testmeshes::torusMesh(96, 48, 10, 4);
  const DistanceCase closed(torus);
  const DistanceCase open(withoutFaces(torus, [](const Eigen::RowVector3f& v) { return v.x() > 2 && v.z() > 0; }));
  const DistanceCase bunny(scaledBunny());
  ASSERT_EQ(bunny.mesh.F.rows(), 3674);
  TestBlocker blocker(cubeMesh(2, {-10, 0, 0}));
  struct Case {
    const DistanceCase& part;
    float iso;
    int resolution;
    std::vector<HollowBlocker*> blockers;
  };
  const std::vector<Case> cases{
      {closed, -1.5f, 90, {&blocker.blocker}}, {open, -1.5f, 90, {}}, {open, 0.7f, 90, {}}, {bunny, -2.0f, 70, {}}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const GridComparison run = compareOnGrid(cases[i].part, cases[i].iso, cases[i].resolution, cases[i].blockers);
    ASSERT_GT(run.referenceF.rows(), 1000) << "case " << i;
    ASSERT_EQ(run.fastF, run.referenceF) << "case " << i;
    ASSERT_EQ(run.fastV.rows(), run.referenceV.rows()) << "case " << i;
    EXPECT_LE((run.fastV - run.referenceV).cwiseAbs().maxCoeff(), 1e-3f * run.grid.spacing) << "case " << i;
  }
}

TEST(SignedDistance, GridFormRefusesAValueCountOtherThanTheSampleCount) {
  const DistanceCase part(cubeMesh(10));
  kernels::VoxelGrid grid;
  grid.spacing = 1;
  grid.side = {4, 4, 4};
  std::vector<float> S(63);
  EXPECT_THROW(
      signed_distance(grid, part.mesh.V, part.mesh.F, SignedDistanceTypeTarvo::Tarvo, -2, -1, {}, S, part.tree, {}),
      std::invalid_argument);
}

}  // namespace
}  // namespace volcore
