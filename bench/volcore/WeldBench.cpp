// Time to weld a triangle soup of 2,000,000 triangles (6,000,000 corners,
// every corner its own vertex) on one thread and on eight.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "mesh/Optimize.h"
#include "parallel/ParallelThreadCount.h"

namespace volcore {

namespace {

constexpr int kGridSide = 1000;  // 1000 x 1000 cells, two triangles each

// A wavy height field cut into triangles whose corners are all copies, in a
// shuffled triangle order as a mesh file may list them.
const SharedJSMesh& soup() {
  static const SharedJSMesh mesh = [] {
    std::vector<int> order(2 * kGridSide * kGridSide);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    SharedJSMesh m;
    m.V.resize(3 * static_cast<Eigen::Index>(order.size()), 3);
    m.F.resize(static_cast<Eigen::Index>(order.size()), 3);
    const auto point = [](int i, int j) {
      const float x = i * 0.05f, y = j * 0.05f;
      return Eigen::RowVector3f(x, y, std::sin(x) * std::cos(y) * 3.0f);
    };
    for (size_t t = 0; t < order.size(); ++t) {
      const int cell = order[t] / 2, i = cell % kGridSide, j = cell / kGridSide;
      const bool lower = order[t] % 2 == 0;
      const Eigen::RowVector3f corners[3] = {point(i, j), lower ? point(i + 1, j) : point(i + 1, j + 1),
                                             lower ? point(i + 1, j + 1) : point(i, j + 1)};
      for (int k = 0; k < 3; ++k) {
        const Eigen::Index v = 3 * static_cast<Eigen::Index>(t) + k;
        m.V.row(v) = corners[k];
        m.F(static_cast<Eigen::Index>(t), k) = static_cast<int32_t>(v);
      }
    }
    return m;
  }();
  return mesh;
}

void BM_WeldTriangleSoup(benchmark::State& state) {
  const ScopedParallelThreadCount threads(static_cast<unsigned>(state.range(0)));
  const SharedJSMesh& input = soup();
  Eigen::Index welded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SharedJSMesh mesh = input;
    state.ResumeTiming();
    Optimize(&mesh, nullptr);
    welded = mesh.V.rows();
  }
  state.counters["triangles"] = static_cast<double>(input.F.rows());
  state.counters["welded_vertices"] = static_cast<double>(welded);
}

}  // namespace

BENCHMARK(BM_WeldTriangleSoup)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace volcore

BENCHMARK_MAIN();
