// Per-layer cost of each analysis on one core, on consecutive print layers at
// 7680 x 4320, and of the image copy that AnalyseSlice makes on the JS thread.
#include "PrintLayer.h"
#include "minima/FloodFill.h"
#include "suction/FloodFill.h"

#include <benchmark/benchmark.h>

#include <array>

namespace bitmap::bench {
namespace {

// Gives each run a layer over its own copy of the source pixels, made with copyOpaque, so no run
// reuses an image that an earlier run worked on.
template <class Layer>
std::shared_ptr<Layer> freshLayer(const PixelImage& source) {
  auto image = std::make_shared<PixelImage>(
      PixelImage::copyOpaque(source.data(), source.byteSize(), source.width(), source.height()));
  return std::make_shared<Layer>(image->width(), image->height(), image);
}

void ImageCopy(benchmark::State& state) {
  const auto source = printLayer(0);
  for (auto _ : state) {
    PixelImage copy = PixelImage::copyOpaque(source->data(), source->byteSize(), kWidth, kHeight);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(ImageCopy)->Unit(benchmark::kMillisecond);

void MinimaLayer(benchmark::State& state) {
  const std::array sources{printLayer(0), printLayer(1)};
  auto below = freshLayer<minima::Layer>(*sources[0]);
  // The first layer is filled outside the loop with no layer below it, so every timed fill has an
  // already processed layer beneath.
  minima::FloodFill(*below, nullptr, 1).run();
  int k = 1;
  for (auto _ : state) {
    state.PauseTiming();
    // k alternates the two sources (k = 1 takes printLayer(1), k = 2 takes printLayer(0)), so
    // neighbouring runs differ slightly in size. Making the copy is left out of the timing.
    auto layer = freshLayer<minima::Layer>(*sources[k++ % 2]);
    state.ResumeTiming();
    minima::FloodFill(*layer, below.get(), 1).run();
    state.PauseTiming();
    // The layer just filled becomes the one below the next run. The previous one is released here,
    // outside the timing.
    below = layer;
    state.ResumeTiming();
  }
}
BENCHMARK(MinimaLayer)->Unit(benchmark::kMillisecond);

// Argument: contour threads (1 = everything on one core, 0 = the machine's).
void SuctionLayer(benchmark::State& state) {
  // An argument of 0 takes the machine's thread counts; any other value, 1 included, runs on one
  // core.
  const auto threads = state.range(0) == 0 ? suction::ContourThreads::forMachine() : suction::ContourThreads{1, 1};
  const std::array sources{printLayer(0), printLayer(1)};
  suction::SuctionSettings settings;
  suction::CupList cups;
  auto below = freshLayer<suction::Layer>(*sources[0]);
  suction::FloodFill(*below, nullptr, 0, cups, settings, threads).run();
  // Position 0 went to the base layer. Each run passes the next position and picks its source by
  // parity, as k does in MinimaLayer.
  uint32_t position = 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto layer = freshLayer<suction::Layer>(*sources[position % 2]);
    state.ResumeTiming();
    suction::FloodFill(*layer, below.get(), position++, cups, settings, threads).run();
    state.PauseTiming();
    below = layer;
    state.ResumeTiming();
  }
}
BENCHMARK(SuctionLayer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bitmap::bench
