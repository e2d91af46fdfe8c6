#include "files/LoadFileAsyncWorker.h"

#include "addon/ParametersChecker.h"
#include "files/loadMeshFile.h"

Napi::Value LoadFileAsyncWorker::Init(const Napi::CallbackInfo& info, Geometry3D* geometry) {
  const Napi::Env env = info.Env();
  Napi::EscapableHandleScope scope(env);
  const std::string message = ParametersChecker(
      info, "Geometry3D.load", {napi_string, napi_boolean, napi_number, napi_function, napi_function});
  if (!message.empty()) return scope.Escape(Napi::String::New(env, message));
  auto* worker = new LoadFileAsyncWorker(info[3].As<Napi::Function>(), info[4], info[0].As<Napi::String>().Utf8Value(),
                                         info[1].As<Napi::Boolean>().Value(),
                                         static_cast<float>(info[2].As<Napi::Number>().DoubleValue()), geometry);
  worker->Retain(info.This());
  return scope.Escape(QueueWorker(env, worker));
}

LoadFileAsyncWorker::LoadFileAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                         std::string path, bool center, float epsilon, Geometry3D* geometry)
    : MeshResultAsyncWorker(callback, progress, "LoadFileAsyncWorker", geometry, path),
      path_(std::move(path)),
      center_(center),
      epsilon_(epsilon) {}

void LoadFileAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  Finish(loadMeshFile(path_, center_, epsilon_, Mesh(), InitProgress(progress, 25)));
}
