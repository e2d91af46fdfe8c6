/*
 * Converts the keys of InitAnalyseSlice's settings object into typed values. Every number passes
 * through number(), and the whole-number getters and real test the converted value, calling reject
 * when it cannot be used. Only the caller's returned values carry results, so a throw at any key
 * leaves the earlier reads unused.
 */
#include "common/js/SettingsReader.h"

#include "common/js/ArgumentChecker.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace bitmap {

void SettingsReader::requireKeys(std::span<const char* const> keys) const {
  for (const char* key : keys) {
    if (!settings_.Has(key)) {
      throw Napi::Error::New(settings_.Env(), std::string("Object need argument \"") + key + "\"");
    }
  }
}

uint16_t SettingsReader::uint16(const char* key) const {
  // 65535 passes, while 65536 or 3.5 is rejected, so the narrowing cast cannot wrap.
  return static_cast<uint16_t>(wholeNumber(key, UINT16_MAX, "a whole number from 0 to 65535"));
}

uint32_t SettingsReader::uint32(const char* key) const {
  return wholeNumber(key, UINT32_MAX, "a whole number from 0 to 4294967295");
}

bool SettingsReader::boolean(const char* key) const { return settings_.Get(key).As<Napi::Boolean>().Value(); }

float SettingsReader::real(const char* key, const char* expected) const {
  // The value is narrowed before the finiteness test, so 1e39, which is finite as a double,
  // becomes infinity as a float and is rejected.
  const float value = static_cast<float>(number(key));
  if (!std::isfinite(value)) reject(key, expected);
  return value;
}

FrameSettings SettingsReader::readFrame() const {
  FrameSettings frame;
  frame.width = uint16("width");
  frame.height = uint16("height");
  frame.sliceCount = uint32("numLayer");
  frame.needBuffer = boolean("needBuffer");
  return frame;
}

void SettingsReader::reject(const char* key, const char* expected) const {
  throw std::invalid_argument(std::string("Invalid value for \"") + key + "\": expected " + expected);
}

double SettingsReader::number(const char* key) const { return settings_.Get(key).As<Napi::Number>().DoubleValue(); }

uint32_t SettingsReader::wholeNumber(const char* key, uint32_t largest, const char* expected) const {
  const double value = number(key);
  // NaN fails the >= 0 comparison and is rejected like negatives, fractions and values above
  // `largest`.
  if (!isWholeNumberWithin(value, largest)) reject(key, expected);
  return static_cast<uint32_t>(value);
}

}  // namespace bitmap
