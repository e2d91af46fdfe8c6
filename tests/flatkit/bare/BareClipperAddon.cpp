// The clipping library called directly, for the benchmark's reference
// figures: each function converts its path buffers first (not timed), then
// times only the library's own calls and returns the milliseconds.
#include <napi.h>

#include <clipper.hpp>

#include <chrono>

#include "ModuleClipping.h"

namespace {

ClipperLib::Paths barePaths(const Napi::Array& list) {
  ClipperLib::Paths paths(list.Length());
  for (uint32_t i = 0; i < list.Length(); ++i) {
    Napi::ArrayBuffer buffer = list.Get(i).As<Napi::ArrayBuffer>();
    paths[i] = flatkit::pathFromBuffer({buffer.Data(), buffer.ByteLength()});
  }
  return paths;
}

template <class Calls>
Napi::Value bareMilliseconds(Napi::Env env, Calls&& calls) {
  const auto start = std::chrono::steady_clock::now();
  calls();
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  return Napi::Number::New(env, elapsed.count());
}

// union(paths, fillCode): closed subject paths united into a tree.
Napi::Value BareUnion(const Napi::CallbackInfo& info) {
  const ClipperLib::Paths paths = barePaths(info[0].As<Napi::Array>());
  const auto fill = static_cast<ClipperLib::PolyFillType>(info[1].As<Napi::Number>().Uint32Value());
  return bareMilliseconds(info.Env(), [&] {
    ClipperLib::Clipper engine;
    ClipperLib::PolyTree tree;
    engine.AddPaths(paths, ClipperLib::ptSubject, true);
    engine.Execute(ClipperLib::ctUnion, tree, fill, fill);
  });
}

// offset(paths, delta): closed polygons offset with mitre joins into a tree.
Napi::Value BareOffset(const Napi::CallbackInfo& info) {
  const ClipperLib::Paths paths = barePaths(info[0].As<Napi::Array>());
  const double delta = info[1].As<Napi::Number>().DoubleValue();
  return bareMilliseconds(info.Env(), [&] {
    ClipperLib::ClipperOffset engine(2.0, 0.25);
    ClipperLib::PolyTree tree;
    engine.AddPaths(paths, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    engine.Execute(tree, delta);
  });
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("union", Napi::Function::New(env, BareUnion));
  exports.Set("offset", Napi::Function::New(env, BareOffset));
  return exports;
}

}  // namespace

NODE_API_MODULE(flatkitbare, Init)
