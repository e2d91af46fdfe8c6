#include "minima/FloodFill.h"

#include "common/Pixel.h"
#include "common/TestImages.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace bitmap::minima {
namespace {

using testing::drawLayer;

// A comb: every tooth seeds the spine again from both sides, so a fill that
// counted re-walked pixels would count the spine many times over.
TEST(MinimaFloodFill, CountsEachPixelOnce) {
  auto layer = drawLayer<Layer>({
      "#########",
      "#.#.#.#.#",
      "#########",
      "#.#.#.#.#",
      "#########",
  });
  FloodFill(*layer, nullptr, 1).run();
  ASSERT_EQ(layer->groupCount, 1u);
  EXPECT_EQ(layer->groups[1].pixelCount, 37u);
  EXPECT_EQ(layer->pixelCount, 37u);
}

TEST(MinimaFloodFill, ALabelBelowOutsideItsGroupsFailsInsteadOfReadingPastThem) {
  auto below = drawLayer<Layer>({"##", "##"});
  FloodFill(*below, nullptr, 1).run();
  (*below->pixels())[3] = pixel::labelled(9, kSolidMarker);
  auto layer = drawLayer<Layer>({"##", "##"});
  EXPECT_THROW(FloodFill(*layer, below.get(), 1).run(), std::out_of_range);
}

TEST(MinimaFloodFill, RefusesAReleasedOrDifferentlySizedLayerBelow) {
  auto below = drawLayer<Layer>({"##", "##"});
  FloodFill(*below, nullptr, 1).run();
  auto wide = drawLayer<Layer>({"###", "###"});
  EXPECT_THROW(FloodFill(*wide, below.get(), 1), std::runtime_error);
  below->releasePixels();
  auto layer = drawLayer<Layer>({"##", "##"});
  EXPECT_THROW(FloodFill(*layer, below.get(), 1), std::runtime_error);
}

}  // namespace
}  // namespace bitmap::minima
