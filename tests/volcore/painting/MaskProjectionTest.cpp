// The mask projection: where a vertex lands in the image, which pixels
// select, and which masks are long enough.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "frame/except.h"
#include "painting/maskProjection.h"

namespace volcore {
namespace {

MMat4f identity() {
  MMat4f m;
  m[0] = m[5] = m[10] = m[15] = 1;
  return m;
}

MMat4f scaleAndShift(float scale, float dx, float dy, float dz) {
  MMat4f m = identity();
  m[0] = m[5] = m[10] = scale;
  m[12] = dx, m[13] = dy, m[14] = dz;
  return m;
}

const float kJustBelowOne = std::nextafter(1.0f, 0.0f);
const float kJustAboveMinusOne = std::nextafter(-1.0f, 0.0f);

TEST(MaskProjection, PixelOfAPointUnderIdentityMatrices) {
  const PaintTransform clip = projectionProduct(identity(), identity(), identity());
  struct Case {
    float x, y;
    uint32_t width, height;
    int64_t pixel;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {0, 0, 4, 4, 1 * 4 + 2},  // column 2, t = 2 so row 1
      {-1, 0, 4, 4, -1},        // the borders are outside
      {1, 0, 4, 4, -1},
      {0, -1, 4, 4, -1},
      {0, 1, 4, 4, -1},
      {nan, 0, 4, 4, -1},
      {0, kJustAboveMinusOne, 4, 4, 3 * 4 + 2},  // bottom row
      {0, kJustBelowOne, 4, 4, 0 * 4 + 2},       // top row, t rounds to the height: clamped
      {kJustAboveMinusOne, 0, 4, 4, 1 * 4 + 0},  // first column
      {kJustBelowOne, 0, 4, 4, 1 * 4 + 3},       // rounds to the width: clamped to the last column
      {kJustBelowOne, kJustBelowOne, 7, 5, 6},   // the top right pixel, never row -1
      {0, 0, 0, 4, -1},                          // an empty image selects nothing
      {0, 0, 4, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(maskPixelIndex(clip, PaintPoint(c.x, c.y, 5), c.width, c.height), c.pixel)
        << c.x << ", " << c.y << " in " << c.width << " x " << c.height;
  }
}

TEST(MaskProjection, ProductAppliesTheFirstMatrixFirst) {
  // first shifts x by 1 and then second halves: (0.3 + 1) / 2 = 0.65, while
  // the other order would give 0.15 + 1 = 1.15, outside the view.
  const PaintTransform clip = projectionProduct(scaleAndShift(1, 1, 0, 0), scaleAndShift(0.5f, 0, 0, 0), identity());
  EXPECT_EQ(maskPixelIndex(clip, PaintPoint(0.3f, 0, 0), 10, 1), 8);
}

TEST(MaskProjection, APointBehindTheEyeIsProjectedLikeAnyOther) {
  // w = -z: a point at z = 2 has w = -2 and lands at (-x / 2, -y / 2).
  MMat4f perspective = identity();
  perspective[11] = -1, perspective[15] = 0;
  const PaintTransform clip = projectionProduct(identity(), identity(), perspective);
  EXPECT_EQ(maskPixelIndex(clip, PaintPoint(1, 1, 2), 4, 4), 2 * 4 + 1);
}

TEST(MaskProjection, PixelSelectsWhenOpaqueAndNotBlack) {
  EXPECT_FALSE(pixelSelects(0xFF000000u));
  EXPECT_TRUE(pixelSelects(0xFF000001u));
  EXPECT_TRUE(pixelSelects(0xFFFFFFFFu));
  EXPECT_FALSE(pixelSelects(0xFEFFFFFFu));
  EXPECT_FALSE(pixelSelects(0));
}

TEST(MaskProjection, MaskMustHoldEveryPixel) {
  struct Case {
    uint64_t byteLength;
    uint32_t width, height;
    bool holds;
  };
  const Case cases[] = {
      {4 * 6, 2, 3, true},
      {4 * 6 + 3, 2, 3, true},
      {4 * 6 - 1, 2, 3, false},
      {0, 0, 1000, true},
      {0, 65536, 65536, false},  // 65536 × 65536 wraps to 0 in 32 bits
      {UINT32_MAX, UINT32_MAX, 2, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((MaskImage{nullptr, c.byteLength, c.width, c.height}.HoldsImage()), c.holds)
        << c.byteLength << " bytes for " << c.width << " x " << c.height;
  }
}

// Four vertices, one in each quadrant of a 2 × 2 mask, and one outside.
struct QuadrantScene {
  std::vector<float> positions = {-0.5f, 0.5f, 0, 0.5f, 0.5f, 0, -0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 3, 0, 0};
  std::vector<int32_t> indices;
  uint32_t pixels[4] = {0xFF0000FFu, 0xFF000000u, 0, 0xFFFFFFFFu};
  std::vector<uint8_t> colors = std::vector<uint8_t>(5, 0x11);

  TempJSMesh View() {
    TempJSMesh view;
    view.positions = positions.data();
    view.floatCount = positions.size();
    view.indices = indices.data();
    return view;
  }
  void Paint(uint64_t colorBytes, uint64_t maskBytes) {
    const PaintTransform identity = PaintTransform::Identity();
    paintFromProjection(View(), ColorBuffer{colors.data(), colorBytes}, ColorPaint::FromMasks(0x0F, 0xA0), identity,
                        MaskImage{pixels, maskBytes, 2, 2});
  }
};

TEST(MaskProjection, PaintsTheVerticesOnSelectingPixels) {
  QuadrantScene scene;
  scene.Paint(5, 16);
  EXPECT_EQ(scene.colors, (std::vector<uint8_t>{0xA1, 0x11, 0x11, 0xA1, 0x11}));
}

TEST(MaskProjection, ShortColourBufferOrMaskPaintsNothing) {
  for (const auto [colorBytes, maskBytes] : {std::pair<uint64_t, uint64_t>{4, 16}, {5, 15}}) {
    QuadrantScene scene;
    EXPECT_THROW(scene.Paint(colorBytes, maskBytes), OperationError);
    EXPECT_EQ(scene.colors, std::vector<uint8_t>(5, 0x11));
  }
}

}  // namespace
}  // namespace volcore
