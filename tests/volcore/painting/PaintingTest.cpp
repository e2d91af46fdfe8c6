/*
 * Checks two painting helpers on fixed numbers. ColorPaint rewrites a colour byte, keeping its
 * keep bits and taking the other bits from the value. multiplyMatrix must read the same sixteen JS
 * elements column-major, whether they sit in a PaintTransform's flat data or in a FitTransform
 * addressed by row and column.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "painting/ColorBuffer.h"
#include "painting/multiplyMatrix.h"

namespace volcore {
namespace {

TEST(ColorPaint, KeepsTheKeepBitsAndTakesTheLowByteOfTheValue) {
  struct Case {
    uint32_t keep, value;
    uint8_t before, after;
  };
  // Worked case: keep 0x0F, value 0xAB, before 0x35 gives 0x05 from the byte and 0xA0 from the
  // value, so 0xA5. A keep of 0x1F0 acts on a byte like 0xF0, which the last two cases show by
  // agreeing.
  for (const Case& c : {Case{0x0F, 0xAB, 0x35, 0xA5}, Case{0xFF, 0x00, 0x5A, 0x5A}, Case{0x00, 0x3C, 0xFF, 0x3C},
                        Case{0x1F0, 0x1FF, 0x12, 0x1F}, Case{0xF0, 0xFF, 0x12, 0x1F}}) {
    uint8_t byte = c.before;
    const ColorPaint paint = ColorPaint::FromMasks(c.keep, c.value);
    paint.Paint(byte);
    EXPECT_EQ(byte, c.after) << std::hex << c.keep << " " << c.value;
    // A second paint must change nothing, since the result already holds the kept bits and the
    // value bits.
    paint.Paint(byte);
    EXPECT_EQ(byte, c.after) << "painting twice";
  }
}

// Elements as JS gives them, column-major: a scale of 2, 3, 4, a shift of
// (1, -2, 5) and a w row that divides by 2.
constexpr float kElements[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, -2, 5, 2};

TEST(MultiplyMatrix, ReadsTheElementsColumnMajorInBothStorages) {
  PaintTransform rowMajor;
  FitTransform columnMajor;
  for (int k = 0; k < 16; ++k) {
    rowMajor.data()[k] = kElements[k];
    // The flat index k fills rowMajor, while columnMajor takes row k % 4 and column k / 4: element
    // 12, the x shift of 1, lands in row 0, column 3.
    columnMajor(k % 4, k / 4) = kElements[k];
  }
  const PaintPoint paintPoint = multiplyMatrix(PaintPoint(1, 1, 1), rowMajor);
  const FitPoint fitPoint = multiplyMatrix(FitPoint(1, 1, 1), columnMajor);
  // ((2 + 1) / 2, (3 - 2) / 2, (4 + 5) / 2)
  EXPECT_EQ(paintPoint, PaintPoint(1.5f, 0.5f, 4.5f));
  EXPECT_EQ(fitPoint, FitPoint(1.5f, 0.5f, 4.5f));
}

}  // namespace
}  // namespace volcore
