// The signed distance over the voxel grid the hollowing samples for a
// 1,000,000-triangle rippled sphere of about 50 mm at 0.174 mm spacing
// (about 290^3 samples, 2 mm walls: iso -2, band iso +- sqrt(3) h), on all
// threads, with the query tree already built. The whole hollowing of such a
// model (winding data, distances, marching cubes, weld) has 1.5 s on eight
// threads, most of it for the distances. Reported: the time of the pass
// (including the winding data of the mesh, built by it) and per sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "hollowing/signed_distance.h"
#include "kernels/voxel_grid.h"

namespace volcore {
namespace {

struct BenchMesh {
  kernels::MatrixX3f V;
  kernels::MatrixX3i F;
};

// A closed UV sphere of about `triangles` triangles whose radius carries
// small ripples, r = R (1 + 0.02 sin(12 u) sin(9 v)), faces outwards.
BenchMesh rippledSphere(int triangles, float radius) {
  const int m = std::max(3, int(std::lround((1 + std::sqrt(1.0 + triangles)) / 2)));
  const int rings = m - 1, segments = 2 * m;
  BenchMesh mesh;
  mesh.V.resize(2 + rings * segments, 3);
  mesh.V.row(0) << 0, 0, radius;
  mesh.V.row(1) << 0, 0, -radius;
  for (int j = 1; j <= rings; ++j)
    for (int i = 0; i < segments; ++i) {
      const double v = std::numbers::pi * j / m, u = 2 * std::numbers::pi * i / segments;
      const double r = radius * (1 + 0.02 * std::sin(12 * u) * std::sin(9 * v));
      mesh.V.row(2 + (j - 1) * segments + i) << float(r * std::sin(v) * std::cos(u)),
          float(r * std::sin(v) * std::sin(u)), float(r * std::cos(v));
    }
  const auto at = [&](int i, int j) { return j == 0 ? 0 : j == m ? 1 : 2 + (j - 1) * segments + i % segments; };
  std::vector<Eigen::RowVector3i> faces;
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < segments; ++i) {
      if (j != 0) faces.emplace_back(at(i, j), at(i, j + 1), at(i + 1, j));
      if (j != m - 1) faces.emplace_back(at(i + 1, j), at(i, j + 1), at(i + 1, j + 1));
    }
  mesh.F.resize(Eigen::Index(faces.size()), 3);
  for (size_t f = 0; f < faces.size(); ++f) mesh.F.row(Eigen::Index(f)) = faces[f];
  return mesh;
}

void BM_SignedDistanceGrid1M(benchmark::State& state) {
  const BenchMesh model = rippledSphere(1000000, 25);
  kernels::AABB tree;
  tree.init(model.V, model.F);
  const Eigen::AlignedBox3f box(model.V.colwise().minCoeff().transpose(), model.V.colwise().maxCoeff().transpose());
  const float spacing = 0.174f;
  const kernels::VoxelGrid grid = kernels::voxel_grid(box, int32_t(box.sizes().maxCoeff() / spacing) + 3);
  const float iso = -2;
  const double band = std::sqrt(3.0) * grid.spacing;
  std::vector<float> S(size_t(grid.sample_count()));
  for (auto _ : state) {
    signed_distance(grid, model.V, model.F, SignedDistanceTypeTarvo::Tarvo, float(iso - band), float(iso + band), {}, S,
                    tree, {});
    benchmark::DoNotOptimize(S.data());
  }
  state.counters["samples"] = double(S.size());
  state.counters["ns_per_sample"] =
      benchmark::Counter(double(S.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel("target: the whole hollowing <= 1500 ms on 8 threads");
}

BENCHMARK(BM_SignedDistanceGrid1M)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
}  // namespace volcore
