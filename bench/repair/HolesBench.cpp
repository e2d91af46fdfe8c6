// Time to close one planar hole of 10,000 rim vertices: the open top of a
// cylinder, closed by ear clipping (which rescans the rim for every ear).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "repair/RepairAlgo.h"

namespace volcore {

namespace {

constexpr int kRimVertices = 10000;

// A cylinder of radius 10 and height 5 with a closed bottom (a fan from its
// centre) and an open top, faces outwards, its outlines built: the state the
// repair is in when it closes holes.
const RepairAlgo& openCylinder() {
  static const RepairAlgo repair = [] {
    std::vector<float> positions;
    const auto put = [&positions](double x, double y, double z) {
      positions.insert(positions.end(), {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
    };
    for (int i = 0; i < kRimVertices; ++i) {
      const double azimuth = 2 * std::numbers::pi * i / kRimVertices;
      put(10 * std::cos(azimuth), 10 * std::sin(azimuth), 0);
      put(10 * std::cos(azimuth), 10 * std::sin(azimuth), 5);
    }
    const int32_t centre = 2 * kRimVertices;
    put(0, 0, 0);
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < kRimVertices; ++i) {
      const int32_t bottom = 2 * i, top = bottom + 1;
      const int32_t nextBottom = 2 * ((i + 1) % kRimVertices), nextTop = nextBottom + 1;
      indices.insert(indices.end(), {bottom, nextBottom, nextTop, bottom, nextTop, top, centre, nextBottom, bottom});
    }
    RepairAlgo r;
    r.initMesh(static_cast<int32_t>(positions.size()), static_cast<int32_t>(indices.size()), positions.data(),
               indices.data());
    r.BuildTopologyCache();
    r.buildOutlines();
    return r;
  }();
  return repair;
}

void BM_ClosePlanarHole(benchmark::State& state) {
  int32_t closed = 0, added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RepairAlgo repair = openCylinder();
    state.ResumeTiming();
    closed = repair.closeHoles();
    added = repair.faceCount() - openCylinder().faceCount();
  }
  state.counters["rim vertices"] = kRimVertices;
  state.counters["holes closed"] = closed;
  state.counters["faces added"] = added;
}

}  // namespace

BENCHMARK(BM_ClosePlanarHole)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace volcore
