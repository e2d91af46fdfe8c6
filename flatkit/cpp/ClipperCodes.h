// The codes that JS passes for the clipping library's join, end, fill and
// clip types. JS numbers arrive as unsigned 32-bit integers; most converters
// see only the low 8 bits of them (so 257 acts as 1), the fill and clip codes
// of Shape2D's boolean operation see the whole value.
#pragma once

#include <clipper.hpp>

#include <cstdint>

namespace flatkit {

// The low 8 bits of a JS code read as an unsigned 32-bit integer.
inline uint8_t LowByte(uint32_t code) { return static_cast<uint8_t>(code & 0xFFu); }

// 0 square, 1 round, 2 miter, any other square.
ClipperLib::JoinType getJoinType(uint8_t code);
// 0 open square, 1 open round, 2 open butt, 3 closed line, any other closed polygon.
ClipperLib::EndType getEndType(uint8_t code);
// 1 non-zero, 2 positive, 3 negative, any other even-odd.
ClipperLib::PolyFillType getFillType(uint8_t code);
// The same table on the whole 32-bit code (257 is even-odd here).
ClipperLib::PolyFillType getPolyFillType(uint32_t code);
// Shape2D's clip code on the whole 32-bit value: 1 union, 2 difference,
// 3 xor, any other intersection.
ClipperLib::ClipType getShapeClipType(uint32_t code);
// The module functions' clip code: 0 intersection, 1 union, 2 difference,
// 3 xor, 4 and above difference.
ClipperLib::ClipType getClipType3(uint8_t code);

}  // namespace flatkit
