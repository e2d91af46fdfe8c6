// Reading and writing one pixel word of a layer image: red in bits 0-7, green
// 8-15, blue 16-23, alpha 24-31. The analysis labels a solid pixel with alpha
// 128 and its group number in the low 24 bits; alpha 255 marks a pixel not
// labelled yet.
#pragma once

#include <cstdint>

namespace strutfind::PixelWord {

constexpr uint32_t labelMarker = 0x80000000u;
constexpr uint32_t groupMask = 0x00FFFFFFu;
constexpr uint32_t groupLimit = 1u << 24;  // group numbers stay below this

constexpr uint8_t red(uint32_t word) { return static_cast<uint8_t>(word); }
constexpr uint8_t green(uint32_t word) { return static_cast<uint8_t>(word >> 8); }
constexpr uint8_t blue(uint32_t word) { return static_cast<uint8_t>(word >> 16); }
constexpr uint8_t alpha(uint32_t word) { return static_cast<uint8_t>(word >> 24); }

// Nothing cured here.
constexpr bool isEmpty(uint32_t word) { return red(word) == 0 && alpha(word) == 255; }
// Solid and not labelled yet.
constexpr bool isFillable(uint32_t word) { return red(word) != 0 && alpha(word) == 255; }
constexpr bool isLabelled(uint32_t word) { return alpha(word) == 128; }
constexpr uint32_t group(uint32_t word) { return word & groupMask; }
constexpr uint32_t labelled(uint32_t group) { return labelMarker | group; }

}  // namespace strutfind::PixelWord
