#include "LoadFileAsyncWorker.h"

#include "Geometry3D.h"
#include "ParametersChecker.h"
#include "loadMeshFile.h"
#include "meshResult.h"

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
    : AbstractAsyncProgress(callback, progress, "LoadFileAsyncWorker", Napi::Object::New(callback.Env())),
      path_(std::move(path)),
      center_(center),
      epsilon_(epsilon),
      geometry_(geometry) {}

void LoadFileAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  const std::string failure = loadMeshFile(path_, center_, epsilon_, mesh_.get(), InitProgress(progress, 25));
  if (!failure.empty()) SetError(failure);
}

void LoadFileAsyncWorker::OnOK() {
  geometry_->path = path_;
  Napi::HandleScope scope(Env());
  Deliver(meshResult(Env(), *mesh_));
}

void LoadFileAsyncWorker::OnError(const Napi::Error& error) {
  geometry_->path = path_;
  AbstractAsyncProgress::OnError(error);
}
