// flatkit module start-up: Shape2D, Slicer and Geo with the module functions,
// registered in their fixed order.
#include <napi.h>

#include "FlatkitEntries.h"
#include "JsClasses.h"
#include "frame/except.h"
#include "frame/log.h"

namespace flatkit {

namespace {

// A module function, created without a JS name.
void exportFunction(Napi::Env env, Napi::Object exports, const char* name, Napi::Function::Callback entry) {
  exports.Set(name, Napi::Function::New(env, entry));
}

Napi::Object InitAll(Napi::Env env, Napi::Object exports) {
  installCrashGuard();
  exports.Set("Shape2D", Shape2D::Define(env));
  exportFunction(env, exports, "test", test);
  exportFunction(env, exports, "logAll", logAll);
  exportFunction(env, exports, "setDebug", setDebug);
  exportFunction(env, exports, "clipperOffsetToPolyTree", clipperOffsetToPolyTree);
  exportFunction(env, exports, "clipperExecutePathToPolyTree", clipperExecutePathToPolyTree);
  exportFunction(env, exports, "clipperDualSubtractPathToPolyTree", clipperDualSubtractPathToPolyTree);
  exportFunction(env, exports, "polyIntersectToLine", polyIntersectToLine);
  exportFunction(env, exports, "clipperFillAreaToPolyTree", clipperFillAreaToPolyTree);
  exports.Set("Slicer", Slicer::Define(env));
  exportFunction(env, exports, "slicerPrepare", slicerPrepare);
  exportFunction(env, exports, "slicerSliceZ", slicerSliceZ);
  exports.Set("Geo", Geo::Define(env));
  exportFunction(env, exports, "GyroidSlice", GyroidSlice);
  exportFunction(env, exports, "GyroidConnectOpenPolys", GyroidConnectOpenPolys);
  return exports;
}

}  // namespace

Napi::Value test(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "coucou1"); }

Napi::Value logAll(const Napi::CallbackInfo& info) {
  Console::logTimers();
  return info.Env().Undefined();
}

// Sets debugEnabled only; a missing or non-boolean argument throws and
// leaves it as it was.
Napi::Value setDebug(const Napi::CallbackInfo& info) {
  Console::debugEnabled = info[0].As<Napi::Boolean>().Value();
  return info.Env().Undefined();
}

}  // namespace flatkit

using flatkit::InitAll;
NODE_API_MODULE(flatkit, InitAll)
