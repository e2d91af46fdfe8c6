#include "files/ExportFileAsyncWorker.h"

#include "addon/ParametersChecker.h"
#include "files/exportMeshFile.h"
#include "js/CreateTempJSMeshFromNAPIObjects.h"

Napi::Value ExportFileAsyncWorker::Init(const Napi::CallbackInfo& info, Geometry3D* geometry) {
  const Napi::Env env = info.Env();
  Napi::EscapableHandleScope scope(env);
  const std::string message =
      ParametersChecker(info, "Geometry3D.export",
                        {napi_object, napi_object, napi_string, napi_number, napi_function, napi_function});
  if (!message.empty()) return scope.Escape(Napi::String::New(env, message));
  const int32_t value = info[3].As<Napi::Number>().Int32Value();
  std::string path = info[2].As<Napi::String>().Utf8Value();
  std::unique_ptr<TempJSMesh> view(CreateTempJSMeshFromNAPIObjects(geometry, false, info[0].As<Napi::ArrayBuffer>(),
                                                                   info[1].As<Napi::ArrayBuffer>()));
  auto* worker = new ExportFileAsyncWorker(info[4].As<Napi::Function>(), info[5], value, std::move(path),
                                           std::move(view));
  worker->Retain(info.This());
  worker->Retain(info[0]);
  worker->Retain(info[1]);
  return scope.Escape(QueueWorker(env, worker));
}

ExportFileAsyncWorker::ExportFileAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                             int32_t value, std::string path, std::unique_ptr<TempJSMesh> view)
    : AbstractAsyncProgress(callback, progress, "ExportFileAsyncWorker", Napi::Object::New(callback.Env())),
      value_(value),
      path_(std::move(path)),
      view_(std::move(view)) {}

void ExportFileAsyncWorker::ExecuteWorker(const ExecutionProgress& /*progress*/) {
  const std::string failure = exportMeshFile(*view_, path_, value_);
  if (!failure.empty()) SetError(failure);
}
