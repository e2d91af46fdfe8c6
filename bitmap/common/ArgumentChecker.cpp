/*
 * Implements the checks declared for ArgumentChecker: each one tests a single argument of the
 * wrapped call, throws a Napi::Error carrying the fixed message when the test fails, and otherwise
 * returns the same checker, so a call's checks chain and stop at the first failure.
 */
#include "ArgumentChecker.h"

#include <string>

namespace bitmap {

ArgumentChecker& ArgumentChecker::count(size_t expected) {
  if (info_.Length() < expected) {
    throw Napi::Error::New(info_.Env(),
                           "Expected exactly " + std::to_string(expected) + " argument");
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

// The message uses the index as given, so position 0 reads "Expected an Object as 0 argument".
ArgumentChecker& ArgumentChecker::require(bool holds, const char* type, size_t position) {
  if (!holds) {
    throw Napi::Error::New(info_.Env(), std::string("Expected an ") + type + " as " +
                                            std::to_string(position) + " argument");
  }
  return *this;
}

}  // namespace bitmap
