// Reads the settings whose values the placement divides by, or sizes tables
// and counts from, and rejects the values it cannot work with: the error names
// the key and reaches JS as an Error thrown by InitAnalyseSlice, at that key
// like a value of the wrong type.
#pragma once

#include "SettingsReader.h"

#include <cstdint>

namespace strutfind {

class CheckedSettings {
 public:
  static constexpr float largestGhostRadius = 90;

  explicit CheckedSettings(const bitmap::SettingsReader& reader) : reader_(reader) {}

  // A finite number above 0 (after the narrowing to float).
  float positive(const char* key) const;
  // A finite number not below 0.
  float notNegative(const char* key) const;
  // A whole number from 1 to largestGhostRadius.
  float ghostRadius(const char* key) const;
  // Narrowed to float, then truncated toward zero to a signed 32-bit integer
  // (saturating).
  int32_t truncatedInteger(const char* key) const;

 private:
  [[noreturn]] void reject(const char* key, const char* expected) const;

  const bitmap::SettingsReader& reader_;
};

}  // namespace strutfind
