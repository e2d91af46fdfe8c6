/*
 * Draws rectangles given in pixel coordinates through RasterizerManager::Compute and checks the
 * coverage bytes it writes. Each image starts filled with 77, so any pixel left unwritten shows
 * up, and each draw expects Compute to return 1. Full coverage must read 255 and none 0, with
 * partial edges in between. Holes, clipping, huge or infinite coordinates, NaN points and repeated
 * layers are checked against these values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "slicing/RasterizerManager.h"

namespace volcore {

namespace {

using Tarvo3D::Algorithms::Rasterizer::RasterizerManager;
using ::Tarvo3D::Libraries::Math::Point2D;
using Polygon = RasterizerManager::Polygon;
using Polygons = std::vector<std::shared_ptr<Polygon>>;

// An axis-aligned rectangle in pixel coordinates; clockwise with Y up for an
// outline, counter-clockwise for a hole.
std::shared_ptr<Polygon> rectangle(double x0, double y0, double x1, double y1, bool hole = false) {
  auto polygon = std::make_shared<Polygon>();
  // A hole runs the other way round from an outline, so its corners are listed in reverse turning
  // order.
  if (hole)
    polygon->outline = {Point2D(x0, y0), Point2D(x1, y0), Point2D(x1, y1), Point2D(x0, y1)};
  else
    polygon->outline = {Point2D(x0, y0), Point2D(x0, y1), Point2D(x1, y1), Point2D(x1, y0)};
  return polygon;
}

struct Image {
  uint32_t width, height;
  std::vector<uint8_t> pixels;
  // Pixels are stored row by row, width bytes to a row.
  uint8_t at(uint32_t column, uint32_t row) const { return pixels[row * width + column]; }
  // The 0L start makes std::accumulate sum in long, so 400 pixels of 255 add up without
  // overflowing uint8_t.
  long sum() const { return std::accumulate(pixels.begin(), pixels.end(), 0L); }
};

Image draw(uint32_t width, uint32_t height, const Polygons& polygons) {
  // The 77 fill is neither 0 nor 255, so a zero sum in EmptyLayerGivesZeros proves Compute wrote
  // every pixel.
  Image image{width, height, std::vector<uint8_t>(width * height, 77)};
  EXPECT_EQ(RasterizerManager::Compute(image.pixels.data(), width, height, polygons), 1u);
  return image;
}

TEST(RasterizerManager, EmptyLayerGivesZeros) { EXPECT_EQ(draw(16, 9, {}).sum(), 0); }

TEST(RasterizerManager, SquareOnPixelBoundariesFillsExactlyItsPixels) {
  const Image image = draw(20, 20, {rectangle(5, 5, 15, 15)});
  for (uint32_t row = 0; row < 20; ++row)
    for (uint32_t column = 0; column < 20; ++column) {
      const bool inside = column >= 5 && column < 15 && row >= 5 && row < 15;
      ASSERT_EQ(image.at(column, row), inside ? 255 : 0) << column << "," << row;
    }
}

TEST(RasterizerManager, QuarterPixelShiftGivesPartialEdges) {
  const Image image = draw(20, 20, {rectangle(5.25, 5.25, 15.25, 15.25)});
  // Column 5 is covered from 5.25 to 6, which is 0.75 of a pixel, giving about 0.75·255 ≈ 191.
  // Column 15 is covered from 15 to 15.25, giving about 64. The tolerance of 2 allows for
  // rounding.
  EXPECT_NEAR(image.at(5, 10), 191, 2);
  EXPECT_NEAR(image.at(15, 10), 64, 2);
  EXPECT_NEAR(image.at(10, 5), 191, 2);
  EXPECT_NEAR(image.at(10, 15), 64, 2);
  EXPECT_EQ(image.at(10, 10), 255);
}

TEST(RasterizerManager, HoleStaysEmpty) {
  auto outer = rectangle(2, 2, 18, 18);
  outer->inners.push_back(rectangle(6, 6, 14, 14, true));
  const Image image = draw(20, 20, {outer});
  EXPECT_EQ(image.at(10, 10), 0);
  EXPECT_EQ(image.at(3, 3), 255);
  // The fill is the 16 × 16 outer square minus the 8 × 8 hole, which is 192 full pixels.
  EXPECT_EQ(image.sum(), 255L * (16 * 16 - 8 * 8));
}

TEST(RasterizerManager, TouchingPolygonsBlendOnTheSharedPixel) {
  // Each rectangle covers half of column 10, and the test asks only that together they give more
  // than half and less than full.
  const Image image = draw(20, 10, {rectangle(2, 2, 10.5, 8), rectangle(10.5, 2, 18, 8)});
  EXPECT_EQ(image.at(5, 5), 255);
  EXPECT_EQ(image.at(15, 5), 255);
  EXPECT_GT(image.at(10, 5), 128);
  EXPECT_LT(image.at(10, 5), 255);
}

TEST(RasterizerManager, PolygonPartlyOutsideIsClipped) {
  const Image image = draw(10, 10, {rectangle(-50, -50, 5, 5)});
  // Only columns 0 to 4 and rows 0 to 4 fall inside the image, which makes 25 full pixels.
  EXPECT_EQ(image.sum(), 255L * 25);
}

// Far beyond the image the rasteriser's 1/256-pixel integers would overflow
// and its cells run out; an infinite coordinate is drawn as a far one.
TEST(RasterizerManager, PolygonFarBeyondTheImageIsClippedToIt) {
  const double infinity = std::numeric_limits<double>::infinity();
  for (const double far : {1e6, 1e8, 1e30, infinity}) {
    EXPECT_EQ(draw(20, 20, {rectangle(-far, -far, far, far)}).sum(), 255L * 400) << far;
    auto framed = rectangle(-far, -far, far, far);
    framed->inners.push_back(rectangle(5, 5, 15, 15, true));
    const Image image = draw(20, 20, {framed});
    for (uint32_t row = 0; row < 20; ++row)
      for (uint32_t column = 0; column < 20; ++column) {
        const bool hole = column >= 5 && column < 15 && row >= 5 && row < 15;
        ASSERT_EQ(image.at(column, row), hole ? 0 : 255) << far << ": " << column << "," << row;
      }
  }
}

TEST(RasterizerManager, PointThatIsNotANumberIsLeftOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The NaN point goes in first, in the middle, or after the last corner. At position 2 only its y
  // is NaN, so a half-valid point is also left out.
  for (size_t at : {0, 2, 4}) {
    auto polygon = rectangle(5, 5, 15, 15);
    polygon->outline.insert(polygon->outline.begin() + at, Point2D(at == 2 ? 10 : nan, nan));
    EXPECT_EQ(draw(20, 20, {polygon}).pixels, draw(20, 20, {rectangle(5, 5, 15, 15)}).pixels) << at;
  }
}

TEST(RasterizerManager, SameLayerTwiceGivesTheSameImage) {
  const Polygons layer = {rectangle(1.3, 2.7, 8.1, 9.9), rectangle(4, 4, 12.6, 6.2)};
  // Drawing the same layer twice must give identical bytes, with no state carried from one Compute
  // call to the next.
  EXPECT_EQ(draw(16, 16, layer).pixels, draw(16, 16, layer).pixels);
}

}  // namespace

}  // namespace volcore
