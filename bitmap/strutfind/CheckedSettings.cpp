#include "CheckedSettings.h"

#include "truncateSaturated.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace strutfind {

float CheckedSettings::positive(const char* key) const {
  const float value = reader_.real(key);
  if (!(value > 0) || !std::isfinite(value)) reject(key, "a finite number above 0");
  return value;
}

float CheckedSettings::notNegative(const char* key) const {
  const float value = reader_.real(key);
  if (!(value >= 0) || !std::isfinite(value)) reject(key, "a finite number not below 0");
  return value;
}

float CheckedSettings::ghostRadius(const char* key) const {
  const float value = reader_.real(key);
  if (!(value >= 1 && value <= largestGhostRadius) || value != std::trunc(value))
    reject(key, "a whole number from 1 to 90");
  return value;
}

int32_t CheckedSettings::truncatedInteger(const char* key) const {
  return truncateSaturated<int32_t>(reader_.real(key));
}

void CheckedSettings::reject(const char* key, const char* expected) const {
  throw std::invalid_argument(std::string("Invalid value for \"") + key + "\": expected " + expected);
}

}  // namespace strutfind
