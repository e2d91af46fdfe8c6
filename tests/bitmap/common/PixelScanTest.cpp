/*
 * Tests findPixel's search for the first matching word in a range, and PixelBufferPool's reuse of
 * the memory of released images.
 */
#include "common/PixelBufferPool.h"
#include "common/PixelImage.h"
#include "common/findPixel.h"

#include <gtest/gtest.h>

#include <vector>

namespace bitmap {
namespace {

TEST(FindPixel, FindsTheFirstMatchAtAnyPositionOfABlock) {
  for (size_t length : {1u, 3u, 4u, 5u, 9u, 17u}) {
    for (size_t at = 0; at < length; ++at) {
      std::vector<uint32_t> pixels(length, 0xFF000000u);
      pixels[at] = 0xFF000001u;
      EXPECT_EQ(findPixel(pixels.data(), 0, length, {0xFFu, 0, false}), at);
      EXPECT_EQ(findPixel(pixels.data(), 0, length, {0xFFu, 1, true}), at);
      EXPECT_EQ(findPixel(pixels.data(), at + 1, length, {0xFFu, 1, true}), length);
    }
  }
}

TEST(PixelBufferPool, AReleasedImageLendsItsMemoryToTheNextOfItsSize) {
  // Clearing the pool first and last keeps buffers left by other tests from changing which pointer
  // comes back.
  PixelBufferPool::clear();
  const uint32_t* first = nullptr;
  {
    PixelImage image(64, 32);
    first = image.data();
  }
  PixelImage sameSize(32, 64);
  // 64 by 32 and 32 by 64 hold the same pixel count, so the released buffer is lent out again; the
  // next image of that size gets other memory.
  EXPECT_EQ(sameSize.data(), first);
  PixelImage another(32, 64);
  EXPECT_NE(another.data(), first);
  PixelBufferPool::clear();
}

}  // namespace
}  // namespace bitmap
