/*
 * Answers a group of JS entries. An entry without a job name checks its arguments and then either
 * returns the check's message as a JS string or returns a failure object carrying its fixed error.
 * An entry with a job name goes through QueueOperation or queueStandIn to a StandInWorker, whose
 * errors reach the JS callback through OnError as an ErrorResult prefixed with the entry's text.
 * The last two arguments of a queued call are its callback and its progress value.
 */
#include "js/StandInOperation.h"

#include <string>

#include "addon/AbstractAsyncProgress.h"
#include "frame/except.h"

namespace volcore {

namespace {

// Shorthands for the Node-API value types used in the argument signatures below.
constexpr napi_valuetype o = napi_object, b = napi_boolean, n = napi_number, s = napi_string, f = napi_function;

class StandInWorker : public AbstractAsyncProgress {
 public:
  StandInWorker(const Napi::Function& callback, const Napi::Value& progress, const char* jobName,
                const char* errorPrefix)
      : AbstractAsyncProgress(callback, progress, jobName, Napi::Object::New(callback.Env())),
        errorPrefix_(errorPrefix) {}

 protected:
  void ExecuteWorker(const ExecutionProgress&) override { throw OperationError("not built yet"); }

  // The HandleScope frees the JS handles that ErrorResult and Deliver create once this returns.
  void OnError(const Napi::Error& error) override {
    Napi::HandleScope scope(Env());
    Deliver(ErrorResult(errorPrefix_, error));
  }

 private:
  // This is a copy of the prefix text, so the worker does not depend on the caller's string
  // staying alive.
  std::string errorPrefix_;
};

StandInWorker* newStandIn(const Napi::CallbackInfo& info, size_t callbackIndex, const char* jobName,
                          const char* errorPrefix) {
  // The progress value is the argument right after the callback.
  return new StandInWorker(info[callbackIndex].As<Napi::Function>(), info[callbackIndex + 1], jobName, errorPrefix);
}

// The entries whose checks do not fit an OperationSignature: their arguments
// are not retained, only the Geometry.
Napi::Value queueStandIn(const Napi::CallbackInfo& info, size_t callbackIndex, const char* jobName,
                         const char* errorPrefix) {
  StandInWorker* worker = newStandIn(info, callbackIndex, jobName, errorPrefix);
  worker->Retain(info.This());
  return QueueWorker(info.Env(), worker);
}

// The result is {success: false, error: text}, set in that order.
Napi::Object failure(const Napi::Env& env, const char* text) {
  Napi::Object result = Napi::Object::New(env);
  result.Set("success", false);
  result.Set("error", text);
  return result;
}

}  // namespace

// A failed check's message is returned as a string, not thrown.
Napi::Value StandInOperation::Run(const Napi::CallbackInfo& info) const {
  if (jobName == nullptr) {
    const std::string message = signature.Check(info);
    if (!message.empty()) return Napi::String::New(info.Env(), message);
    return failure(info.Env(), fixedError);
  }
  // The factory takes the callback and progress from the last two arguments, which each queued
  // signature below declares as functions.
  return QueueOperation(info, signature, [this](const Napi::CallbackInfo& info) {
    return newStandIn(info, info.Length() - 2, jobName, errorPrefix);
  });
}

namespace standin {

// For example, QUEUED(HoleExportCleanWorker) gives "HoleExportCleanWorker", "HoleExportCleanWorker
// error : " and nullptr.
#define QUEUED(job) #job, #job " error : ", nullptr

const StandInOperation holeExportDoHole{{"Geometry3D.HoleExportDoHole", {o, o, o, o, n, n, b, n, f, f}},
                                        QUEUED(HoleExportDoHoleWorker)};
const StandInOperation holeExportFinalize{{"Geometry3D.HoleExportFinalize", {f, f}}, QUEUED(HoleExportFinalizeWorker)};
const StandInOperation holeExportClean{{"Geometry3D.HoleExportClean", {f, f}}, QUEUED(HoleExportCleanWorker)};
const StandInOperation planarCutBuildCap{{"Geometry3D.PlanarCutBuildCapWorker", {n, n, n, f, f}},
                                         QUEUED(PlanarCutBuildCapWorker)};
const StandInOperation planarCutGetResultingMeshes{{"Geometry3D.PlanarCutGetResultingMeshesWorker", {b, b, f, f}},
                                                   QUEUED(PlanarCutGetResultingMeshesWorker)};

#undef QUEUED

// The callback is argument 7 and the progress value argument 8. None of the arguments are checked
// before queuing.
Napi::Value holeExportInitialisation(const Napi::CallbackInfo& info) {
  return queueStandIn(info, 7, "HoleExportInitialisationWorker", "HoleExportInitialisationWorker error : ");
}

}  // namespace standin

}  // namespace volcore
