// The fast winding number over a 1,000,000-triangle torus of about 50 mm
// (ring radius 15, tube radius 8: triangles of about 0.1 mm), the size of a
// model the hollowing shells at 0.174 mm samples:
// - the build on all threads;
// - queries on one thread from points near the surface (within 0.2 mm), at a
//   wall's depth (2 mm inside), deep inside (the tube's centre circle) and
//   spread over the model's box, reported as evaluations per second;
// - the box points on all threads.
// The hollowing of such a model takes about 24,000,000 samples in 1.5 s on
// eight threads: every sample evaluated would need 2 million evaluations
// per second per thread, which is why the hollowing evaluates only some.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "../../tests/volcore/kernels/TestMeshes.h"
#include "kernels/fast_winding_number.h"
#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {
namespace winding_bench {

constexpr float kRing = 15.0f, kTube = 8.0f;

const testmeshes::TestMesh& model() {
  static const testmeshes::TestMesh mesh = testmeshes::torusMesh(1000, 500, kRing, kTube);
  return mesh;
}

const kernels::FastWindingNumber& built() {
  static const kernels::FastWindingNumber winding = [] {
    kernels::FastWindingNumber w;
    w.init(model().V, model().F);
    return w;
  }();
  return winding;
}

// 4096 points at distance rho from the tube's centre circle.
std::vector<Eigen::RowVector3f> tubePoints(float rhoLow, float rhoHigh) {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> angle(0.0f, 2 * std::numbers::pi_v<float>), rho(rhoLow, rhoHigh);
  std::vector<Eigen::RowVector3f> points;
  for (int k = 0; k < 4096; ++k) {
    const float u = angle(random), v = angle(random), r = rho(random);
    points.emplace_back((kRing + r * std::cos(v)) * std::cos(u), (kRing + r * std::cos(v)) * std::sin(u),
                        r * std::sin(v));
  }
  return points;
}

std::vector<Eigen::RowVector3f> boxPoints() {
  std::mt19937 random(19);
  std::uniform_real_distribution<float> across(-kRing - kTube, kRing + kTube), up(-kTube, kTube);
  std::vector<Eigen::RowVector3f> points;
  for (int k = 0; k < 4096; ++k) points.emplace_back(across(random), across(random), up(random));
  return points;
}

void queries(benchmark::State& state, const std::vector<Eigen::RowVector3f>& points) {
  const kernels::FastWindingNumber& winding = built();
  size_t k = 0;
  float sum = 0;
  for (auto _ : state) {
    sum += winding.winding_number(points[k]);
    k = (k + 1) % points.size();
  }
  benchmark::DoNotOptimize(sum);
  state.counters["evaluations/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WindingBuild1M(benchmark::State& state) {
  const testmeshes::TestMesh& mesh = model();
  for (auto _ : state) {
    kernels::FastWindingNumber winding;
    winding.init(mesh.V, mesh.F);
    state.counters["MB"] = double(winding.memory_bytes()) / 1e6;
  }
  state.counters["threads"] = parallelThreadCount();
}

void BM_WindingNearSurface1M(benchmark::State& state) { queries(state, tubePoints(kTube - 0.2f, kTube + 0.2f)); }
void BM_WindingWallDepth1M(benchmark::State& state) { queries(state, tubePoints(kTube - 2.2f, kTube - 1.8f)); }
void BM_WindingDeepInside1M(benchmark::State& state) { queries(state, tubePoints(0.0f, 0.5f)); }
void BM_WindingBoxPoints1M(benchmark::State& state) { queries(state, boxPoints()); }

// solid_angles over blocks of side^3 grid samples 0.174 mm apart, centred
// at the points at a wall's depth; the rate counts samples.
void BM_WindingBlocksWallDepth1M(benchmark::State& state) {
  const kernels::FastWindingNumber& winding = built();
  const int side = static_cast<int>(state.range(0));
  const std::vector<Eigen::RowVector3f> centres = tubePoints(kTube - 2.2f, kTube - 1.8f);
  kernels::MatrixX3f block(side * side * side, 3);
  std::vector<float> out(static_cast<size_t>(block.rows()));
  size_t k = 0;
  for (auto _ : state) {
    for (int s = 0; s < block.rows(); ++s)
      block.row(s) = centres[k] + 0.174f * Eigen::RowVector3f(s % side, (s / side) % side, s / (side * side));
    winding.solid_angles(block, out);
    benchmark::DoNotOptimize(out.data());
    k = (k + 1) % centres.size();
  }
  state.counters["evaluations/s"] =
      benchmark::Counter(double(state.iterations()) * double(block.rows()), benchmark::Counter::kIsRate);
}

// The box points, 1,000,000 evaluations spread over all threads per iteration.
void BM_WindingBoxPointsAllThreads1M(benchmark::State& state) {
  const kernels::FastWindingNumber& winding = built();
  const std::vector<Eigen::RowVector3f> points = boxPoints();
  constexpr unsigned kEvaluations = 1000000;
  for (auto _ : state) {
    std::atomic<float> total{0};
    parallel_for_loop(
        kEvaluations,
        [&](int begin, int end) {
          float sum = 0;
          for (int k = begin; k < end; ++k) sum += winding.winding_number(points[size_t(k) % points.size()]);
          total += sum;
        },
        true);
    benchmark::DoNotOptimize(total.load());
  }
  state.counters["evaluations/s"] =
      benchmark::Counter(double(state.iterations()) * kEvaluations, benchmark::Counter::kIsRate);
  state.counters["threads"] = parallelThreadCount();
}

BENCHMARK(BM_WindingBuild1M)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WindingNearSurface1M)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindingWallDepth1M)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindingDeepInside1M)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindingBoxPoints1M)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindingBlocksWallDepth1M)->ArgName("side")->Arg(3)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindingBoxPointsAllThreads1M)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace winding_bench
}  // namespace

}  // namespace volcore
