#include "analysis/PrepareAsyncWorker.h"

#include "Geometry3D.h"
#include "addon/ParametersChecker.h"
#include "analysis/prepareMesh.h"
#include "js/CreateTempJSMeshFromNAPIObjects.h"

Napi::Value PrepareAsyncWorker::Init(const Napi::CallbackInfo& info, Geometry3D* geometry) {
  const Napi::Env env = info.Env();
  Napi::EscapableHandleScope scope(env);
  const std::string message =
      ParametersChecker(info, "Geometry3D.prepare",
                        {napi_object, napi_object, napi_boolean, napi_boolean, napi_function, napi_function});
  if (!message.empty()) return scope.Escape(Napi::String::New(env, message));
  // The plain values first, then the buffers, copied at once: the job reads
  // nothing JS may transfer or free meanwhile.
  const bool buildTree = info[2].As<Napi::Boolean>().Value();
  const bool flag = info[3].As<Napi::Boolean>().Value();
  std::unique_ptr<TempJSMesh> view(CreateTempJSMeshFromNAPIObjects(geometry, flag, info[0].As<Napi::ArrayBuffer>(),
                                                                   info[1].As<Napi::ArrayBuffer>()));
  view->OwnCopies();
  auto* worker = new PrepareAsyncWorker(info[4].As<Napi::Function>(), info[5], buildTree, geometry, std::move(view));
  worker->Retain(info.This());
  return scope.Escape(QueueWorker(env, worker));
}

PrepareAsyncWorker::PrepareAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, bool buildTree,
                                       Geometry3D* geometry, std::unique_ptr<TempJSMesh> view)
    : AbstractAsyncProgress(callback, progress, "PrepareAsyncWorker", Napi::Object::New(callback.Env())),
      buildTree_(buildTree),
      geometry_(geometry),
      view_(std::move(view)) {}

void PrepareAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  prepareMesh(*view_, buildTree_, InitProgress(progress, 25));
}

void PrepareAsyncWorker::OnOK() {
  geometry_->prepared = true;
  AbstractAsyncProgress::OnOK();
}
