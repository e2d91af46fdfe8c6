// Time to set up one 2048 x 2048 depth-list projection of a closed rippled
// sphere of 1,000,000 triangles (as the visibility test of the repair maps
// a mesh's box onto the grid) and hand out the records of its pixels, on one
// thread and on eight; with the lists reused from an earlier projection, as
// the repair's three projections are, and with fresh lists.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "parallel/ParallelThreadCount.h"
#include "repair/MScreenDepthList.h"

namespace volcore {

namespace {

struct SphereMesh {
  std::vector<MVec3f> vertices;
  std::vector<MIndexedTriangle> triangles;
  std::vector<int> ids;
};

// A closed UV sphere of radius 30 with small ripples, r = 30 (1 + 0.02
// sin(12 u) sin(9 v)) at azimuth u and polar angle v: m - 1 rings of 2 m
// segments, 4 m (m - 1) triangles, all facing outwards; one group id per
// 1,000 faces.
const SphereMesh& rippledSphere() {
  static const SphereMesh mesh = [] {
    constexpr int m = 500;
    constexpr int rings = m - 1, segments = 2 * m;
    constexpr double pi = std::numbers::pi;
    SphereMesh s;
    const auto put = [&s](double r, double polar, double azimuth) {
      s.vertices.push_back({static_cast<float>(r * std::sin(polar) * std::cos(azimuth)),
                            static_cast<float>(r * std::sin(polar) * std::sin(azimuth)),
                            static_cast<float>(r * std::cos(polar))});
    };
    put(30, 0, 0);
    put(30, pi, 0);
    for (int j = 1; j <= rings; ++j) {
      const double v = pi * j / m;
      for (int i = 0; i < segments; ++i) {
        const double u = 2 * pi * i / segments;
        put(30 * (1 + 0.02 * std::sin(12 * u) * std::sin(9 * v)), v, u);
      }
    }
    const auto at = [](int i, int j) { return j == 0 ? 0 : j == m ? 1 : 2 + (j - 1) * segments + i % segments; };
    for (int j = 0; j < m; ++j) {
      for (int i = 0; i < segments; ++i) {
        if (j != 0) s.triangles.push_back({{at(i, j), at(i, j + 1), at(i + 1, j)}});
        if (j != m - 1) s.triangles.push_back({{at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)}});
      }
    }
    for (size_t t = 0; t < s.triangles.size(); ++t) s.ids.push_back(static_cast<int>(t / 1000));
    return s;
  }();
  return mesh;
}

// Counts the pixels and records it is handed, and the most records of one
// pixel.
class CountingVisitor final : public MScreenDepthList::PixelVisitor {
 public:
  void Visit(int32_t, int32_t, int32_t count, std::span<const MScreenDepthList::DepthItem> records) override {
    pixels += count;
    this->records += int64_t{count} * static_cast<int64_t>(records.size());
    maxCount = std::max(maxCount, records.size());
  }
  int64_t pixels = 0;
  int64_t records = 0;
  size_t maxCount = 0;
};

// Sets up one projection (state.range(1)) of the sphere and hands out its
// pixels on state.range(0) threads, the lists reused (state.range(2) = 1) or
// made anew each time.
void BM_DepthListProjection(benchmark::State& state) {
  const ScopedParallelThreadCount threads(static_cast<unsigned>(state.range(0)));
  const int projection = static_cast<int>(state.range(1));
  const bool reused = state.range(2) == 1;
  const SphereMesh& sphere = rippledSphere();
  const MMeshReference mesh{static_cast<int32_t>(sphere.vertices.size()), static_cast<int32_t>(sphere.triangles.size()),
                            sphere.vertices.data(), sphere.triangles.data()};
  // The mapping of the repair's visibility test: the box spans 2048 cells
  // whose centres lie at whole grid coordinates.
  const MBoundingBox3f box = mesh.ComputeBoundingBox();
  MVec3f offset, scale;
  for (int axis = 0; axis < 3; ++axis) {
    scale[axis] = 2048.0f / (box.max[axis] - box.min[axis]);
    offset[axis] = -box.min[axis] - 0.5f / scale[axis];
  }
  MScreenDepthList lists;
  if (reused) lists.BuildMeshProjection(mesh, box, offset, scale, sphere.ids.data(), (projection + 1) % 3);
  std::vector<CountingVisitor> counters;
  for (auto _ : state) {
    if (!reused) {
      state.PauseTiming();
      lists = MScreenDepthList();
      state.ResumeTiming();
    }
    if (!lists.BuildMeshProjection(mesh, box, offset, scale, sphere.ids.data(), projection)) {
      state.SkipWithError("projection refused");
      return;
    }
    counters.assign(parallelThreadCount(), CountingVisitor());
    std::vector<MScreenDepthList::PixelVisitor*> visitors;
    for (CountingVisitor& counter : counters) visitors.push_back(&counter);
    if (!lists.VisitPixels(visitors)) {
      state.SkipWithError("records past the bound");
      return;
    }
  }
  CountingVisitor total;
  for (const CountingVisitor& counter : counters) {
    total.pixels += counter.pixels;
    total.records += counter.records;
    total.maxCount = std::max(total.maxCount, counter.maxCount);
  }
  state.counters["triangles"] = static_cast<double>(mesh.triangleCount);
  state.counters["pixels"] = static_cast<double>(total.pixels);
  state.counters["records"] = static_cast<double>(total.records);
  state.counters["max_count"] = static_cast<double>(total.maxCount);
}

}  // namespace

BENCHMARK(BM_DepthListProjection)
    ->ArgNames({"threads", "projection", "reused"})
    ->Args({8, 0, 1})
    ->Args({8, 1, 1})
    ->Args({8, 0, 0})
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace volcore

BENCHMARK_MAIN();
