// Time of the two cap previews alone on a cap of 10,000 section points (a
// prism over a 5,000-gon cut across its walls), K = 16 points around the
// tube; the meshes are emptied between runs, keeping their storage, so the
// figure leaves out the allocation of fresh memory. Target for the whole
// planarCutBuildCap call from JS: at most 15 ms on 8 cores
// (bench/planarcut/capPreview.bench.js prints that one).
#include <benchmark/benchmark.h>

#include "../../tests/volcore/planarcut/CutStateFixture.h"
#include "planarcut/CapPreviews.h"

namespace volcore {

namespace {

cut_test::CutState& TenThousandPointCap() {
  static cut_test::CutState state(cut_test::RingedPrism(5000, 10, {-1, 1}), cut_test::HorizontalPlane(0));
  return state;
}

void BM_CapInnerMesh(benchmark::State& state) {
  const cut_test::CutState& cut = TenThousandPointCap();
  MMesh inner;
  for (auto _ : state) {
    inner.vertices.clear();
    inner.triangles.clear();
    FillCapInnerMesh(cut.cut, inner, 0, cut.plane.transform, MMat4fBase::s_identity);
  }
  state.counters["section_points"] = static_cast<double>(inner.vertices.size());
}

void BM_CapBorderMesh(benchmark::State& state) {
  const cut_test::CutState& cut = TenThousandPointCap();
  const std::shared_ptr<const std::vector<MVec2f>> section = UnitCircleSection(16);
  MMesh border;
  for (auto _ : state) {
    border.vertices.clear();
    border.triangles.clear();
    FillCapBorderMesh(cut.cut, border, 0, *section, 0.1f, cut.plane.transform, MMat4fBase::s_identity);
  }
  state.counters["tube_vertices"] = static_cast<double>(border.vertices.size());
}

}  // namespace

BENCHMARK(BM_CapInnerMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapBorderMesh)->Unit(benchmark::kMillisecond);

}  // namespace volcore
