/*
 * Tests GroupImages, which draws a group's diagnostics as imageCount images of four bytes per
 * pixel, each the size of the group's bounding box. A first-layer group without a grid gives
 * all-zero images; an island over an empty layer shows supports in red, scored supports in green,
 * its blue in the angle and composite images, and usable pixels off the sample grid in grey.
 */
#include "strutfind/FloodFill.h"
#include "strutfind/GroupImages.h"
#include "strutfind/LayerAnalysis.h"
#include "strutfind/LayerImage.h"
#include "strutfind/PlacementFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace bitmap::strutfind;
using namespace bitmap::strutfind::test;

namespace {

using GroupImagesTest = PlacementSettingsTest;

bool allZero(const std::vector<uint8_t>& image) {
  return std::all_of(image.begin(), image.end(), [](uint8_t byte) { return byte == 0; });
}

const uint8_t* pixelOf(const GroupImages& images, GroupImages::Image which, uint32_t x, uint32_t y) {
  // Rows are images.width() pixels of 4 bytes each; the size_t cast keeps the offset from being
  // computed in narrower arithmetic.
  return &images.image(which)[(size_t(y) * images.width() + x) * 4];
}

}  // namespace

TEST_F(GroupImagesTest, AGroupWithoutAGridGivesEightBlankImagesOfItsBox) {
  Layer layer = layerFromRows({"......", ".####.", ".####.", "......"});
  std::vector<uint32_t> top(layer.pixelTotal(), 0);
  FloodFill(layer, nullptr, 0, top).labelLayer();
  // The block covers columns 1 to 4 of rows 1 and 2, so each image is 4 by 2 pixels of 4 bytes.
  const GroupImages images(*layer.groups[1]);
  EXPECT_EQ(images.width(), 4);
  EXPECT_EQ(images.height(), 2);
  for (int i = 0; i < GroupImages::imageCount; ++i) {
    EXPECT_EQ(images.image(GroupImages::Image(i)).size(), 4u * 2u * 4u);
    EXPECT_TRUE(allZero(images.image(GroupImages::Image(i))));
  }
}

TEST_F(GroupImagesTest, AnIslandShowsItsSamplesSupportsAndTerms) {
  bitmap::LayerList<Layer> layers;
  std::vector<uint32_t> top(20 * 20, 0);
  LayerAnalysis analysis(layers, top);
  // An empty first layer leaves nothing below the next layer, so the L-shaped region analysed
  // after it is an island.
  analysis.analyse(std::make_shared<Layer>(layerWhere(20, 20, [](uint32_t, uint32_t) { return false; })), true);
  // An L-shaped island: its box holds pixels that are not in the group.
  auto island = std::make_shared<Layer>(layerWhere(
      20, 20,
      [](uint32_t x, uint32_t y) {
        // Rows 2 to 4 over columns 2 to 11 plus columns 2 to 4 over rows 2 to 11: a 10 by 10 box
        // starting at (2,2).
        return (x >= 2 && x < 12 && y >= 2 && y < 5) || (x >= 2 && x < 5 && y < 12 && y >= 2);
      },
      100));
  analysis.analyse(island, true);
  const Group& group = *island->groups[1];
  ASSERT_FALSE(group.supports.empty());
  const GroupImages images(group);
  ASSERT_EQ(images.width(), 10);
  ASSERT_EQ(images.height(), 10);

  // Box cell (9,9) is image pixel (11,11), outside both arms of the L: opaque black in the
  // composite and transparent in the sample image.
  const uint8_t* outside = pixelOf(images, GroupImages::composite, 9, 9);  // in the box, not in the group
  EXPECT_EQ(outside[3], 255);
  EXPECT_EQ(outside[0] + outside[1] + outside[2], 0);
  EXPECT_EQ(pixelOf(images, GroupImages::sample, 9, 9)[3], 0);

  const Voxel& first = *group.supports[0];
  const uint32_t sx = first.x - group.xMin, sy = first.y - group.yMin;
  const uint8_t* support = pixelOf(images, GroupImages::support, sx, sy);
  EXPECT_EQ(support[0], 255);
  EXPECT_EQ(pixelOf(images, GroupImages::scoreSupport, sx, sy)[1], 255);
  // Blue 100 of 255 in the angle image and in the composite's blue.
  EXPECT_EQ(pixelOf(images, GroupImages::angle, sx, sy)[2], 100);
  EXPECT_EQ(pixelOf(images, GroupImages::composite, sx, sy)[2], 100);
  size_t supports = 0, samples = 0, offGrid = 0;
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 10; ++x) {
      supports += pixelOf(images, GroupImages::support, x, y)[0] == 255;
      samples += pixelOf(images, GroupImages::sample, x, y)[0] == 255;
      const uint8_t* sample = pixelOf(images, GroupImages::sample, x, y);
      // Red 100 marks a usable pixel off the sample grid; red 255 marks a sample.
      if (sample[0] == 100) {
        ++offGrid;
        // Off the sample grid: grey in the sample image, no terms elsewhere.
        const uint8_t* composite = pixelOf(images, GroupImages::composite, x, y);
        EXPECT_EQ(composite[0] + composite[1] + composite[2], 0);
        EXPECT_EQ(composite[3], 255);
      }
    }
  EXPECT_EQ(supports, group.supports.size());
  EXPECT_EQ(samples, group.voxels.size());
  EXPECT_GT(offGrid, 0u);  // the island is large enough for a thinned grid
  // Every usable pixel is either a sample or off the grid, so the two counts add up to the usable
  // ones.
  EXPECT_EQ(samples + offGrid, size_t(std::count(group.usable.begin(), group.usable.end(), true)));
}
