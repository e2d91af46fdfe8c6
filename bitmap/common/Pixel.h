// The layer pixel word: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
// An analysis labels pixels in place: the group number goes in the low 24
// bits and the addon's marker in the alpha byte; alpha 255 means unlabelled.
#pragma once

#include <cstdint>

namespace bitmap::pixel {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kLabelMask = 0x00FFFFFFu;
// The largest group number a pixel can carry.
constexpr uint32_t kMaxLabel = kLabelMask;
constexpr uint8_t kUnlabelled = 255;

constexpr uint8_t red(uint32_t pixel) { return static_cast<uint8_t>(pixel); }
constexpr uint8_t alpha(uint32_t pixel) { return static_cast<uint8_t>(pixel >> 24); }
constexpr uint32_t label(uint32_t pixel) { return pixel & kLabelMask; }
constexpr bool isUnlabelled(uint32_t pixel) { return alpha(pixel) == kUnlabelled; }
constexpr uint32_t labelled(uint32_t group, uint8_t marker) {
  return (static_cast<uint32_t>(marker) << 24) | (group & kLabelMask);
}
// True for a pixel labelled with this marker and group number.
constexpr bool isMemberOf(uint32_t pixel, uint32_t group, uint8_t marker) {
  return alpha(pixel) == marker && label(pixel) == group;
}

}  // namespace bitmap::pixel
