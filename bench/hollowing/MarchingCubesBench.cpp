// Time of the NaN fill and the marching cubes of the hollowing on a grid of
// 290^3 samples holding a rippled shell of about 1,000,000 triangles, and
// the memory the contouring takes beyond the samples and the mesh it makes
// (the hollowing's budget: at most 10 bytes per sample above the mesh, the
// samples' 8 included).
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <string>

#include "kernels/fill_nan_samples.h"
#include "kernels/marching_cubes.h"
#include "parallel/ScratchArray.h"
#include "parallel/parallel_for_loop.h"

namespace volcore::kernels {

namespace {

constexpr int32_t kSide = 290;

// The peak resident memory of the process so far, in bytes.
int64_t peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

// A rippled ball (> 0 inside) filling most of the grid, sampled in parallel.
ScratchArray<float> rippledShellField(const VoxelGrid& grid) {
  ScratchArray<float> values(size_t(grid.sample_count()));
  const float centre = (kSide - 1) / 2.0f;
  parallel_for_loop_no_reminder(
      unsigned(kSide),
      [&](int begin, int end) {
        for (int z = begin; z < end; ++z) {
          for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
              const float dx = x - centre, dy = y - centre, dz = z - centre;
              const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
              const float ripple = 6 * std::sin(0.35f * dx) * std::sin(0.3f * dy) * std::sin(0.25f * dz);
              values[size_t(grid.index(x, y, z))] = 125 + ripple - r;
            }
          }
        }
      },
      true);
  return values;
}

void BM_FillAndMarchingCubes(benchmark::State& state) {
  VoxelGrid grid;
  grid.spacing = 0.174f;
  grid.side = {kSide, kSide, kSide};
  const ScratchArray<float> field = rippledShellField(grid);
  ScratchArray<float> values(field.size());
  MatrixX3f SV;
  MatrixX3i SF;
  int64_t extraBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(field.data(), field.data() + field.size(), values.data());
    SV.resize(0, 3);
    SF.resize(0, 3);
    const int64_t before = peakResidentBytes();
    state.ResumeTiming();
    fill_nan_samples(values.span(), grid.side);
    marching_cubes(values.span(), grid, SV, SF);
    state.PauseTiming();
    const int64_t meshBytes = SV.size() * int64_t(sizeof(float)) + SF.size() * int64_t(sizeof(int32_t));
    extraBytes = std::max(extraBytes, peakResidentBytes() - before - meshBytes);
    state.ResumeTiming();
  }
  const double samples = double(grid.sample_count());
  state.counters["triangles"] = double(SF.rows());
  state.counters["vertices"] = double(SV.rows());
  state.counters["samples"] = samples;
  // Bytes per sample beyond the mesh: the samples and their filled copy
  // (8), plus what the contouring held at its peak.
  state.counters["bytes_per_sample"] = 8 + double(std::max<int64_t>(extraBytes, 0)) / samples;
  state.SetLabel("target: fill + contouring a small share of 1.5 s; bytes_per_sample <= 10");
}
BENCHMARK(BM_FillAndMarchingCubes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

}  // namespace volcore::kernels
