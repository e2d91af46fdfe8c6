// Moves Shape2D's points between JS and native memory in bulk. Two small JS
// functions, compiled once per environment, turn the paths argument into
// typed arrays of path lengths and coordinates, and a typed array of
// coordinates back into the {X, Y} objects of an answer, so that no point
// costs a Node-API call of its own. A paths argument of any other shape is
// declined, and the caller reads it point by point, which throws the
// Node-API error of the first bad value.
#pragma once

#include <napi.h>

#include <optional>
#include <vector>

#include "Shape2DState.h"

namespace flatkit {

class ShapeTransfer {
 public:
  explicit ShapeTransfer(Napi::Env env);

  // The paths when the value is an array of arrays of objects whose X and Y
  // are numbers, viewing typed arrays that live as long as the call's handle
  // scope and hold these paths until the next call; otherwise none.
  std::optional<FlatPaths> Flatten(const Napi::Value& paths) const;
  // A new array of {X, Y} objects, one per coordinate pair.
  Napi::Array Points(Napi::Env env, const std::vector<double>& coordinates) const;

 private:
  Napi::FunctionReference flatten_;
  Napi::FunctionReference points_;
};

}  // namespace flatkit
