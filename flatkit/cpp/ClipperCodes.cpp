/*
 * Maps the integer codes that JS passes onto the clipping library's enum values; each converter is
 * a switch whose default takes every unlisted code, so no code is rejected.
 */
#include "ClipperCodes.h"

namespace flatkit {

using namespace ClipperLib;

JoinType getJoinType(uint8_t code) {
  switch (code) {
    case 1:
      return jtRound;
    case 2:
      return jtMiter;
    default:
      return jtSquare;
  }
}

EndType getEndType(uint8_t code) {
  switch (code) {
    case 0:
      return etOpenSquare;
    case 1:
      return etOpenRound;
    case 2:
      return etOpenButt;
    case 3:
      return etClosedLine;
    default:
      return etClosedPolygon;
  }
}

// Widens the byte into the 32-bit table, so both fill converters agree on codes 0 to 255.
PolyFillType getFillType(uint8_t code) { return getPolyFillType(code); }

PolyFillType getPolyFillType(uint32_t code) {
  switch (code) {
    case 1:
      return pftNonZero;
    case 2:
      return pftPositive;
    case 3:
      return pftNegative;
    default:
      return pftEvenOdd;
  }
}

ClipType getShapeClipType(uint32_t code) {
  switch (code) {
    case 1:
      return ctUnion;
    case 2:
      return ctDifference;
    case 3:
      return ctXor;
    default:
      return ctIntersection;
  }
}

// Code 2 has no case of its own and falls to the default, difference, together with every code
// from 4 up.
ClipType getClipType3(uint8_t code) {
  switch (code) {
    case 0:
      return ctIntersection;
    case 1:
      return ctUnion;
    case 3:
      return ctXor;
    default:
      return ctDifference;
  }
}

}  // namespace flatkit
