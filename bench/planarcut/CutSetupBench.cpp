// Time of the cut mesh's set-up on a torus of 1,000,000 triangles: the view
// taken with the topology built from scratch (the cut's own cache, or an
// empty Geometry cache the cut builds and shares; target for the whole
// initialisation call: at most 120 ms on 8 cores), and with the Geometry's
// cache already built from the same buffers (only the check remains).
#include <benchmark/benchmark.h>

#include "../../tests/volcore/kernels/TestMeshes.h"
#include "../../tests/volcore/planarcut/CutTestMeshes.h"
#include "mesh/Mesh.h"
#include "planarcut/InputMesh.h"

namespace volcore {

namespace {

testmeshes::TestMesh& SharedTorus() {
  static testmeshes::TestMesh torus = testmeshes::torusMesh(1000, 500, 30, 10);
  return torus;
}

TempJSMesh TorusView(Mesh* geometry) {
  testmeshes::TestMesh& torus = SharedTorus();
  return cut_test::ViewOf(torus.V.data(), torus.V.size(), torus.F.data(), torus.F.size(), geometry);
}

void BM_CutMeshWithOwnTopology(benchmark::State& state) {
  const TempJSMesh view = TorusView(nullptr);
  InputMesh input;
  for (auto _ : state) {
    input.Clear();
    input.Initialize(view, MMat4fBase::s_identity);
  }
  state.counters["triangles"] = static_cast<double>(input.triangleCount);
  state.counters["target_ms"] = 120;
}

void BM_CutMeshBuildingTheGeometryCache(benchmark::State& state) {
  Mesh geometry;
  const TempJSMesh view = TorusView(&geometry);
  InputMesh input;
  for (auto _ : state) {
    geometry.topoCache.Reset();
    input.Clear();
    input.Initialize(view, MMat4fBase::s_identity);
  }
  state.counters["target_ms"] = 120;
}

void BM_CutMeshOnABuiltGeometryCache(benchmark::State& state) {
  Mesh geometry;
  const TempJSMesh view = TorusView(&geometry);
  InputMesh input;
  input.Initialize(view, MMat4fBase::s_identity);
  for (auto _ : state) {
    input.Clear();
    input.Initialize(view, MMat4fBase::s_identity);
  }
}

}  // namespace

BENCHMARK(BM_CutMeshWithOwnTopology)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CutMeshBuildingTheGeometryCache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CutMeshOnABuiltGeometryCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace volcore
