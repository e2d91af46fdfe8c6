// Per-layer cost of strutfind's analysis (labelling, comparison with the layer
// below, ghost hand-up and support placement) on a realistic 7680 x 4320
// layer: hollowed parts whose walls widen a little from layer to layer, a
// field of pillars, islands that appeared on the layer below and carry their
// supports up as ghosts, and new islands that need supports of their own.
// Reports the time per layer and the memory each analysed layer keeps.
#include "strutfind/GroupHandler.h"
#include "strutfind/LayerAnalysis.h"
#include "strutfind/PlausiblePlacement.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>

namespace bitmap::strutfind {
namespace {

constexpr uint16_t width = 7680;
constexpr uint16_t height = 4320;
constexpr uint32_t emptyWord = 0xFF000000u;

// Solid, with blue and green bytes that vary smoothly over the plate as the
// slope and outline terms of a real layer do.
uint32_t solidAt(uint32_t x, uint32_t y) {
  const auto blue = static_cast<uint32_t>(150 + 90 * std::sin(x * 0.004) * std::cos(y * 0.005));
  const auto green = static_cast<uint32_t>(60 + 50 * std::sin((x + y) * 0.01));
  return 0xFF0000C8u | (blue << 16) | (green << 8);
}

class Plate {
 public:
  Plate() : image_(std::make_shared<PixelImage>(width, height)) {
    std::fill(image_->data(), image_->data() + image_->pixelCount(), emptyWord);
  }
  void ellipse(double cx, double cy, double rx, double ry, bool solid) {
    for (int y = std::max(0, int(cy - ry)); y <= std::min(height - 1, int(cy + ry)); ++y) {
      for (int x = std::max(0, int(cx - rx)); x <= std::min(width - 1, int(cx + rx)); ++x) {
        const double u = (x - cx) / rx, v = (y - cy) / ry;
        if (u * u + v * v <= 1) (*image_)[size_t(y) * width + x] = solid ? solidAt(x, y) : emptyWord;
      }
    }
  }
  std::shared_ptr<PixelImage> image() const { return image_; }

 private:
  std::shared_ptr<PixelImage> image_;
};

// Layer z of the print (0, 1 or 2): islands of the first set appear on
// layer 1, those of the second on layer 2.
std::shared_ptr<PixelImage> printLayer(int z) {
  Plate plate;
  for (int part = 0; part < 6; ++part) {
    const double cx = 1100 + (part % 3) * 2600, cy = 1150 + (part / 3) * 2050;
    plate.ellipse(cx, cy, 900 + 3 * z, 700 + 3 * z, true);
    plate.ellipse(cx, cy, 830 - 2 * z, 630 - 2 * z, false);
  }
  for (int i = 0; i < 600; ++i)
    plate.ellipse(40 + (i * 977) % (width - 80), 40 + (i * 613) % (height - 80), 9, 9, true);
  for (int island = 0; island < 12; ++island) {
    const int set = island % 2 + 1;
    if (z < set) continue;
    const double cx = 1100 + (island % 3) * 2600 + (island % 4 - 1.5) * 180;
    const double cy = 1150 + (island / 6) * 2050 + (island % 5 - 2) * 110;
    const double r = 30 + 25 * (island % 6);
    plate.ellipse(cx, cy, r * 1.6, r, true);
  }
  return plate.image();
}

// The tests' plausible settings with the support strength, sampling density
// and ghost radius of a full-size print.
void useRealisticSettings() {
  placementSettings = test::plausiblePlacementSettings();
  placementSettings.supportStrength = 2000;
  placementSettings.numberOfSamplePerSupport = 20;
  placementSettings.numberOfSamplePerVoronoi = 50;
  placementSettings.setGhostRadius(60);
}

std::shared_ptr<Layer> freshLayer(const PixelImage& source) {
  auto image = std::make_shared<PixelImage>(source.width(), source.height());
  std::copy(source.data(), source.data() + source.pixelCount(), image->data());
  return std::make_shared<Layer>(std::move(image));
}

size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Argument: threads of the placement pool (0 = the machine's).
void AnalyseLayer(benchmark::State& state) {
  useRealisticSettings();
  const int32_t threads = state.range(0) == 0 ? COUNT : int32_t(state.range(0));
  const auto top = printLayer(2);
  LayerList<Layer> print;
  std::vector<uint32_t> topPixelBuffer(size_t(width) * height, 0);
  for (int z = 0; z < 2; ++z) LayerAnalysis(print, topPixelBuffer).analyse(freshLayer(*printLayer(z)), true, threads);

  uint32_t supports = 0;
  size_t groups = 0, kept = 0;
  LayerList<Layer> layers;
  for (auto _ : state) {
    state.PauseTiming();
    layers.clear();
    for (const auto& layer : print.entries()) layers.append(layer);
    auto layer = freshLayer(*top);
    const size_t before = heapInUse();
    state.ResumeTiming();
    supports = LayerAnalysis(layers, topPixelBuffer).analyse(layer, true, threads);
    state.PauseTiming();
    kept = heapInUse() - before;
    groups = layer->groups.size() - 1;
    layer.reset();
    layers.clear();  // frees the analysed layer outside the timing
    state.ResumeTiming();
  }
  // What one analysed layer holds: its image copy and two planes (released
  // by CleanSlicePointer) and its regions with their sampling grids and
  // supports (released by CleanPointer).
  const double planes = 2.0 * top->pixelCount();
  state.counters["threads"] = double(std::max(threads, 1));
  state.counters["groups"] = double(groups);
  state.counters["supports"] = supports;
  state.counters["imageMB"] = double(top->byteSize()) / (1 << 20);
  state.counters["planesMB"] = planes / (1 << 20);
  state.counters["regionsMB"] = (double(kept) - planes) / (1 << 20);
}
BENCHMARK(AnalyseLayer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace bitmap::strutfind
