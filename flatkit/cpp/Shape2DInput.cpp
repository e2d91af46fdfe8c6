// Shape2D's path input: init, addPaths and addPathsToOffset.
#include <napi.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ClipperCodes.h"
#include "FlatkitEntries.h"
#include "JsClasses.h"
#include "OperationFrame.h"
#include "addon/CallArguments.h"

namespace flatkit {

namespace {

constexpr napi_valuetype inputObject = napi_object, inputNumber = napi_number, inputBoolean = napi_boolean;

const SyncOperation addPathsSpec{{"Shape2D add path", {inputObject, inputNumber, inputBoolean}, CheckAnswer::Message},
                                 "AddPaths error ",
                                 "AddPaths ---->",
                                 "<---- AddPaths"};
const SyncOperation addPathsToOffsetSpec{
    {"Shape2D add path",
     {inputObject, inputNumber, inputNumber, inputBoolean, inputNumber, inputBoolean, inputNumber},
     CheckAnswer::Message},
    "AddPaths error ",
    "AddPathsToOffset ----->",
    "<---- AddPathsToOffset",
    "<---- AddPathsToOffset error"};

// Reads JS paths point by point through the C interface of Node-API: an
// array of paths, each an array of {X, Y} objects, in index order (X before
// Y). A value of the wrong JS type throws the Node-API error; a path longer
// than kMaxListLength throws std::length_error.
class ShapePathReader {
 public:
  explicit ShapePathReader(napi_env env)
      : env_(env), keyX_(Napi::String::New(env, "X")), keyY_(Napi::String::New(env, "Y")) {}

  // Appends to the lists as it reads, so that what was read before a
  // failure stays.
  void Read(napi_value paths, std::vector<uint32_t>& lengths, std::vector<double>& coordinates) const {
    const uint32_t count = length(paths);
    for (uint32_t i = 0; i < count; ++i) {
      Napi::HandleScope scope(env_);
      const napi_value path = element(paths, i);
      const uint32_t points = length(path);
      // A path of absurd length (a sparse array) is refused before it is
      // recorded, so that nothing is sized by it.
      if (points > kMaxListLength) throw std::length_error("too many points in a path");
      lengths.push_back(points);
      for (uint32_t k = 0; k < points; ++k) {
        const napi_value point = element(path, k);
        const double x = coordinate(point, keyX_);
        const double y = coordinate(point, keyY_);
        coordinates.push_back(x);
        coordinates.push_back(y);
      }
    }
  }

 private:
  uint32_t length(napi_value array) const {
    uint32_t length = 0;
    check(napi_get_array_length(env_, array, &length));
    return length;
  }
  napi_value element(napi_value array, uint32_t index) const {
    napi_value element;
    check(napi_get_element(env_, array, index, &element));
    return element;
  }
  double coordinate(napi_value point, napi_value key) const {
    napi_value property;
    check(napi_get_property(env_, point, key, &property));
    double value = 0;
    check(napi_get_value_double(env_, property, &value));
    return value;
  }
  void check(napi_status status) const { NAPI_THROW_IF_FAILED_VOID(env_, status); }

  napi_env env_;
  Napi::String keyX_, keyY_;
};

// The paths argument, converted (addPathsToOffset traces every point read):
// in bulk when it has the expected shape, else point by point, which throws
// the Node-API error of the first bad value after tracing the points before it.
ShapePaths readShapePaths(const Napi::CallbackInfo& info, float precision, bool trace) {
  const Napi::Value value = info[0];
  if (std::optional<FlatPaths> flat = Shape2D::TransferOf(info).Flatten(value))
    return ConvertShapePaths(*flat, precision, trace);
  std::vector<uint32_t> lengths;
  std::vector<double> coordinates;
  try {
    ShapePathReader(info.Env()).Read(value, lengths, coordinates);
  } catch (...) {
    ConvertShapePaths({lengths, coordinates}, precision, trace);
    throw;
  }
  return ConvertShapePaths({lengths, coordinates}, precision, trace);
}

class AddPaths {
 public:
  AddPaths(ShapePaths paths, uint32_t polyType, bool closed, Shape2DState& shape)
      : paths_(std::move(paths)), polyType_(polyType), closed_(closed), shape_(shape) {}

