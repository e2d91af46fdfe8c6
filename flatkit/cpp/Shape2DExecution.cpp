// Shape2D's runs and results: executeClipper, executeClipperOffset,
// cleanClipperPolygons, cleanClipperAddon and exportPolyFromPaths.
#include <napi.h>

#include <cmath>
#include <optional>
#include <string>

#include "FlatkitEntries.h"
#include "JsClasses.h"
#include "OperationFrame.h"
#include "addon/CallArguments.h"

namespace flatkit {

namespace {

// Short names for the Node-API value types listed in the signatures below.
constexpr napi_valuetype runNumber = napi_number, runBoolean = napi_boolean;

// The fields are, in order: the signature (three numbers and a boolean), the failure text, then
// the entry, success and failure traces.
const SyncOperation executeClipperSpec{
    {"Shape2D add path", {runNumber, runNumber, runNumber, runBoolean}, CheckAnswer::Message},
    "ExecuteClipper error ",
    "ExecuteClipper ---->",
    "<---- ExecuteClipper",
    "<---- ExecuteClipper error"};
// Fails only for a delta refused before the run: the step prints and
// swallows what the library throws.
const SyncOperation executeClipperOffsetSpec{
    {"Shape2D add path", {runNumber}, CheckAnswer::Message}, "", nullptr, "<---- ExecuteClipperOffset"};
const SyncOperation cleanClipperPolygonsSpec{{"Shape2D add path", {runNumber}, CheckAnswer::Message},
                                             "CleanClipperPolygons error ",
                                             "CleanClipperPolygon ---->",
                                             "<------- CleanClipperPolygons",
                                             "<---- CleanClipperPolygons error"};
const SyncOperation cleanClipperAddonSpec{{"Shape2D add path", {}, CheckAnswer::Message},
                                          "CleanClipperAddon error ",
                                          "CleanClipperAddon ---->",
                                          "<------- CleanClipperAddon",
                                          "<---- CleanClipperAddon error"};
const SyncOperation exportPolyFromPathsSpec{{"Shape2D add path", {}, CheckAnswer::Message},
                                            "ExportPolyFromPaths error ",
                                            "ColisionWithPath ---->",
                                            "<---- ExportPolyFromPaths",
                                            "<---- ExportPolyFromPaths error"};

// Passes the three whole codes unchanged to the shape's own ExecuteClipper and keeps its boolean
// answer.
class ExecuteClipper {
 public:
  ExecuteClipper(uint32_t clipCode, uint32_t subjectFillCode, uint32_t clipFillCode, bool toPaths, Shape2DState& shape)
      : clipCode_(clipCode),
        subjectFillCode_(subjectFillCode),
        clipFillCode_(clipFillCode),
        toPaths_(toPaths),
        shape_(shape) {}

  // If the state's run throws, answer_ stays false, but ExecuteGuarded then answers the failure
  // object instead of OnOK.
  void Work() { answer_ = shape_.ExecuteClipper(clipCode_, subjectFillCode_, clipFillCode_, toPaths_); }
  // `success` is the run's own boolean, so a run that returned false answers {success: false} with
  // no `error` key.
  Napi::Value OnOK(Napi::Env env) const { return SuccessObject(env, answer_); }

 private:
  uint32_t clipCode_, subjectFillCode_, clipFillCode_;
  bool toPaths_;
  bool answer_ = false;
  // The operation refers to the object's state, so it must not outlive the call; each one lives
  // only on its entry function's stack.
  Shape2DState& shape_;
};

class ExecuteClipperOffset {
 public:
  ExecuteClipperOffset(double delta, Shape2DState& shape) : delta_(delta), shape_(shape) {}

  void Work() { shape_.ExecuteClipperOffset(delta_); }
  // Work has no result, so any step that returns answers success.
  Napi::Value OnOK(Napi::Env env) const { return SuccessObject(env, true); }

 private:
  double delta_;
  Shape2DState& shape_;
};

class CleanClipperPolygons {
 public:
  CleanClipperPolygons(double distance, Shape2DState& shape) : distance_(distance), shape_(shape) {}

  void Work() { shape_.CleanSolution(distance_); }
  Napi::Value OnOK(Napi::Env env) const { return SuccessObject(env, true); }

 private:
  double distance_;
  Shape2DState& shape_;
};

class CleanClipperAddon {
 public:
  explicit CleanClipperAddon(Shape2DState& shape) : shape_(shape) {}

  void Work() { shape_.Clear(); }
  Napi::Value OnOK(Napi::Env env) const { return SuccessObject(env, true); }

 private:
  Shape2DState& shape_;
};

// Answers every vertex of the last paths-form result as {X, Y}, path after
// path, in library units. `success` tells that the step ran, so that the
// points are the whole result.
class ExportPolyFromPaths {
 public:
  ExportPolyFromPaths(const Shape2DState& shape, const ShapeTransfer& transfer) : shape_(shape), transfer_(transfer) {}

