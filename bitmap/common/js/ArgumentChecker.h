// Checks the arguments of a bitmap addon function and throws a plain JS Error
// with the addon's fixed text at the first mismatch, so nothing is started.
#pragma once

#include <napi.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace bitmap {

// Whether `value` is a whole number from 0 to `largest`: what a count, size or
// index of the addons must be before it is narrowed to its type.
inline bool isWholeNumberWithin(double value, double largest) {
  return value >= 0 && value <= largest && value == std::trunc(value);
}

class ArgumentChecker {
 public:
  explicit ArgumentChecker(const Napi::CallbackInfo& info) : info_(info) {}

  // At least `expected` arguments ("Expected exactly N argument"); more are ignored.
  ArgumentChecker& count(size_t expected);
  ArgumentChecker& object(size_t position);  // functions pass too
  ArgumentChecker& arrayBuffer(size_t position);
  ArgumentChecker& number(size_t position);
  ArgumentChecker& boolean(size_t position);
  ArgumentChecker& function(size_t position);

  // The number at `position` as a layer index (0 to 65535) or a group index
  // (0 to 4294967295). A value that is not a number throws Node-API's
  // conversion error; any other value out of range throws "Layer index out of
  // range" or "Group index out of range".
  uint16_t layerIndex(size_t position) const;
  uint32_t groupIndex(size_t position) const;

 private:
  ArgumentChecker& require(bool holds, const char* type, size_t position);
  uint32_t index(size_t position, uint32_t largest, const char* outOfRange) const;

  const Napi::CallbackInfo& info_;
};

}  // namespace bitmap
