#include "files/LoadTRVAsyncWorker.h"

#include "addon/ParametersChecker.h"
#include "files/loadTrvMesh.h"

Napi::Value LoadTRVAsyncWorker::Init(const Napi::CallbackInfo& info, Geometry3D* geometry) {
  const Napi::Env env = info.Env();
  Napi::EscapableHandleScope scope(env);
  const std::string message =
      ParametersChecker(info, "Geometry3D.loadTRV",
                        {napi_string, napi_number, napi_number, napi_boolean, napi_boolean, napi_function, napi_function});
  if (!message.empty()) return scope.Escape(Napi::String::New(env, message));
  auto* worker = new LoadTRVAsyncWorker(info[5].As<Napi::Function>(), info[6], info[0].As<Napi::String>().Utf8Value(),
                                        info[1].As<Napi::Number>().Uint32Value(),
                                        info[2].As<Napi::Number>().Uint32Value(), info[3].As<Napi::Boolean>().Value(),
                                        geometry);
  worker->Retain(info.This());
  return scope.Escape(QueueWorker(env, worker));
}

LoadTRVAsyncWorker::LoadTRVAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, std::string path,
                                       uint32_t blobSize, uint32_t blobOffset, bool center, Geometry3D* geometry)
    : MeshResultAsyncWorker(callback, progress, "LoadTRVAsyncWorker", geometry, path),
      path_(std::move(path)),
      blobSize_(blobSize),
      blobOffset_(blobOffset),
      center_(center) {}

void LoadTRVAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  Finish(loadTrvMesh(path_, blobSize_, blobOffset_, center_, Mesh(), InitProgress(progress, 25)));
}
