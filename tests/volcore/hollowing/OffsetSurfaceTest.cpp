// The offset iso-surface: the inner shell of a cube, the samples it returns,
// what it does on grids too small to sample, the grids it refuses and a grid
// the memory cannot hold.
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <vector>

#include "../kernels/TestMeshes.h"
#include "MeshChecks.h"
#include "TestScale.h"
#include "frame/except.h"
#include "hollowing/offset_surface_Iso.h"

namespace volcore {
namespace {

using meshchecks::signedVolume;

// An outward-oriented cube [0, side]^3, turned about its centre by
// `rotation`, with its query tree.
struct TreeCube {
  testmeshes::TestMesh mesh = testmeshes::unitCube();
  kernels::AABB tree;
  float side;
  Eigen::Matrix3f rotation;

  explicit TreeCube(float side, const Eigen::Matrix3f& rotation = Eigen::Matrix3f::Identity())
      : side(side), rotation(rotation) {
    for (Eigen::Index v = 0; v < mesh.V.rows(); ++v) mesh.V.row(v) = world(mesh.V.row(v) * side);
    tree.init(mesh.V, mesh.F);
  }
  Eigen::RowVector3f centre() const { return Eigen::RowVector3f::Constant(side / 2); }
  // From the cube's own frame, where it is [0, side]^3, to the world, and back.
  Eigen::RowVector3f world(const Eigen::RowVector3f& p) const {
    return (p - centre()) * rotation.transpose() + centre();
  }
  Eigen::RowVector3f local(const Eigen::RowVector3f& p) const { return (p - centre()) * rotation + centre(); }
};

struct OffsetRun {
  kernels::MatrixX3f SV = kernels::MatrixX3f::Constant(2, 3, 7.0f);  // what the caller passed
  kernels::MatrixX3i SF = kernels::MatrixX3i::Constant(1, 3, 1);
  kernels::VoxelGrid grid;
  ScratchArray<float> S{0};
  std::vector<int> progress;
  std::mutex progressLock;

