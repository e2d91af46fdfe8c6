#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "frame/except.h"
#include "math/TPolygon.h"
#include "slicing/RasterizerManager.h"
#include "slicing/layerInPixels.h"

namespace volcore {

namespace {

using Tarvo3D::Algorithms::Rasterizer::RasterizerManager;
using ::Tarvo3D::Libraries::Math::Point2D;
using Polygon = CacheSlices::Polygon;
using Outline = std::vector<Point2D>;

std::shared_ptr<Polygon> polygon(Outline outline) {
  auto result = std::make_shared<Polygon>();
  result->outline = std::move(outline);
  return result;
}

// Layer 1 holds the world square [-1, 1]² around the hole [-0.5, 0.5]², the
// square clockwise with Y up, with a tab of one pixel on its top edge, a
// point between two corners off the subpixel grid, a point a fiftieth of a
// subpixel from the corner before it and a closing point as near the first;
// layers 0 and 2 are empty.
CacheSlices::Layers squareLayers() {
  auto square = polygon({{-1, -1},
                         {-1, 1},
                         {-0.9, 1},
                         {-0.5, 1},
                         {-0.5, 1.5},
                         {0, 1.5},
                         {0, 1},
                         {1, 1},
                         {1, -1},
                         {1.00001, -1},
                         {-1, -1.00001}});
  square->inners.push_back(polygon({{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}));
  return {{}, {square}, {}};
}

// A 20 × 20 image over world [-5, 5)², half a world unit per pixel.
constexpr RasterRequest kSquareImage{1, 20, 20, 10, 10, 0.5f, 0.5f};

TEST(LayerInPixels, TakesTheSquareAndItsHoleToTheirPixels) {
  const CacheSlices::Layers layers = squareLayers();
  const auto polygons = layerInPixels(layers, kSquareImage);
  ASSERT_EQ(polygons.size(), 1u);
  // Column (5 + x) / 0.5, row (5 + y) / 0.5, on the grid of 1/256 pixel; the
  // two points on the subpixel of the point before them and of the first one
  // are gone, every corner of the tab stays.
  EXPECT_EQ(polygons[0]->outline,
            (Outline{{8, 8}, {8, 12}, {2099.0 / 256, 12}, {9, 12}, {9, 13}, {10, 13}, {10, 12}, {12, 12}, {12, 8}}));
  ASSERT_EQ(polygons[0]->inners.size(), 1u);
  EXPECT_EQ(polygons[0]->inners[0]->outline, (Outline{{9, 9}, {11, 9}, {11, 11}, {9, 11}}));
  // The layers keep their world coordinates.
  EXPECT_EQ(layers[1][0]->outline.size(), 11u);
  EXPECT_EQ(layers[1][0]->inners[0]->outline[0], Point2D(-0.5, -0.5));

  // Every pixel of the square, of its tab and of its hole is whole.
  std::vector<uint8_t> pixels(kSquareImage.PixelCount());
  RasterizerManager::Compute(pixels.data(), 20, 20, polygons);
  for (uint32_t row = 0; row < 20; ++row)
    for (uint32_t column = 0; column < 20; ++column) {
      const auto within = [&](uint32_t low, uint32_t high) {
        return column >= low && column < high && row >= low && row < high;
      };
      const bool tab = column == 9 && row == 12;
      ASSERT_EQ(pixels[row * 20 + column], (within(8, 12) && !within(9, 11)) || tab ? 255 : 0) << column << ", " << row;
    }
}

TEST(LayerInPixels, EmptyLayerGivesNoPolygon) {
  EXPECT_TRUE(layerInPixels(squareLayers(), {2, 4, 4, 1, 1, 1, 1}).empty());
}

// Each request the rasteriser refuses, with the message the user reads; the
// checks come in the order of the table's first rows.
TEST(LayerInPixels, RefusesRequestsItCannotDraw) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const float infF = std::numeric_limits<float>::infinity(), nanF = std::nanf("");
  struct Case {
    RasterRequest request;
    const char* message;
  };
  const Case cases[] = {
      {{9, 0, 10, infF, 10, 0, 1}, "image size out of range"},  // size first
      {{9, 10, 10, infF, 10, 0, 1}, "image extent is not a finite number"},
      {{9, 10, 10, 10, 10, 0, 1}, "pixel size must be a positive finite number"},
      {{0, 65536, 65537, 10, 10, 1, 1}, "image size out of range"},
      {{0, -1, 10, 10, 10, 1, 1}, "image size out of range"},
      {{0, 10.5, 10, 10, 10, 1, 1}, "image size out of range"},
      {{0, nan, 10, 10, 10, 1, 1}, "image size out of range"},
      {{0, 10, inf, 10, 10, 1, 1}, "image size out of range"},
      {{0, 4294967296.0 + 20, 10, 10, 10, 1, 1}, "image size out of range"},
      {{0, 10, 10, 10, nanF, 1, 1}, "image extent is not a finite number"},
      {{0, 10, 10, 10, 10, 1, -1}, "pixel size must be a positive finite number"},
      {{0, 10, 10, 10, 10, nanF, 1}, "pixel size must be a positive finite number"},
      {{0, 10, 10, 10, 10, 1, infF}, "pixel size must be a positive finite number"},
      {{3, 10, 10, 10, 10, 1, 1}, "slice index out of range"},
      {{-1, 10, 10, 10, 10, 1, 1}, "slice index out of range"},
      {{0.5, 10, 10, 10, 10, 1, 1}, "slice index out of range"},
      {{nan, 10, 10, 10, 10, 1, 1}, "slice index out of range"},
      {{-inf, 10, 10, 10, 10, 1, 1}, "slice index out of range"},
  };
  const CacheSlices::Layers layers = squareLayers();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("expected ") + c.message);
    try {
      (void)layerInPixels(layers, c.request);
      ADD_FAILURE() << "accepted";
    } catch (const OperationError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // The largest image: 65536 × 65535 pixels is below 2^32.
  EXPECT_TRUE(layerInPixels(layers, {0, 65536, 65535, 10, 10, 1, 1}).empty());
}

}  // namespace

}  // namespace volcore
