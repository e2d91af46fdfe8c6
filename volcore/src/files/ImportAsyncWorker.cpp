#include "ImportAsyncWorker.h"

#include "ParametersChecker.h"
#include "importIndexedMesh.h"
#include "jsmesh/CreateTempJSMeshFromNAPIObjects.h"

namespace {
constexpr const char* kImportedPath = "ImportAsync";
}

Napi::Value ImportAsyncWorker::Init(const Napi::CallbackInfo& info, Geometry3D* geometry) {
  const Napi::Env env = info.Env();
  Napi::EscapableHandleScope scope(env);
  const std::string message = ParametersChecker(
      info, "Geometry3D.import", {napi_object, napi_object, napi_boolean, napi_function, napi_function});
  if (!message.empty()) return scope.Escape(Napi::String::New(env, message));
  std::unique_ptr<TempJSMesh> view(CreateTempJSMeshFromNAPIObjects(geometry, false, info[0].As<Napi::ArrayBuffer>(),
                                                                   info[1].As<Napi::ArrayBuffer>()));
  auto* worker = new ImportAsyncWorker(info[3].As<Napi::Function>(), info[4], std::move(view),
                                       info[2].As<Napi::Boolean>().Value(), geometry);
  worker->Retain(info.This());
  worker->Retain(info[0]);
  worker->Retain(info[1]);
  return scope.Escape(QueueWorker(env, worker));
}

ImportAsyncWorker::ImportAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                     std::unique_ptr<TempJSMesh> view, bool center, Geometry3D* geometry)
    : MeshResultAsyncWorker(callback, progress, "ImportAsyncWorker", geometry, kImportedPath),
      view_(std::move(view)),
      center_(center) {}

void ImportAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  Finish(importIndexedMesh(*view_, center_, Mesh(), InitProgress(progress, 25)));
}
