/*
 * Implements chainable argument checks. Each type test returns the checker so the calls chain, and
 * the first failure throws through require with the type name and the position as given. The layer
 * and group indices share one range test before they are narrowed.
 */
#include "common/js/ArgumentChecker.h"

#include <string>

namespace bitmap {

ArgumentChecker& ArgumentChecker::count(size_t expected) {
  if (info_.Length() < expected) {
    throw Napi::Error::New(info_.Env(), "Expected exactly " + std::to_string(expected) + " argument");
  }
  return *this;
}

ArgumentChecker& ArgumentChecker::object(size_t position) {
  return require(info_[position].IsObject(), "Object", position);
}

ArgumentChecker& ArgumentChecker::arrayBuffer(size_t position) {
  return require(info_[position].IsArrayBuffer(), "ArrayBuffer", position);
}

ArgumentChecker& ArgumentChecker::number(size_t position) {
  return require(info_[position].IsNumber(), "Number", position);
}

ArgumentChecker& ArgumentChecker::boolean(size_t position) {
  return require(info_[position].IsBoolean(), "bool", position);
}

ArgumentChecker& ArgumentChecker::function(size_t position) {
  return require(info_[position].IsFunction(), "Function", position);
}

uint16_t ArgumentChecker::layerIndex(size_t position) const {
  // The value is tested against 65535 before the cast, so 65536 throws rather than wrapping to 0.
  return static_cast<uint16_t>(index(position, UINT16_MAX, "Layer index out of range"));
}

uint32_t ArgumentChecker::groupIndex(size_t position) const {
  return index(position, UINT32_MAX, "Group index out of range");
}

uint32_t ArgumentChecker::index(size_t position, uint32_t largest, const char* outOfRange) const {
  const double value = info_[position].As<Napi::Number>().DoubleValue();
  // Rejects negatives, fractions and values above `largest`, so -1 and 2.5 both throw. NaN fails
  // the >= 0 test and throws too.
  if (!isWholeNumberWithin(value, largest)) throw Napi::Error::New(info_.Env(), outOfRange);
  return static_cast<uint32_t>(value);
}

// Shared by every type check. A non-object first argument gives "Expected an Object as 0
// argument".
ArgumentChecker& ArgumentChecker::require(bool holds, const char* type, size_t position) {
  if (!holds) {
    throw Napi::Error::New(info_.Env(),
                           std::string("Expected an ") + type + " as " + std::to_string(position) + " argument");
  }
  return *this;
}

}  // namespace bitmap
