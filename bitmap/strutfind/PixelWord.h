// How the strutfind analysis reads a pixel word (the layout of bitmap::pixel): a
// pixel is empty when red is 0 and still unlabelled, fillable when red is not
// 0 and it is unlabelled; labelling writes alpha 128 and the group number.
#pragma once

#include "common/Pixel.h"

#include <cstdint>

namespace bitmap::strutfind::PixelWord {

constexpr uint8_t labelMarker = 128;
// Group numbers stay below this: a pixel holds 24 bits of group number.
constexpr uint32_t groupLimit = pixel::kMaxLabel + 1;

constexpr uint8_t green(uint32_t word) { return static_cast<uint8_t>(word >> 8); }
constexpr uint8_t blue(uint32_t word) { return static_cast<uint8_t>(word >> 16); }

constexpr bool isEmpty(uint32_t word) { return pixel::red(word) == 0 && pixel::isUnlabelled(word); }
constexpr bool isFillable(uint32_t word) { return pixel::red(word) != 0 && pixel::isUnlabelled(word); }
constexpr bool isLabelled(uint32_t word) { return pixel::alpha(word) == labelMarker; }
constexpr uint32_t group(uint32_t word) { return pixel::label(word); }
constexpr uint32_t labelled(uint32_t group) { return pixel::labelled(group, labelMarker); }

}  // namespace bitmap::strutfind::PixelWord
