// Reads the settings whose values the placement divides by, or sizes tables
// and counts from, and rejects the values it cannot work with: the error names
// the key and reaches JS as an Error thrown by InitAnalyseSlice.
#pragma once

#include "common/js/SettingsReader.h"

#include <cstdint>

namespace bitmap::strutfind {

class CheckedSettings {
 public:
  static constexpr float largestGhostRadius = 90;
  // maxGhost caps the supports of lower layers that a region inherits, adds
  // as cones of up to (2 x 90)^2 pixels to its sampling grid, and keeps for
  // the rest of the print. Uncapped, a region of a widening part inherits
  // every support placed below it and each layer costs more than the last.
  // 50 times the usual 200 still bounds a region's layer to 10000 cones, some
  // 3 x 10^8 steps at radius 90 (bench/strutfind/ghosts.bench.js).
  static constexpr int32_t largestGhostCount = 10000;

  explicit CheckedSettings(const SettingsReader& reader) : reader_(reader) {}

  // A finite number above 0 (after the narrowing to float).
  float positive(const char* key) const;
  // A finite number not below 0.
  float notNegative(const char* key) const;
  // A whole number from 1 to largestGhostRadius.
  float ghostRadius(const char* key) const;
  // A finite number not above largestGhostCount (after the narrowing to float),
  // truncated toward zero to a signed 32-bit integer (saturating): 0 or less
  // inherits nothing.
  int32_t ghostCount(const char* key) const;

 private:
  const SettingsReader& reader_;
};

}  // namespace bitmap::strutfind
