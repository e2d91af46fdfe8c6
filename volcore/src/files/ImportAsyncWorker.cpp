#include "files/ImportAsyncWorker.h"

#include "addon/ParametersChecker.h"
#include "files/importIndexedMesh.h"
#include "js/CreateTempJSMeshFromNAPIObjects.h"

namespace {
constexpr const char* kImportedPath = "ImportAsync";
}

Napi::Value ImportAsyncWorker::Init(const Napi::CallbackInfo& info, Geometry3D* geometry) {
  const Napi::Env env = info.Env();
  Napi::EscapableHandleScope scope(env);
  const std::string message = ParametersChecker(
      info, "Geometry3D.import", {napi_object, napi_object, napi_boolean, napi_function, napi_function});
  if (!message.empty()) return scope.Escape(Napi::String::New(env, message));
  const bool center = info[2].As<Napi::Boolean>().Value();
  std::unique_ptr<TempJSMesh> view(CreateTempJSMeshFromNAPIObjects(geometry, false, info[0].As<Napi::ArrayBuffer>(),
                                                                   info[1].As<Napi::ArrayBuffer>()));
  // The body reads the whole mesh; on copies, a buffer that JS transfers or
  // frees meanwhile is never read.
  view->OwnCopies();
  auto* worker = new ImportAsyncWorker(info[3].As<Napi::Function>(), info[4], std::move(view), center, geometry);
  worker->Retain(info.This());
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