  void Work() { shape_.AddPaths(paths_, polyType_, closed_); }
  Napi::Value OnOK(Napi::Env env) const { return SuccessObject(env, true); }

 private:
  ShapePaths paths_;
  uint32_t polyType_;
  bool closed_;
  Shape2DState& shape_;
};

class AddPathsToOffset {
 public:
  AddPathsToOffset(ShapePaths paths, const OffsetInput& how, Shape2DState& shape)
      : paths_(std::move(paths)), how_(how), shape_(shape) {}

  void Work() { shape_.AddPathsToOffset(std::move(paths_), how_); }
  Napi::Value OnOK(Napi::Env env) const { return SuccessObject(env, true); }

 private:
  ShapePaths paths_;
  OffsetInput how_;
  Shape2DState& shape_;
};

// A join, end or fill code: the low 8 bits of a whole number that fits 32
// bits (Whole32), none for anything else.
std::optional<uint8_t> inputCode(const Napi::Value& value) {
  const std::optional<uint32_t> code = Whole32(value);
  if (!code) return std::nullopt;
  return LowByte(*code);
}

}  // namespace

Napi::Value shape2DInit(const Napi::CallbackInfo& info) {
  Shape2D::StateOf(info).Init();
  return info.This();
}

Napi::Value shape2DAddPaths(const Napi::CallbackInfo& info) {
  Shape2DState& shape = Shape2D::StateOf(info);
  shape.TraceEntry("---addPath");
  if (Napi::Value refusal = addPathsSpec.Refusal(info); !refusal.IsEmpty()) return refusal;
  // A path list of absurd length, or a path type that is not a whole number
  // fitting 32 bits, is refused before any path is read.
  const std::optional<uint32_t> polyType = Whole32(info[1]);
  if (!polyType || !ListLengthFits(info[0])) return addPathsSpec.Failure(info.Env());
  AddPaths operation(readShapePaths(info, shape.Precision(), false), *polyType, info[2].As<Napi::Boolean>().Value(),
                     shape);
  return ExecuteGuarded(addPathsSpec, operation, info.Env());
}

Napi::Value shape2DAddPathsToOffset(const Napi::CallbackInfo& info) {
  Shape2DState& shape = Shape2D::StateOf(info);
  shape.TraceEntry("---addPathsToOffset");
  if (Napi::Value refusal = addPathsToOffsetSpec.Refusal(info); !refusal.IsEmpty()) return refusal;
  const std::optional<uint8_t> joinCode = inputCode(info[1]), endCode = inputCode(info[2]),
                               simplifyFillCode = inputCode(info[6]);
  if (!joinCode || !endCode || !simplifyFillCode || !ListLengthFits(info[0])) {
    return addPathsToOffsetSpec.Failure(info.Env());
  }
  ShapePaths paths = readShapePaths(info, shape.Precision(), true);
  OffsetInput how;
  how.joinCode = *joinCode;
  how.endCode = *endCode;
  how.doClean = info[3].As<Napi::Boolean>().Value();
  how.cleanDistance = info[4].As<Napi::Number>().DoubleValue();
  if (how.doClean && !std::isfinite(how.cleanDistance)) return addPathsToOffsetSpec.CleanDistanceFailure(info.Env());
  how.doSimplify = info[5].As<Napi::Boolean>().Value();
  how.simplifyFillCode = *simplifyFillCode;
  AddPathsToOffset operation(std::move(paths), how, shape);
  return ExecuteGuarded(addPathsToOffsetSpec, operation, info.Env());
}

}  // namespace flatkit
