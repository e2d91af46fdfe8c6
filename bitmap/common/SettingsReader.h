// Reads the settings object of InitAnalyseSlice: first tests that every key
// is present, then converts one key at a time. A value of the wrong type
// throws Node-API's conversion error at that key, so the keys read before it
// keep their new values.
#pragma once

#include "FrameSettings.h"

#include <napi.h>

#include <cstdint>
#include <span>

namespace bitmap {

class SettingsReader {
 public:
  explicit SettingsReader(Napi::Object settings) : settings_(settings) {}

  // Throws `Object need argument "key"` naming the first missing key.
  void requireKeys(std::span<const char* const> keys) const;

  uint16_t uint16(const char* key) const;  // low 16 bits of the unsigned 32-bit conversion
  uint32_t uint32(const char* key) const;
  bool boolean(const char* key) const;
  float real(const char* key) const;  // the double conversion narrowed to float

  // Reads "width", "height", "numLayer" and "needBuffer" into `frame`, in
  // that order.
  void readFrame(FrameSettings& frame) const;

 private:
  Napi::Object settings_;
};

}  // namespace bitmap
