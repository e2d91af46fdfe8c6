// Reads the settings object of InitAnalyseSlice: first tests that every key
// is present, then converts one key at a time into the caller's new settings
// record. A value of the wrong type throws Node-API's conversion error at that
// key; a number the addon cannot use throws the rejected-value error. Nothing
// is stored anywhere else, so a rejected object changes nothing.
#pragma once

#include "common/FrameSettings.h"

#include <napi.h>

#include <cstdint>
#include <span>

namespace bitmap {

class SettingsReader {
 public:
  explicit SettingsReader(Napi::Object settings) : settings_(settings) {}

  // Throws `Object need argument "key"` naming the first missing key.
  void requireKeys(std::span<const char* const> keys) const;

  // Whole numbers from 0 to the largest value of the type; any other number
  // is rejected.
  uint16_t uint16(const char* key) const;
  uint32_t uint32(const char* key) const;
  bool boolean(const char* key) const;
  // The double conversion narrowed to float. A value that is not finite as
  // a float (NaN, either infinity, or a finite number beyond the float range)
  // is rejected with `expected`: no setting gives those a meaning, and the
  // analyses would divide by them, loop on them or convert them to integers.
  float real(const char* key, const char* expected = "a finite number") const;

  // Reads "width", "height", "numLayer" and "needBuffer", in that order.
  FrameSettings readFrame() const;

  // Throws the error of a value the addon cannot work with, as a plain JS
  // Error: Invalid value for "key": expected <expected>.
  [[noreturn]] void reject(const char* key, const char* expected) const;

 private:
  double number(const char* key) const;
  uint32_t wholeNumber(const char* key, uint32_t largest, const char* expected) const;

  Napi::Object settings_;
};

}  // namespace bitmap
