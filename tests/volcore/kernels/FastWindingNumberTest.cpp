#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestMeshes.h"
#include "TestScale.h"
#include "kernels/fast_winding_number.h"
#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

using kernels::FastWindingNumber;
using testmeshes::TestMesh;

namespace {

// The exact generalized winding number: the sum of the triangles' solid
// angles (van Oosterom and Strackee), in double, over 4 pi.
double exactWindingNumber(const TestMesh& mesh, const Eigen::RowVector3f& q) {
  const Eigen::Vector3d p = q.transpose().cast<double>();
  double sum = 0;
  for (Eigen::Index f = 0; f < mesh.F.rows(); ++f) {
    const Eigen::Vector3d a = mesh.V.row(mesh.F(f, 0)).transpose().cast<double>() - p;
    const Eigen::Vector3d b = mesh.V.row(mesh.F(f, 1)).transpose().cast<double>() - p;
    const Eigen::Vector3d c = mesh.V.row(mesh.F(f, 2)).transpose().cast<double>() - p;
    const double la = a.norm(), lb = b.norm(), lc = c.norm();
    sum += 2 * std::atan2(a.dot(b.cross(c)), la * lb * lc + a.dot(b) * lc + a.dot(c) * lb + b.dot(c) * la);
  }
  return sum / (4 * std::numbers::pi);
}

// count query points around the mesh: three quarters uniform in its box grown
// by a quarter of its size on each side, one quarter near its surface (a
// random point of a random face moved along the face's normal by up to 2% of
// the box diagonal).
std::vector<Eigen::RowVector3f> pointsAround(const TestMesh& mesh, int count, uint32_t seed) {
  std::mt19937 random(seed);
  const Eigen::RowVector3f low = mesh.V.colwise().minCoeff(), high = mesh.V.colwise().maxCoeff();
  const Eigen::RowVector3f margin = 0.25f * (high - low);
  const float diagonal = (high - low).norm();
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<Eigen::Index> face(0, mesh.F.rows() - 1);
  std::vector<Eigen::RowVector3f> points;
  for (int k = 0; k < count; ++k) {
    if (k % 4 != 3) {
      const Eigen::RowVector3f t(unit(random), unit(random), unit(random));
      points.push_back(low - margin + t.cwiseProduct(high - low + 2 * margin));
      continue;
    }
    const Eigen::Index f = face(random);
    const Eigen::RowVector3f a = mesh.V.row(mesh.F(f, 0)), b = mesh.V.row(mesh.F(f, 1)), c = mesh.V.row(mesh.F(f, 2));
    float u = unit(random), v = unit(random);
    if (u + v > 1) u = 1 - u, v = 1 - v;
    const Eigen::RowVector3f normal = (b - a).cross(c - a).normalized();
    points.push_back(a + u * (b - a) + v * (c - a) + (unit(random) - 0.5f) * 0.04f * diagonal * normal);
  }
  return points;
}

// The torus with the faces of a band around its ring taken out: a hole.
TestMesh holedTorus() {
  TestMesh torus = testmeshes::torusMesh(48, 20, 3.0f, 1.0f);
  TestMesh holed{torus.V, kernels::MatrixX3i(torus.F.rows(), 3)};
  Eigen::Index kept = 0;
  for (Eigen::Index f = 0; f < torus.F.rows(); ++f) {
    const bool inBand = f % 40 < 10 && (f / 40) % 48 < 6;  // 6 ring steps, 5 tube steps
    if (!inBand) holed.F.row(kept++) = torus.F.row(f);
  }
  holed.F.conservativeResize(kept, 3);
  return holed;
}

// At the default accuracy scale 2, with the nodes seen from just over twice
// their radius opened, the largest error seen is 1.3e-3 (1.8e-3 around a
// finer torus), near the surface and in the torus's hole alike.
constexpr double kBoundAtScale2 = 2e-3;
constexpr double kBoundAtScale3 = 1e-3;

// The points grouped in clusters of 64 within 1% of the box diagonal, as
// solid_angles gets them from a block of grid samples.
std::vector<Eigen::RowVector3f> clustered(const TestMesh& mesh, const std::vector<Eigen::RowVector3f>& centres) {
  const float size = 0.01f * (mesh.V.colwise().maxCoeff() - mesh.V.colwise().minCoeff()).norm();
  std::vector<Eigen::RowVector3f> points;
  for (size_t k = 0; k < centres.size(); ++k)
    points.push_back(centres[k - k % 64] + size * Eigen::RowVector3f(k % 4, (k / 4) % 4, (k / 16) % 4) / 3.0f);
  return points;
}

kernels::MatrixX3f rowsOf(const std::vector<Eigen::RowVector3f>& points) {
  kernels::MatrixX3f Q(static_cast<Eigen::Index>(points.size()), 3);
  for (size_t k = 0; k < points.size(); ++k) Q.row(static_cast<Eigen::Index>(k)) = points[k];
  return Q;
}

// Against the exact sum at random points around closed, holed and
// self-intersecting meshes, at two accuracy scales; evaluated in batches of
// spread and of clustered points, the values of the points evaluated alone.
TEST(FastWindingNumber, MatchesTheExactSolidAngleSum) {
  struct AccuracyCase {
    std::string name;
    TestMesh mesh;
  };
  const std::vector<AccuracyCase> cases = {
      {"closed torus", testmeshes::torusMesh(48, 20, 3.0f, 1.0f)},
      {"torus with a hole", holedTorus()},
      {"random soup", testmeshes::randomMesh(2000, 7)},
  };
  for (const AccuracyCase& c : cases) {
    SCOPED_TRACE(c.name);
    FastWindingNumber winding;
    winding.init(c.mesh.V, c.mesh.F);
    const std::vector<Eigen::RowVector3f> spread = pointsAround(c.mesh, testscale::atScale(10000, 2500), 11);
    const std::vector<Eigen::RowVector3f> close =
        clustered(c.mesh, pointsAround(c.mesh, testscale::atScale(2560, 640), 13));
    for (const std::vector<Eigen::RowVector3f>* points : {&spread, &close}) {
      std::vector<double> exact(points->size());
      parallel_for_loop(
          static_cast<unsigned>(points->size()),
          [&](int begin, int end) {
            for (int k = begin; k < end; ++k) exact[k] = exactWindingNumber(c.mesh, (*points)[k]);
          },
          true);
      for (const auto& [scale, bound] : {std::pair{2.0f, kBoundAtScale2}, std::pair{3.0f, kBoundAtScale3}}) {
        SCOPED_TRACE(scale);
        std::vector<float> batch(points->size());
        winding.solid_angles(rowsOf(*points), batch, scale);
        double worst = 0;
        size_t batchDiffers = 0;
        for (size_t k = 0; k < points->size(); ++k) {
          const float single = winding.solid_angle((*points)[k], scale);
          worst = std::max(worst, std::abs(winding.winding_number((*points)[k], scale) - exact[k]));
          batchDiffers += batch[k] != single;
        }
        EXPECT_LT(worst, bound);
        // Evaluated together, each point makes its own choices: the same bits.
        EXPECT_EQ(batchDiffers, 0u);
      }
    }
  }
}

// A mesh big enough for the parallel build, on all threads and on one: the
// same tree, and the exact sum's values.
TEST(FastWindingNumber, ParallelBuildMatchesTheExactSum) {
  const TestMesh torus = testmeshes::torusMesh(400, 200, 3.0f, 1.0f);
  ASSERT_GE(torus.F.rows(), 65536);
  FastWindingNumber parallel, single;
  parallel.init(torus.V, torus.F);
  {
    ScopedParallelThreadCount one(1);
    single.init(torus.V, torus.F);
  }
  for (const Eigen::RowVector3f& q : pointsAround(torus, 100, 5)) {
    const float w = parallel.winding_number(q);
    EXPECT_EQ(w, single.winding_number(q));
    EXPECT_NEAR(w, exactWindingNumber(torus, q), kBoundAtScale2);
  }
}

// Inside a closed outward-oriented mesh 1, outside 0, wherever it sits, and
// the opposite sign with its faces turned around.
TEST(FastWindingNumber, ClosedMeshInsideOneOutsideZero) {
  const float R = 3.0f, r = 1.0f;
  TestMesh torus = testmeshes::torusMesh(64, 32, R, r);
  const Eigen::RowVector3f shift(500.0f, -300.0f, 200.0f);
  TestMesh far = torus;
  far.V.rowwise() += shift;
  TestMesh flipped = torus;
  flipped.F.col(0).swap(flipped.F.col(1));
  FastWindingNumber winding, farWinding, flippedWinding;
  winding.init(torus.V, torus.F);
  farWinding.init(far.V, far.F);
  flippedWinding.init(flipped.V, flipped.F);

  std::mt19937 random(3);
  std::uniform_real_distribution<float> angle(0.0f, 2 * std::numbers::pi_v<float>), unit(0.0f, 1.0f);
  // A point at distance rho from the tube's centre circle.
  const auto tubePoint = [&](float rho) {
    const float u = angle(random), v = angle(random);
    return Eigen::RowVector3f((R + rho * std::cos(v)) * std::cos(u), (R + rho * std::cos(v)) * std::sin(u),
                              rho * std::sin(v));
  };
  for (int k = 0; k < 2000; ++k) {
    const Eigen::RowVector3f inside = tubePoint(0.8f * r * unit(random));
    const Eigen::RowVector3f outside = tubePoint(r * (1.2f + 3.0f * unit(random)));
    EXPECT_NEAR(winding.winding_number(inside), 1.0f, kBoundAtScale2);
    EXPECT_NEAR(farWinding.winding_number(inside + shift), 1.0f, kBoundAtScale2);
    EXPECT_NEAR(flippedWinding.winding_number(inside), -1.0f, kBoundAtScale2);
    EXPECT_NEAR(winding.winding_number(outside), 0.0f, kBoundAtScale2);
    EXPECT_NEAR(farWinding.winding_number(outside + shift), 0.0f, kBoundAtScale2);
  }
  const Eigen::RowVector3f farAway(1e6f, 0.0f, 0.0f);
  EXPECT_NEAR(winding.winding_number(farAway), 0.0f, 1e-6);
}

// Points on the surface of a closed convex mesh see the triangles of their
// own planes edge-on: half the solid angle on a face, a quarter on a
// right-angled edge, an eighth at a corner (the grid samples of a hollowing
// fall exactly there).
TEST(FastWindingNumber, PointsOnTheSurfaceSeeTheirOwnPlanesEdgeOn) {
  const TestMesh cube = testmeshes::unitCube();
  FastWindingNumber winding;
  winding.init(cube.V, cube.F);
  const struct {
    Eigen::RowVector3f point;
    float expected;
  } cases[] = {
      {{0.3f, 0.6f, 0.0f}, 0.5f},    // on the bottom face
      {{1.0f, 0.25f, 0.7f}, 0.5f},   // on a side face
      {{0.0f, 0.3f, 0.0f}, 0.25f},   // on an edge
      {{0.4f, 1.0f, 1.0f}, 0.25f},   // on another edge
      {{0.0f, 0.0f, 0.0f}, 0.125f},  // at a corner
      {{1.0f, 1.0f, 1.0f}, 0.125f},  // at the opposite corner
  };
  for (const auto& [point, expected] : cases) {
    EXPECT_NEAR(winding.winding_number(point), expected, 1e-5) << point;
  }
}

// Zero-area triangles add nothing; a face row that is not a vertex throws
// and leaves the empty structure; empty meshes and odd points answer 0 or
// at least do not crash.
TEST(FastWindingNumber, DegenerateAndEmptyInputs) {
  const TestMesh cube = testmeshes::unitCube();
  TestMesh withDegenerate = cube;
  withDegenerate.V.conservativeResize(cube.V.rows() + 3, 3);
  withDegenerate.V.bottomRows(3) << 0.5f, 0.5f, 2.0f, 0.5f, 0.5f, 3.0f, 0.5f, 0.5f, 4.0f;
  withDegenerate.F.conservativeResize(cube.F.rows() + 3, 3);
  withDegenerate.F.bottomRows(3) << 8, 9, 10, 8, 8, 8, 0, 0, 1;
  FastWindingNumber plain, degenerate;
  plain.init(cube.V, cube.F);
  degenerate.init(withDegenerate.V, withDegenerate.F);
  for (const Eigen::RowVector3f& q : pointsAround(cube, 1000, 9))
    EXPECT_NEAR(degenerate.winding_number(q), exactWindingNumber(cube, q), kBoundAtScale2);
  EXPECT_NEAR(plain.winding_number(Eigen::RowVector3f(0.5f, 0.5f, 0.5f)), 1.0f, 1e-6);
  // On the degenerate triangles' line and at a corner: finite.
  EXPECT_TRUE(std::isfinite(degenerate.winding_number(Eigen::RowVector3f(0.5f, 0.5f, 2.5f))));
  EXPECT_TRUE(std::isfinite(degenerate.winding_number(Eigen::RowVector3f(0.0f, 0.0f, 0.0f))));

  TestMesh badIndex = cube;
  badIndex.F(5, 1) = 8;
  EXPECT_THROW(plain.init(badIndex.V, badIndex.F), std::out_of_range);
  EXPECT_TRUE(plain.empty());
  badIndex.F(5, 1) = -1;
  EXPECT_THROW(plain.init(badIndex.V, badIndex.F), std::out_of_range);

  const kernels::MatrixX3f noVertices(0, 3);
  const kernels::MatrixX3i noFaces(0, 3);
  for (const auto& [V, F] :
       {std::pair{cube.V, noFaces}, std::pair{noVertices, cube.F}, std::pair{noVertices, noFaces}}) {
    FastWindingNumber empty;
    empty.init(V, F);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.winding_number(Eigen::RowVector3f(0.5f, 0.5f, 0.5f)), 0.0f);
    std::vector<float> out(2, 7.0f);
    empty.solid_angles(cube.V.topRows(2), out);
    EXPECT_EQ(out, std::vector<float>(2, 0.0f));
  }
  // One result per point, or nothing is written.
  std::vector<float> tooShort(3, 7.0f);
  EXPECT_THROW(degenerate.solid_angles(cube.V, tooShort), std::invalid_argument);
  EXPECT_EQ(tooShort, std::vector<float>(3, 7.0f));

  // Non-finite corners and query points must not crash the build or a query.
  TestMesh nonFinite = testmeshes::torusMesh(48, 20, 3.0f, 1.0f);
  nonFinite.V(3, 0) = std::numeric_limits<float>::quiet_NaN();
  nonFinite.V(7, 2) = std::numeric_limits<float>::infinity();
  FastWindingNumber odd;
  odd.init(nonFinite.V, nonFinite.F);
  odd.winding_number(Eigen::RowVector3f(3.0f, 0.0f, 0.0f));
  odd.winding_number(Eigen::RowVector3f(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f));
}

}  // namespace

}  // namespace volcore
