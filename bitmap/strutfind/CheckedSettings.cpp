#include "strutfind/CheckedSettings.h"

#include "strutfind/truncateSaturated.h"

#include <cmath>

namespace bitmap::strutfind {

float CheckedSettings::positive(const char* key) const {
  const float value = reader_.real(key);
  if (!(value > 0) || !std::isfinite(value)) reader_.reject(key, "a finite number above 0");
  return value;
}

float CheckedSettings::notNegative(const char* key) const {
  const float value = reader_.real(key);
  if (!(value >= 0) || !std::isfinite(value)) reader_.reject(key, "a finite number not below 0");
  return value;
}

float CheckedSettings::ghostRadius(const char* key) const {
  const float value = reader_.real(key);
  if (!(value >= 1 && value <= largestGhostRadius) || value != std::trunc(value))
    reader_.reject(key, "a whole number from 1 to 90");
  return value;
}

int32_t CheckedSettings::ghostCount(const char* key) const {
  const float value = reader_.real(key);
  if (!(value <= static_cast<float>(largestGhostCount))) reader_.reject(key, "a number not above 10000");
  return truncateSaturated<int32_t>(value);
}

}  // namespace bitmap::strutfind