  void run(const TreeCube& cube, const kernels::VerticesRef& V, float iso, int32_t resolution) {
    offset_surface_Iso(V, cube.mesh.F, iso, resolution, SignedDistanceTypeTarvo::Tarvo, SV, SF, grid, S, cube.tree, {},
                       [this](int value) {
                         std::lock_guard lock(progressLock);
                         progress.push_back(value);
                       });
  }
  void run(const TreeCube& cube, float iso, int32_t resolution) { run(cube, cube.mesh.V, iso, resolution); }
  bool outputUntouched() const {
    return SV.rows() == 2 && (SV.array() == 7.0f).all() && SF.rows() == 1 && (SF.array() == 1).all();
  }
};

// The inner shell at -2 of a cube of side 10: closed, oriented, a box of side 6
// with the same centre.
void expectInnerShellOfCube(const TreeCube& cube) {
  OffsetRun run;
  run.run(cube, -2, 64);
  const float h = run.grid.spacing;
  ASSERT_GT(run.SF.rows(), 0);
  meshchecks::expectClosedAndOriented(run.SF);
  // Faces face the larger distances, into the wall: outward from the cavity.
  EXPECT_NEAR(signedVolume(run.SV, run.SF), 216.0, 0.03 * 216);
  // A box of side 6 with the same centre: its faces at depth 2, its edges
  // and corners resolved to the spacing.
  Eigen::Array3f min = Eigen::Array3f::Constant(10), max = Eigen::Array3f::Zero();
  for (Eigen::Index v = 0; v < run.SV.rows(); ++v) {
    const Eigen::Array3f p = cube.local(run.SV.row(v)).transpose().array();
    min = min.min(p);
    max = max.max(p);
    const float depth = std::min(p.minCoeff(), (10 - p).minCoeff());
    ASSERT_NEAR(depth, 2.0f, 0.5f * h) << p.transpose();
  }
  EXPECT_LT((min - 2).abs().maxCoeff(), h) << min.transpose();
  EXPECT_LT((max - 8).abs().maxCoeff(), h) << max.transpose();
}

TEST(OffsetSurface, InnerShellOfACubeIsTheCubeShrunkByTheDistance) {
  // Axis-aligned, samples fall exactly on the cube's faces and edges; turned,
  // none do.
  for (const Eigen::Matrix3f& rotation :
       {Eigen::Matrix3f(Eigen::Matrix3f::Identity()),
        Eigen::Matrix3f(Eigen::AngleAxisf(0.3f, Eigen::Vector3f(1, 2, 3).normalized()).toRotationMatrix())}) {
    SCOPED_TRACE(rotation.isIdentity() ? "axis-aligned" : "turned");
    expectInnerShellOfCube(TreeCube(10, rotation));
  }
}

TEST(OffsetSurface, ProgressGoesThroughItsStations) {
  const TreeCube cube(10);
  OffsetRun run;
  run.run(cube, -2, 64);
  // Progress from 5 to 90, in the documented stations.
  ASSERT_GE(run.progress.size(), 6u);
  EXPECT_EQ(run.progress[0], 5);
  EXPECT_EQ(run.progress[1], 10);
  EXPECT_EQ(run.progress[run.progress.size() - 3], 85);
  EXPECT_EQ(run.progress[run.progress.size() - 2], 88);
  EXPECT_EQ(run.progress.back(), 90);
}

TEST(OffsetSurface, ReturnsTheDistancesOfTheSamplesBeforeTheIsoValueIsTakenOff) {
  const TreeCube cube(10);
  OffsetRun run;
  run.run(cube, -2, 25);
  const kernels::VoxelGrid& grid = run.grid;
  ASSERT_EQ(run.S.size(), size_t(grid.sample_count()));
  // The oracle: the point form of the signed distance at every sample, in the band of a cell diagonal.
  kernels::MatrixX3f P(grid.sample_count(), 3);
  for (int z = 0; z < grid.side[2]; ++z) {
    for (int y = 0; y < grid.side[1]; ++y) {
      for (int x = 0; x < grid.side[0]; ++x) P.row(grid.index(x, y, z)) = grid.position(x, y, z);
    }
  }
  const float band = float(std::sqrt(3.0) * grid.spacing);
  Eigen::VectorXf expected;
  signed_distance(P, cube.mesh.V, cube.mesh.F, SignedDistanceTypeTarvo::Tarvo, -2 - band, -2 + band, {}, expected,
                  cube.tree, {});
  // Every sample on the side of -2 the oracle puts it; at both ends of an
  // edge the surface crosses, the oracle's value itself: raw distances,
  // neither shifted by the iso value nor filled.
  const auto inside = [](float value) { return value + 2 > 0; };
  int64_t crossedEnds = 0;
  for (int z = 0; z < grid.side[2]; ++z) {
    for (int y = 0; y < grid.side[1]; ++y) {
      for (int x = 0; x < grid.side[0]; ++x) {
        const int64_t i = grid.index(x, y, z);
        ASSERT_EQ(inside(run.S[size_t(i)]), inside(expected[i])) << x << " " << y << " " << z;
        for (const int64_t j : {grid.index(x + 1, y, z), grid.index(x, y + 1, z), grid.index(x, y, z + 1)}) {
          if (j >= grid.sample_count() || inside(expected[i]) == inside(expected[j])) continue;
          ++crossedEnds;
          EXPECT_FLOAT_EQ(run.S[size_t(i)], expected[i]);
          EXPECT_FLOAT_EQ(run.S[size_t(j)], expected[j]);
        }
      }
    }
  }
  EXPECT_GT(crossedEnds, 0);
}

TEST(OffsetSurface, GridsTooSmallToSampleLeaveTheOutputAsPassed) {
  const TreeCube cube(10);
  for (const int32_t resolution : {3, 0, -7}) {
    OffsetRun run;
    run.run(cube, -2, resolution);
    EXPECT_EQ(run.grid.side, (std::array<int32_t, 3>{0, 0, 0}));
    EXPECT_TRUE(run.progress.empty());
    EXPECT_TRUE(run.outputUntouched());
  }
  // Resolution 4 on a cube of side 10: 4 samples per axis, spacing 10, all
  // within the band, and no sign change, so nothing is contoured.
  OffsetRun four;
  four.run(cube, -2, 4);
  EXPECT_EQ(four.grid.side, (std::array<int32_t, 3>{4, 4, 4}));
  EXPECT_FLOAT_EQ(four.grid.spacing, 10);
  EXPECT_EQ(four.progress.back(), 90);
  EXPECT_EQ(four.SV.rows(), 0);
}

TEST(OffsetSurface, RefusalsNameTheLimitThatIsPassed) {
  struct RefusalCase {
    std::array<int32_t, 3> side;
    uint64_t memory;
    const char* expected;  // a part of the message; nullptr when accepted
  };
  const uint64_t GiB = uint64_t{1} << 30;
  const std::vector<RefusalCase> cases = {
      {{2048, 1024, 1024}, 0, nullptr},  // exactly 2^31 samples, memory unknown
      {{2048, 1024, 1025}, 0, "exceeds 2147483648 samples"},
      {{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 2}, 1024 * GiB, "exceeds"},
      {{1000, 1000, 1000}, 17 * GiB, nullptr},  // 8 GB of samples
      {{1000, 1000, 1000}, 14 * GiB, "more than half the physical memory"},
      {{300, 300, 300}, 1 * GiB, nullptr},
  };
  for (const RefusalCase& c : cases) {
    kernels::VoxelGrid grid;
    grid.side = c.side;
    const std::string refusal = offset_grid_refusal(grid, c.memory);
    if (c.expected == nullptr) {
      EXPECT_EQ(refusal, "") << c.side[0] << " " << c.side[1] << " " << c.side[2];
    } else {
      EXPECT_NE(refusal.find(c.expected), std::string::npos) << refusal;
    }
  }
}

TEST(OffsetSurface, RefusesHugeGridsAndNonFiniteMeshesBeforeSampling) {
  const TreeCube cube(10);
  // 2^31 - 1 samples per side would wrap 32-bit counts; 3000 per side is over 2^31.
  for (const int32_t resolution : {3000, std::numeric_limits<int32_t>::max()}) {
    OffsetRun run;
    EXPECT_THROW(run.run(cube, -2, resolution), OperationError) << resolution;
    EXPECT_EQ(run.S.size(), 0u);
    EXPECT_TRUE(run.progress.empty());
    EXPECT_TRUE(run.outputUntouched());
  }
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    kernels::MatrixX3f V = cube.mesh.V;
    V(5, 1) = bad;
    OffsetRun run;
    try {
      run.run(cube, V, -2, 64);
      ADD_FAILURE() << "no refusal of " << bad;
    } catch (const OperationError& error) {
      EXPECT_EQ(error.message(), "the mesh has a position that is not a finite number");
    }
    EXPECT_EQ(run.S.size(), 0u);
    EXPECT_TRUE(run.outputUntouched());
  }
}

// In a child process: samples the cube at resolution 600 (864 MB of
// samples) with 256 MiB of address space left beyond what the process
// holds, prints the message of the OperationError and exits with 0 when it
// left the output untouched.
[[noreturn]] void sampleBeyondTheAddressSpaceLeft(const TreeCube& cube) {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  rlimit limit;
  limit.rlim_cur = pages * uint64_t(sysconf(_SC_PAGE_SIZE)) + (uint64_t{256} << 20);
  limit.rlim_max = RLIM_INFINITY;
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
  OffsetRun run;
  try {
    run.run(cube, -2, 600);
  } catch (const OperationError& error) {
    std::fprintf(stderr, "%s\n", error.message().c_str());
    std::exit(run.outputUntouched() ? 0 : 3);
  }
  std::exit(1);
}

// A grid the refusal checks accept but the memory left cannot hold fails
// with its own message, not the frame's generic one for an unexpected
// exception.
TEST(OffsetSurfaceDeathTest, AGridTheMemoryCannotHoldFailsWithItsOwnMessage) {
  if (testscale::kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than is left";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TreeCube cube(10);
  EXPECT_EXIT(sampleBeyondTheAddressSpaceLeft(cube), testing::ExitedWithCode(0),
              "not enough memory for a grid of 216000000 samples");
}

}  // namespace
}  // namespace volcore
