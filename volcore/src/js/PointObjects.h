// Points as JS receives the support results: an array with one plain object
// per point, its keys x, y (and z for 3D points) set in that order, the
// floats widened to numbers.
#pragma once

#include <napi.h>

#include <cstdint>
#include <vector>

namespace volcore {

template <class Point>
Napi::Object PointObject(const Napi::Env& env, const Point& point) {
  Napi::Object object = Napi::Object::New(env);
  object.Set("x", point.x);
  object.Set("y", point.y);
  if constexpr (requires { point.z; }) object.Set("z", point.z);
  return object;
}

template <class Point>
Napi::Array PointObjectArray(const Napi::Env& env, const std::vector<Point>& points) {
  Napi::Array array = Napi::Array::New(env, points.size());
  for (uint32_t k = 0; k < points.size(); ++k) array.Set(k, PointObject(env, points[k]));
  return array;
}

}  // namespace volcore