  void Work() { exported_ = true; }
  // The points are built in OnOK, outside the crash guard, so anything thrown while building them
  // reaches JS instead of the failure object.
  Napi::Value OnOK(Napi::Env env) const {
    Napi::Object result = SuccessObject(env, exported_);
    result.Set("points", transfer_.Points(env, PathCoordinates(shape_.Solution())));
    return result;
  }

 private:
  bool exported_ = false;
  const Shape2DState& shape_;
  const ShapeTransfer& transfer_;
};

}  // namespace

// The state is fetched first. Then come the argument check, the whole-number check and the guarded
// run.
Napi::Value shape2DExecuteClipper(const Napi::CallbackInfo& info) {
  Shape2DState& shape = Shape2D::StateOf(info);
  if (Napi::Value refusal = executeClipperSpec.Refusal(info); !refusal.IsEmpty()) {
    if (Console::debugEnabled) Console::log("---- >>> ExecuteClipper problem with param <<< ----");
    return refusal;
  }
  // The codes count whole (257 is not 1 here), so anything that does not fit
  // 32 bits, which ToUint32 would wrap, is refused.
  const std::optional<uint32_t> clipCode = Whole32(info[0]), subjectFillCode = Whole32(info[1]),
                                clipFillCode = Whole32(info[2]);
  // A code such as 1.5 or 2^32 lands here: the failure trace prints, then {success: false, error:
  // "ExecuteClipper error "} is answered.
  if (!clipCode || !subjectFillCode || !clipFillCode) return executeClipperSpec.Failure(info.Env());
  // The fourth argument already passed the boolean check, so reading it as a Boolean is valid.
  ExecuteClipper operation(*clipCode, *subjectFillCode, *clipFillCode, info[3].As<Napi::Boolean>().Value(), shape);
  return ExecuteGuarded(executeClipperSpec, operation, info.Env());
}

// The delta goes through two checks: the signature check, then the state's OffsetRefusal before
// the run.
Napi::Value shape2DExecuteClipperOffset(const Napi::CallbackInfo& info) {
  Shape2DState& shape = Shape2D::StateOf(info);
  if (Napi::Value refusal = executeClipperOffsetSpec.Refusal(info); !refusal.IsEmpty()) return refusal;
  const double delta = info[0].As<Napi::Number>().DoubleValue();
  // A delta that is not finite, or so large that the run would take seconds
  // and gigabytes (1e12 on a small square), is refused before it runs.
  if (const char* refusal = shape.OffsetRefusal(delta)) {
    // This refusal skips the spec's Failure, so no failure trace prints and the error joins its
    // own fixed prefix with the state's reason.
    return FailureObject(info.Env(), std::string("ExecuteClipperOffset error : ") + refusal);
  }
  ExecuteClipperOffset operation(delta, shape);
  // Direct run: a clipping-library exception that escapes the step answers the failure with an
  // empty `error` text, and a Node-API error passes on to JS.
  return ExecuteDirect(executeClipperOffsetSpec, operation, info.Env());
}

Napi::Value shape2DCleanClipperPolygons(const Napi::CallbackInfo& info) {
  Shape2DState& shape = Shape2D::StateOf(info);
  if (Napi::Value refusal = cleanClipperPolygonsSpec.Refusal(info); !refusal.IsEmpty()) return refusal;
  const double distance = info[0].As<Napi::Number>().DoubleValue();
  // Both infinities and NaN are refused here with the clean-distance failure, before the guarded
  // step runs.
  if (!std::isfinite(distance)) return cleanClipperPolygonsSpec.CleanDistanceFailure(info.Env());
  CleanClipperPolygons operation(distance, shape);
  // Any exception or trapped fault while cleaning answers "CleanClipperPolygons error ", after its
  // failure trace.
  return ExecuteGuarded(cleanClipperPolygonsSpec, operation, info.Env());
}

Napi::Value shape2DCleanClipperAddon(const Napi::CallbackInfo& info) {
  Shape2DState& shape = Shape2D::StateOf(info);
  if (Napi::Value refusal = cleanClipperAddonSpec.Refusal(info); !refusal.IsEmpty()) return refusal;
  CleanClipperAddon operation(shape);
  // Clear runs under the crash guard, so a fault during it answers the failure object instead of
  // ending the process.
  return ExecuteGuarded(cleanClipperAddonSpec, operation, info.Env());
}

Napi::Value shape2DExportPolyFromPaths(const Napi::CallbackInfo& info) {
  // Only reads the state, so a const reference is enough.
  const Shape2DState& shape = Shape2D::StateOf(info);
  if (Napi::Value refusal = exportPolyFromPathsSpec.Refusal(info); !refusal.IsEmpty()) return refusal;
  // The shape's transfer object turns the solution's coordinates into the JS points array.
  ExportPolyFromPaths operation(shape, Shape2D::TransferOf(info));
  return ExecuteGuarded(exportPolyFromPathsSpec, operation, info.Env());
}

}  // namespace flatkit
