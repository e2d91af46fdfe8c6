/*
 * Tests the suction FloodFill. A hollow sphere built layer by layer must give the same cups
 * however the contour work is split. A label below naming a region that does not exist must throw
 * out_of_range, and each pixel must count once in its region. analyseSphere fills each layer
 * against the previous one, shares one CupList across layers, and summarises every cup through
 * surviving.
 */
#include "suction/FloodFill.h"

#include "common/Pixel.h"
#include "common/TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace bitmap::suction {
namespace {

struct CupSummary {
  uint32_t total, firstLayer, lastLayer;
  bool done;
  std::vector<float> lines;
  std::vector<uint32_t> indexes;
  // The defaulted equality compares every field, floats included, so two runs must match exactly.
  bool operator==(const CupSummary&) const = default;
};

// Runs a hollow sphere of `layers` layers through the analysis and returns its
// cups, for one way of splitting the contour work.
std::vector<CupSummary> analyseSphere(int layers, ContourThreads threads) {
  SuctionSettings settings;
  CupList cups;
  std::vector<std::shared_ptr<Layer>> list;
  // Centre of the stack: 31.5 for 64 layers, so the layers pair up around it.
  const double middle = (layers - 1) / 2.0;
  for (int z = 0; z < layers; ++z) {
    const double dz = z - middle;
    // A slice of a sphere of radius 30. For 64 layers |dz| reaches 31.5, so the clamp gives the
    // outermost layers radius 0 instead of a square root of a negative number.
    const double outer = std::sqrt(std::max(0.0, 30 * 30 - dz * dz));
    // The cavity has radius 20. Layers with |dz| of 20 or more get -1 in place of an inner radius.
    const double inner = std::abs(dz) < 20 ? std::sqrt(20 * 20 - dz * dz) : -1;
    auto layer = testing::ringLayer<Layer>(96, outer, inner);
    FloodFill(*layer, list.empty() ? nullptr : list.back().get(), static_cast<uint32_t>(list.size()), cups, settings,
              threads)
        .run();
    list.push_back(layer);
  }
  std::vector<CupSummary> summary;
  for (size_t i = 0; i < cups.size(); ++i) {
    // surviving maps each index to the cup it ended in, so an absorbed cup is summarised as its
    // survivor.
    const SuctionCup& cup = cups.surviving(static_cast<int32_t>(i));
    summary.push_back({cup.total, cup.firstLayer, cup.lastLayer, cup.done, cup.lines, cup.indexes});
  }
  return summary;
}

TEST(SuctionFloodFill, ResultsDoNotDependOnTheNumberOfContourThreads) {
  const auto alone = analyseSphere(64, {1, 1});
  // The whole sphere must end as a single cup, so the later comparisons check one cup's full
  // geometry.
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_GT(alone[0].lines.size(), 1000u);
  EXPECT_EQ(analyseSphere(64, {8, 1}), alone);
  EXPECT_EQ(analyseSphere(64, {3, 97}), alone);
  EXPECT_EQ(analyseSphere(64, ContourThreads::forMachine()), alone);
  // A machine that reports no hardware threads still gets one.
  EXPECT_EQ(analyseSphere(64, {0, 1}), alone);
}

TEST(SuctionFloodFill, ALabelBelowOutsideItsRegionsFailsInsteadOfReadingPastThem) {
  const std::vector<std::string> ring = {".....", ".###.", ".#.#.", ".###.", "....."};
  SuctionSettings settings;
  CupList cups;
  auto below = testing::drawLayer<Layer>(ring);
  FloodFill(*below, nullptr, 0, cups, settings, {1, 1}).run();
  ASSERT_EQ(below->groups.size(), 3u);
  (*below->pixels())[2 * 5 + 2] = pixel::labelled(5, kEmptyMarker);
  auto layer = testing::drawLayer<Layer>(ring);
  EXPECT_THROW(FloodFill(*layer, below.get(), 1, cups, settings, {1, 1}).run(), std::out_of_range);
}

TEST(SuctionFloodFill, CountsEachPixelOnce) {
  SuctionSettings settings;
  CupList cups;
  auto layer = testing::drawLayer<Layer>({
      ".........",
      ".#.#.#.#.",
      ".........",
      ".#.#.#.#.",
      ".........",
  });
  FloodFill(*layer, nullptr, 0, cups, settings, {1, 1}).run();
  ASSERT_EQ(layer->groupCount, 1u);
  // 37 is the number of '.' cells (45 minus the 8 '#'): one connected region around the isolated
  // marks, with each pixel counted once.
  EXPECT_EQ(layer->groups[1].pixelCount, 37u);
}

}  // namespace
}  // namespace bitmap::suction
