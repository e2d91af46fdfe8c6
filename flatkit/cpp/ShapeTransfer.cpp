#include "ShapeTransfer.h"

#include <cstring>

namespace flatkit {

namespace {

// Answers [lengths, coordinates] or undefined; reads each path and each X
// and Y once, in index order, X before Y. The coordinates go into an array
// kept between calls (up to 2^20 numbers), which a fresh allocation of that
// size would cost more than the reading; a call made while another fills it
// (from a getter of X or Y) gets an array of its own.
constexpr const char* transferFlattenSource = R"((function makeFlattenShapePaths() {
  'use strict';
  const keptLength = 1 << 20;
  let kept = new Float64Array(0);
  let filling = false;
  const coordinatesFor = (needed) => {
    if (filling || needed > keptLength) return new Float64Array(needed);
    if (kept.length < needed) kept = new Float64Array(Math.min(keptLength, Math.max(needed, 2 * kept.length)));
    return kept.subarray(0, needed);
  };
  return function flattenShapePaths(paths) {
    if (!Array.isArray(paths)) return undefined;
    const reused = !filling;
    try {
      const count = paths.length;
      const list = new Array(count);
      const lengths = new Uint32Array(count);
      let total = 0;
      for (let i = 0; i < count; ++i) {
        const path = paths[i];
        if (!Array.isArray(path)) return undefined;
        list[i] = path;
        lengths[i] = path.length;
        total += path.length;
      }
      const coordinates = coordinatesFor(2 * total);
      filling = true;
      let j = 0;
      for (let i = 0; i < count; ++i) {
        const path = list[i];
        if (path.length !== lengths[i]) return undefined;
        for (let k = 0; k < lengths[i]; ++k) {
          const point = path[k];
          const x = point.X;
          const y = point.Y;
          if (typeof x !== 'number' || typeof y !== 'number') return undefined;
          coordinates[j++] = x;
          coordinates[j++] = y;
        }
      }
      return [lengths, coordinates];
    } catch (error) {
      return undefined;
    } finally {
      if (reused) filling = false;
    }
  };
})())";

constexpr const char* transferPointsSource = R"((function shapePoints(coordinates) {
  'use strict';
  const count = Math.floor(coordinates.length / 2);
  const points = new Array(count);
  for (let i = 0; i < count; ++i) points[i] = { X: coordinates[2 * i], Y: coordinates[2 * i + 1] };
  return points;
}))";

Napi::FunctionReference compileTransfer(Napi::Env env, const char* source) {
  return Napi::Persistent(env.RunScript(source).As<Napi::Function>());
}

template <class Element>
std::span<const Element> transferView(const Napi::Value& value) {
  const Napi::TypedArrayOf<Element> array = value.As<Napi::TypedArrayOf<Element>>();
  return {array.Data(), array.ElementLength()};
}

}  // namespace

ShapeTransfer::ShapeTransfer(Napi::Env env)
    : flatten_(compileTransfer(env, transferFlattenSource)), points_(compileTransfer(env, transferPointsSource)) {}

std::optional<FlatPaths> ShapeTransfer::Flatten(const Napi::Value& paths) const {
  const Napi::Value answer = flatten_.Call({paths});
  if (!answer.IsArray()) return std::nullopt;
  const Napi::Array parts = answer.As<Napi::Array>();
  return FlatPaths{transferView<uint32_t>(parts.Get(0u)), transferView<double>(parts.Get(1u))};
}

Napi::Array ShapeTransfer::Points(Napi::Env env, const std::vector<double>& coordinates) const {
  Napi::ArrayBuffer buffer = Napi::ArrayBuffer::New(env, coordinates.size() * sizeof(double));
  if (!coordinates.empty()) std::memcpy(buffer.Data(), coordinates.data(), buffer.ByteLength());
  return points_.Call({Napi::Float64Array::New(env, coordinates.size(), buffer, 0)}).As<Napi::Array>();
}

}  // namespace flatkit
