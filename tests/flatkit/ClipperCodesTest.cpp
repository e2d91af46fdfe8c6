// The converters from JS codes to the clipping library's enumerations, each
// against its table written out here.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ClipperCodes.h"

namespace flatkit {
namespace {

using namespace ClipperLib;

// Each code is cut to its low byte before the four converters; any byte from 4 up falls to the
// same column (square join, closed polygon, even-odd, difference), so 7, 9, 200 and 255 match 4.
TEST(ClipperCodes, EightBitConvertersFollowTheirTablesOnTheLowByte) {
  struct Row {
    uint32_t jsCode;
    JoinType join;
    EndType end;
    PolyFillType fill;
    ClipType clip3;
  };
  const std::vector<Row> rows = {
      {0, jtSquare, etOpenSquare, pftEvenOdd, ctIntersection},
      {1, jtRound, etOpenRound, pftNonZero, ctUnion},
      {2, jtMiter, etOpenButt, pftPositive, ctDifference},
      {3, jtSquare, etClosedLine, pftNegative, ctXor},
      {4, jtSquare, etClosedPolygon, pftEvenOdd, ctDifference},
      {7, jtSquare, etClosedPolygon, pftEvenOdd, ctDifference},
      {9, jtSquare, etClosedPolygon, pftEvenOdd, ctDifference},
      {200, jtSquare, etClosedPolygon, pftEvenOdd, ctDifference},
      {255, jtSquare, etClosedPolygon, pftEvenOdd, ctDifference},
      // Only the low 8 bits count: 257 acts as 1, 0xFFFFFFFF (JS -1) as 255.
      {257, jtRound, etOpenRound, pftNonZero, ctUnion},
      {258, jtMiter, etOpenButt, pftPositive, ctDifference},
      {0xFFFFFFFFu, jtSquare, etClosedPolygon, pftEvenOdd, ctDifference},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.jsCode);
    // LowByte keeps bits 0 to 7: 258 = 0x102 becomes 2, so its row repeats the row of 2.
    const uint8_t code = LowByte(row.jsCode);
    EXPECT_EQ(getJoinType(code), row.join);
    EXPECT_EQ(getEndType(code), row.end);
    EXPECT_EQ(getFillType(code), row.fill);
    EXPECT_EQ(getClipType3(code), row.clip3);
  }
}

// Here the whole 32-bit code reaches the converters: only 0 to 3 pick an entry, while 4, 257, 258
// and 0xFFFFFFFF give even-odd and intersection, unlike the low-byte converters.
TEST(ClipperCodes, ShapeCodesSeeTheWhole32BitValue) {
  struct Row {
    uint32_t jsCode;
    PolyFillType fill;
    ClipType clip;
  };
  const std::vector<Row> rows = {
      {0, pftEvenOdd, ctIntersection},   {1, pftNonZero, ctUnion},
      {2, pftPositive, ctDifference},    {3, pftNegative, ctXor},
      {4, pftEvenOdd, ctIntersection},   {257, pftEvenOdd, ctIntersection},
      {258, pftEvenOdd, ctIntersection}, {0xFFFFFFFFu, pftEvenOdd, ctIntersection},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.jsCode);
    // No LowByte here, so 257 is not read as 1.
    EXPECT_EQ(getPolyFillType(row.jsCode), row.fill);
    EXPECT_EQ(getShapeClipType(row.jsCode), row.clip);
  }
}

}  // namespace
}  // namespace flatkit
