/*
 * Builds the constructors of the three JS classes and puts their methods on each prototype through
 * one helper. Shape2D objects are tagged when they are constructed, and StateOf checks that tag
 * before unwrapping, so a method called on any other receiver throws instead of reading another
 * class's native object. One ShapeTransfer per environment is made in Define, handed to every
 * Shape2D method as the call's data, and freed by the environment's cleanup hook.
 */
#include "JsClasses.h"

#include <initializer_list>

#include "FlatkitEntries.h"

namespace flatkit {

namespace {

// Marks the JS objects that wrap a Shape2D (two random 64-bit words).
constexpr napi_type_tag kShape2DTag = {0x3f9d2a61c84be517ULL, 0x8b07e4d95c21a6f3ULL};

// A method name on the prototype and the native entry that the name calls.
struct JsClassMethod {
  const char* name;
  Napi::Function::Callback entry;
};

// Sets the methods on the class's prototype as plain functions (writable,
// configurable, not enumerable, as class methods are), in the given order;
// each call of them carries `data`.
Napi::Function jsClassWithMethods(Napi::Function jsClass, std::initializer_list<JsClassMethod> methods,
                                  void* data = nullptr) {
  const Napi::Env env = jsClass.Env();
  Napi::Object prototype = jsClass.Get("prototype").As<Napi::Object>();
  for (const JsClassMethod& method : methods)
    prototype.DefineProperty(
        Napi::PropertyDescriptor::Function(env, prototype, method.name, method.entry, napi_default_method, data));
  return jsClass;
}

}  // namespace

Napi::Function Shape2D::Define(Napi::Env env) {
  // The transfer belongs to the cleanup hook, not to any instance, because every Shape2D of the
  // environment shares it; the hook deletes it when the environment is cleaned up.
  auto* transfer = new ShapeTransfer(env);
  env.AddCleanupHook([transfer] { delete transfer; });
  return jsClassWithMethods(DefineClass(env, "Shape2D", {}),
                            {
                                {"addPaths", shape2DAddPaths},
                                {"init", shape2DInit},
                                {"addPathsToOffset", shape2DAddPathsToOffset},
                                {"executeClipper", shape2DExecuteClipper},
                                {"executeClipperOffset", shape2DExecuteClipperOffset},
                                {"cleanClipperPolygons", shape2DCleanClipperPolygons},
                                {"cleanClipperAddon", shape2DCleanClipperAddon},
                                {"exportPolyFromPaths", shape2DExportPolyFromPaths},
                            },
                            transfer);
}

Shape2D::Shape2D(const Napi::CallbackInfo& info) : Napi::ObjectWrap<Shape2D>(info) {
  // The tag goes on the JS object itself before any method can run, so StateOf can tell this
  // wrapper apart from other wrapped objects.
  info.This().As<Napi::Object>().TypeTag(&kShape2DTag);
  state_.TraceConstruction();
}

Shape2DState& Shape2D::StateOf(const Napi::CallbackInfo& info) {
  const Napi::Value self = info.This();
  // Unwrap is reached only for tagged objects, so another class's wrapper is never read as a
  // Shape2D.
  if (!self.IsObject() || !self.As<Napi::Object>().CheckTypeTag(&kShape2DTag))
    throw Napi::TypeError::New(info.Env(), "A Shape2D was expected");
  return Unwrap(self.As<Napi::Object>())->state_;
}

const ShapeTransfer& Shape2D::TransferOf(const Napi::CallbackInfo& info) {
  // The data pointer is the transfer that Define attached to each Shape2D method; the cast holds
  // only for calls made through those methods.
  return *static_cast<const ShapeTransfer*>(info.Data());
}

Napi::Function Slicer::Define(Napi::Env env) {
  return jsClassWithMethods(DefineClass(env, "Slicer", {}), {
                                                                {"init", returnThis},
                                                                {"SliceZ", slicerSliceZ},
                                                            });
}

Napi::Function Geo::Define(Napi::Env env) {
  return jsClassWithMethods(DefineClass(env, "Geo", {}), {
                                                             {"init", returnThis},
                                                             {"GyroidSlice", GyroidSlice},
                                                         });
}

Napi::Value returnThis(const Napi::CallbackInfo& info) { return info.This(); }

}  // namespace flatkit
