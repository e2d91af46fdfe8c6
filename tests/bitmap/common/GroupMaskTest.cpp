/*
 * Tests renderGroupMask, which cuts a box out of a labelled image and gives one byte per box cell,
 * 255 where the pixel carries both the requested group number and marker and 0 elsewhere. The
 * tests cover member pixels, boxes past the image and boxes with no area.
 */
#include "common/GroupMask.h"

#include "common/Pixel.h"
#include "common/TestImages.h"

#include <gtest/gtest.h>

namespace bitmap {
namespace {

TEST(GroupMask, MembersNeedTheMarkerAndTheNumber) {
  auto image = testing::drawImage({"....", "....", "...."});
  (*image)[0] = pixel::labelled(3, 128);
  (*image)[1] = pixel::labelled(3, 254);  // another addon's marker
  (*image)[2] = 0xFF000003u;              // unlabelled with the number in its colour
  (*image)[6] = pixel::labelled(3, 128);
  // The box is 3 columns by 2 rows, so the mask reads image pixels 0, 1, 2 and then 4, 5, 6; only
  // pixels 0 and 6 carry number 3 with marker 128.
  const GroupMask mask = renderGroupMask(*image, PixelBox{0, 0, 3, 2}, 3, 128);
  EXPECT_EQ(mask.mask, (std::vector<uint8_t>{255, 0, 0, 0, 0, 255}));
  EXPECT_EQ(mask.width, 3);
  EXPECT_EQ(mask.height, 2);
  EXPECT_EQ(mask.centreColumn, 2);
  EXPECT_EQ(mask.centreRow, 1);
}

TEST(GroupMask, ABoxPastTheImageReadsNothingOutside) {
  auto image = testing::drawImage({"..", ".."});
  for (size_t i = 0; i < 4; ++i) (*image)[i] = pixel::labelled(1, 128);
  // Of the 3 by 2 box starting at (1,1), only its first cell, image pixel 3, lies inside the 2 by
  // 2 image, so the other cells stay 0 although every pixel is labelled.
  const GroupMask mask = renderGroupMask(*image, PixelBox{1, 1, 4, 3}, 1, 128);
  EXPECT_EQ(mask.mask, (std::vector<uint8_t>{255, 0, 0, 0, 0, 0}));
}

TEST(GroupMask, EmptyOrInvertedBoxGivesAnEmptyMask) {
  auto image = testing::drawImage({"..", ".."});
  for (const PixelBox box : {PixelBox{}, PixelBox{2, 2, 0, 0}, PixelBox::none(2, 2)}) {
    const GroupMask mask = renderGroupMask(*image, box, 1, 128);
    EXPECT_TRUE(mask.mask.empty());
    EXPECT_EQ(mask.width + mask.height + mask.centreColumn + mask.centreRow, 0);
  }
}

}  // namespace
}  // namespace bitmap
