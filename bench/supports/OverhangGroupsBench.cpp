// Time of the overhang classification, minima and groups of a rippled sphere
// of 2,000,000 triangles lifted 5 mm (target: at most 0.25 s on 8 cores), and
// of the engine's set-up (working vertices and topology) that precedes it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "supports/SupportPointsAlgo.h"

namespace volcore {

namespace {

constexpr int kTriangles = 2000000;

struct SphereMesh {
  std::vector<MVec3f> vertices;
  std::vector<MIndexedTriangle> triangles;

  MMeshReference Reference() const {
    return {static_cast<int32_t>(vertices.size()), static_cast<int32_t>(triangles.size()), vertices.data(),
            triangles.data()};
  }
};

// A closed UV sphere of radius 30 with ripples, r = R (1 + 0.02 sin(12 u)
// sin(9 v)), m - 1 rings of 2 m segments (4 m (m - 1) triangles), poles
// closed by fans, faces outwards, its south pole 5 above the plate.
SphereMesh RippledSphere(int triangleCount) {
  const double radius = 30;
  const int bands = static_cast<int>(std::lround((1 + std::sqrt(1.0 + triangleCount)) / 2));
  const int rings = bands - 1;
  const int segments = 2 * bands;
  SphereMesh mesh;
  const auto put = [&mesh, radius](double r, double polar, double azimuth) {
    mesh.vertices.push_back({static_cast<float>(r * std::sin(polar) * std::cos(azimuth)),
                             static_cast<float>(r * std::sin(polar) * std::sin(azimuth)),
                             static_cast<float>(r * std::cos(polar) + radius + 5)});
  };
  put(radius, 0, 0);
  put(radius, std::numbers::pi, 0);
  for (int j = 1; j <= rings; ++j) {
    const double v = std::numbers::pi * j / bands;
    for (int i = 0; i < segments; ++i) {
      const double u = 2 * std::numbers::pi * i / segments;
      put(radius * (1 + 0.02 * std::sin(12 * u) * std::sin(9 * v)), v, u);
    }
  }
  const auto at = [&](int i, int j) {
    if (j == 0) return 0;
    if (j == bands) return 1;
    return 2 + (j - 1) * segments + (i % segments);
  };
  for (int j = 0; j < bands; ++j) {
    for (int i = 0; i < segments; ++i) {
      if (j != 0) mesh.triangles.push_back({{at(i, j), at(i, j + 1), at(i + 1, j)}});
      if (j != bands - 1) mesh.triangles.push_back({{at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)}});
    }
  }
  return mesh;
}

const SphereMesh& Sphere() {
  static const SphereMesh sphere = RippledSphere(kTriangles);
  return sphere;
}

void BM_SupportEngineInitialize(benchmark::State& state) {
  const SphereMesh& sphere = Sphere();
  SupportPointsAlgo engine;
  for (auto _ : state) engine.Initialize(sphere.Reference(), MMat4fBase::s_identity, nullptr);
  state.counters["triangles"] = static_cast<double>(sphere.triangles.size());
}

void BM_ComputeOverhangGroups(benchmark::State& state) {
  const SphereMesh& sphere = Sphere();
  SupportPointsAlgo engine;
  engine.Initialize(sphere.Reference(), MMat4fBase::s_identity, nullptr);
  for (auto _ : state) engine.ComputeOverhangGroups();
  state.counters["triangles"] = static_cast<double>(sphere.triangles.size());
  state.counters["groups"] = engine.groupCount;
  state.counters["minima"] = static_cast<double>(engine.minimaVertices.size());
  state.counters["target s"] = 0.25;
}

}  // namespace

BENCHMARK(BM_SupportEngineInitialize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComputeOverhangGroups)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace volcore
