// Checks the arguments of a bitmap addon function and throws a plain JS Error
// with the addon's fixed text at the first mismatch, so nothing is started.
#pragma once

#include <napi.h>

#include <cstddef>

namespace bitmap {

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

 private:
  ArgumentChecker& require(bool holds, const char* type, size_t position);

  const Napi::CallbackInfo& info_;
};

}  // namespace bitmap
