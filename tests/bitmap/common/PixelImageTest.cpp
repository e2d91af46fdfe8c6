/*
 * Tests PixelImage::copyOpaque, which copies 32-bit words into a new image with the top byte
 * forced to 0xFF and refuses data whose byte count does not fit the size. It also tests byteSizeOf
 * on large sizes.
 */
#include "common/PixelImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace bitmap {
namespace {

TEST(PixelImage, CopyMakesEveryPixelOpaque) {
  const std::vector<uint32_t> words = {0x00000000u, 0x12ABCDEFu, 0xFE000001u, 0xFFFFFFFFu, 0x7F00FF00u, 0u};
  const PixelImage image = PixelImage::copyOpaque(words.data(), words.size() * 4, 3, 2);
  const std::vector<uint32_t> copied(image.data(), image.data() + image.pixelCount());
  EXPECT_EQ(copied,
            (std::vector<uint32_t>{0xFF000000u, 0xFFABCDEFu, 0xFF000001u, 0xFFFFFFFFu, 0xFF00FF00u, 0xFF000000u}));
}

TEST(PixelImage, DataOfAnotherSizeOrMissingThrows) {
  const std::vector<uint32_t> words(7, 0);
  // A 3 by 2 image needs exactly 24 bytes, so 23, 25 and 28 are refused, as is a null pointer
  // claiming 24; null with zero bytes is accepted for a zero-width image.
  EXPECT_THROW(PixelImage::copyOpaque(words.data(), 23, 3, 2), std::length_error);
  EXPECT_THROW(PixelImage::copyOpaque(words.data(), 25, 3, 2), std::length_error);
  EXPECT_THROW(PixelImage::copyOpaque(words.data(), 28, 3, 2), std::length_error);
  EXPECT_THROW(PixelImage::copyOpaque(nullptr, 24, 3, 2), std::length_error);
  EXPECT_NO_THROW(PixelImage::copyOpaque(nullptr, 0, 0, 7));
}

TEST(PixelImage, SizesAreComputedBeyond32Bits) {
  // 65535 squared times 4 is about 17 billion, more than 32 bits hold.
  EXPECT_EQ(PixelImage::byteSizeOf(65535, 65535), size_t{65535} * 65535 * 4);
}

}  // namespace
}  // namespace bitmap
