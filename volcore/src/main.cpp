// volcore module start-up: the class Geometry and the layer functions.
#include <napi.h>

#include "Geometry3D.h"
#include "frame/except.h"
#include "frame/log.h"
#include "slicing/CleanCacheSlicesWorker.h"
#include "slicing/RasterizerWorker.h"
#include "slicing/SlicingCPUWorker.h"

namespace volcore {
namespace {

Napi::Value slicingCPU(const Napi::CallbackInfo& info) { return SlicingCPUWorker::Init(info); }

Napi::Value Rasterizer(const Napi::CallbackInfo& info) { return RasterizerWorker::Init(info); }

Napi::Value CleanCacheSlices(const Napi::CallbackInfo& info) { return CleanCacheSlicesWorker::Init(info); }

// setDebug(debug, log?): sets debugEnabled and, when given, logEnabled.
// A non-boolean throws (after debugEnabled is stored, for the second one).
Napi::Value setDebug(const Napi::CallbackInfo& info) {
  Console::debugEnabled = info[0].As<Napi::Boolean>().Value();
  if (info.Length() > 1) Console::logEnabled = info[1].As<Napi::Boolean>().Value();
  return info.Env().Undefined();
}

Napi::Object InitAll(Napi::Env env, Napi::Object exports) {
  installCrashGuard();
  Geometry3D::Init(env, exports);
  exports.Set("slicingCPU", Napi::Function::New(env, slicingCPU));
  exports.Set("rasterizer", Napi::Function::New(env, Rasterizer));
  exports.Set("cleanCacheSlices", Napi::Function::New(env, CleanCacheSlices));
  exports.Set("setDebug", Napi::Function::New(env, setDebug));
  return exports;
}

}  // namespace
}  // namespace volcore

using volcore::InitAll;
NODE_API_MODULE(volcore, InitAll)
