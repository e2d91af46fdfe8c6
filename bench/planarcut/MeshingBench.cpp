// Times of the cut's closed meshes on a torus of 1,000,000 triangles cut
// through its axis (two caps), natively: the remeshing into the closed
// meshes (the JS call, with its mesh objects, has a target of 80 ms on 8
// cores, see resultingMeshes.bench.js); and the fill of a cap of 100,000
// points (a wavy outer outline of 80,000 points around a round hole of
// 20,000; target: at most 150 ms on 8 cores).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "../../tests/volcore/kernels/TestMeshes.h"
#include "../../tests/volcore/planarcut/CutTestMeshes.h"
#include "frame/log.h"
#include "planarcut/PlanarCutAlgo.h"
#include "planarcut/Triangulate.h"

namespace volcore {

namespace {

// The torus cut by a vertical plane through its axis, turned half a column
// step away from its vertex columns; up to date.
PlanarCutAlgo& SharedAxisCut() {
  static testmeshes::TestMesh torus = testmeshes::torusMesh(1000, 500, 30, 10);
  static cut_test::TestMesh plane = [] {
    cut_test::TestMesh square;
    const float c = std::cos(std::numbers::pi_v<float> / 1000), s = std::sin(std::numbers::pi_v<float> / 1000);
    for (const auto& [u, z] : {std::pair{-100.0f, -100.0f}, {100.0f, -100.0f}, {100.0f, 100.0f}, {-100.0f, 100.0f}})
      square.AddVertex({u * c, u * s, z});
    square.AddTriangle(0, 1, 2);
    square.AddTriangle(0, 2, 3);
    return square;
  }();
  static PlanarCutAlgo cut;
  static const bool ready = [] {
    Console::logEnabled = false;
    cut.Initialize(std::make_unique<TempJSMesh>(
                       cut_test::ViewOf(torus.V.data(), torus.V.size(), torus.F.data(), torus.F.size(), nullptr)),
                   MMat4fBase::s_identity);
    cut.slicePlane.BuildFromMesh(plane.View());
    cut.sliceMesh.Update(cut.slicePlane);
    cut.slicePlugs.Update(cut.slicePlane, cut.sliceMesh);
    return true;
  }();
  (void)ready;
  return cut;
}

void BM_ResultingMeshes(benchmark::State& state) {
  PlanarCutAlgo& cut = SharedAxisCut();
  std::vector<MMesh> meshes;
  for (auto _ : state) cut.GetResultingMeshes(meshes, MMat4fBase::s_identity);
  size_t triangles = 0;
  for (const MMesh& mesh : meshes) triangles += mesh.triangles.size();
  state.counters["triangles"] = static_cast<double>(triangles);
}

// A closed loop of n section vertices on a circle of radius r, its radius
// waving by `wave` seven times around.
std::vector<SliceVertex> WavyLoop(int n, float r, float wave) {
  std::vector<SliceVertex> loop(n);
  for (int i = 0; i < n; ++i) {
    const double angle = 2 * std::numbers::pi * i / n;
    const double radius = r + wave * std::sin(7 * angle);
    loop[i].planePoint = {static_cast<float>(radius * std::cos(angle)), static_cast<float>(radius * std::sin(angle))};
  }
  return loop;
}

void BM_TriangulateCapOf100000Points(benchmark::State& state) {
  const std::vector<SliceVertex> outer = WavyLoop(80000, 10, 0.5f), hole = WavyLoop(20000, 3, 0);
  std::vector<OutlineReference> outlines(2);
  outlines[0].first = outer.data();
  outlines[0].count = static_cast<int32_t>(outer.size());
  outlines[1].first = hole.data();
  outlines[1].count = static_cast<int32_t>(hole.size());
  outlines[1].reversed = true;
  for (OutlineReference& outline : outlines) SetOutlineFrame(outline, MMat4fBase::s_identity);
  std::vector<MIndexedTriangle> triangles;
  for (auto _ : state) Triangulate(outlines, triangles);
  state.counters["triangles"] = static_cast<double>(triangles.size());
  state.counters["target_ms"] = 150;
}

}  // namespace

BENCHMARK(BM_ResultingMeshes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TriangulateCapOf100000Points)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace volcore
