// Time of the mend of a mesh's bodies on a closed torus of 1,000,000
// triangles (nothing to mend: the check every slicing pays) and on the same
// torus with one triangle missing, on one thread and on eight.
#include <benchmark/benchmark.h>

#include "../../tests/volcore/kernels/TestMeshes.h"
#include "mesh/mendBodies.h"
#include "parallel/ParallelThreadCount.h"

namespace volcore {

namespace {

using testmeshes::TestMesh;

const TestMesh& closedTorus() {
  static const TestMesh mesh = testmeshes::torusMesh(1000, 500, 100.0f, 30.0f);
  return mesh;
}

const TestMesh& torusMissingOneFace() {
  static const TestMesh mesh = [] {
    TestMesh open = closedTorus();
    open.F.row(12345) = open.F.row(open.F.rows() - 1);
    open.F.conservativeResize(open.F.rows() - 1, 3);
    return open;
  }();
  return mesh;
}

void Mend(benchmark::State& state, const TestMesh& mesh) {
  const ScopedParallelThreadCount threads(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    const std::optional<MendedMesh> mended = mendBodies(mesh.V, mesh.F);
    benchmark::DoNotOptimize(mended);
  }
  state.counters["triangles"] = static_cast<double>(mesh.F.rows());
}
void BM_MendClosedTorus(benchmark::State& state) { Mend(state, closedTorus()); }
void BM_MendTorusMissingOneFace(benchmark::State& state) { Mend(state, torusMissingOneFace()); }

}  // namespace

BENCHMARK(BM_MendClosedTorus)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MendTorusMissingOneFace)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace volcore

BENCHMARK_MAIN();
