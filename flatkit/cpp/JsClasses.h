// flatkit's JS classes: Shape2D over the native clipping state, and Slicer
// and Geo, empty wrappers that group methods. Their methods are set on the
// prototypes as plain functions, so that each entry checks its receiver
// itself before it touches native memory.
#pragma once

#include <napi.h>

#include "Shape2DState.h"
#include "ShapeTransfer.h"

namespace flatkit {

class Shape2D : public Napi::ObjectWrap<Shape2D> {
 public:
  static Napi::Function Define(Napi::Env env);
  explicit Shape2D(const Napi::CallbackInfo& info);

  // The state behind the call's `this`; a TypeError when `this` is not a
  // Shape2D (another wrapped object, a plain object, undefined).
  static Shape2DState& StateOf(const Napi::CallbackInfo& info);
  // The bulk transfer of points that the class's methods share.
  static const ShapeTransfer& TransferOf(const Napi::CallbackInfo& info);

 private:
  Shape2DState state_;
};

class Slicer : public Napi::ObjectWrap<Slicer> {
 public:
  static Napi::Function Define(Napi::Env env);
  explicit Slicer(const Napi::CallbackInfo& info) : Napi::ObjectWrap<Slicer>(info) {}
};

class Geo : public Napi::ObjectWrap<Geo> {
 public:
  static Napi::Function Define(Napi::Env env);
  explicit Geo(const Napi::CallbackInfo& info) : Napi::ObjectWrap<Geo>(info) {}
};

}  // namespace flatkit
