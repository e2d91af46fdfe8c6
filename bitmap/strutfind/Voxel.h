// One pixel of a group's sampling grid, a support placed on a group, or (by
// reference) a ghost support inherited from a lower layer.
#pragma once

#include <cstdint>
#include <ostream>

namespace bitmap::strutfind {

struct Voxel {
  uint32_t pixelIndex = 0;  // row * width + column
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t z = 0;        // list position of the layer it was made on, plus one
  bool inGroup = false;  // a pixel of the group whose blue byte is below 255
  bool isSupport = false;
  bool isMinima = false;  // a support placed on an island
  bool deleted = false;   // a ghost support no longer handed on
  bool isSample = false;  // a sampling candidate
  float ghost = 0;        // sum of the ghost cone values here
  float ghostPeak = 0;    // largest single ghost cone value here
  float angle = 0;        // blue byte
  float stroke = 0;       // green byte
  float score = 0;        // weighted score, lower is better
};

// Writes "(score)", for debugging.
std::ostream& operator<<(std::ostream& out, const Voxel& voxel);

}  // namespace bitmap::strutfind
