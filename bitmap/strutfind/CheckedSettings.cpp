/*
 * Reads each float setting through the SettingsReader and rejects it by key unless it lies in the
 * range the method asks for. The tests are negated comparisons, so a NaN fails them and is
 * rejected too.
 */
#include "strutfind/CheckedSettings.h"

#include "strutfind/truncateSaturated.h"

#include <cmath>

namespace bitmap::strutfind {

float CheckedSettings::positive(const char* key) const {
  constexpr const char* expected = "a finite number above 0";
  const float value = reader_.real(key, expected);
  if (!(value > 0)) reader_.reject(key, expected);
  return value;
}

float CheckedSettings::notNegative(const char* key) const {
  constexpr const char* expected = "a finite number not below 0";
  const float value = reader_.real(key, expected);
  if (!(value >= 0)) reader_.reject(key, expected);
  return value;
}

float CheckedSettings::ghostRadius(const char* key) const {
  constexpr const char* expected = "a whole number from 1 to 90";
  const float value = reader_.real(key, expected);
  // For example, 2.5 fails the whole-number test and 91 fails the range test.
  if (!(value >= 1 && value <= largestGhostRadius) || value != std::trunc(value)) reader_.reject(key, expected);
  return value;
}

int32_t CheckedSettings::ghostCount(const char* key) const {
  constexpr const char* expected = "a number not above 10000";
  const float value = reader_.real(key, expected);
  // Only an upper bound is checked, so -3 passes and truncates to -3, and 199.7 gives 199.
  if (!(value <= static_cast<float>(largestGhostCount))) reader_.reject(key, expected);
  return truncateSaturated<int32_t>(value);
}

}  // namespace bitmap::strutfind
