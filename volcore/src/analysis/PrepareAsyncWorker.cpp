#include "PrepareAsyncWorker.h"

#include "Geometry3D.h"
#include "ParametersChecker.h"
#include "files/DebugLine.h"
#include "jsmesh/CreateTempJSMeshFromNAPIObjects.h"
#include "kernels/facet_components.h"
#include "log.h"

Napi::Value PrepareAsyncWorker::Init(const Napi::CallbackInfo& info, Geometry3D* geometry) {
  const Napi::Env env = info.Env();
  Napi::EscapableHandleScope scope(env);
  const std::string message =
      ParametersChecker(info, "Geometry3D.prepare",
                        {napi_object, napi_object, napi_boolean, napi_boolean, napi_function, napi_function});
  if (!message.empty()) return scope.Escape(Napi::String::New(env, message));
  std::unique_ptr<TempJSMesh> view(CreateTempJSMeshFromNAPIObjects(geometry, info[3].As<Napi::Boolean>().Value(),
                                                                   info[0].As<Napi::ArrayBuffer>(),
                                                                   info[1].As<Napi::ArrayBuffer>()));
  auto* worker = new PrepareAsyncWorker(info[4].As<Napi::Function>(), info[5], info[2].As<Napi::Boolean>().Value(),
                                        geometry, std::move(view));
  worker->Retain(info.This());
  worker->Retain(info[0]);
  worker->Retain(info[1]);
  return scope.Escape(QueueWorker(env, worker));
}

PrepareAsyncWorker::PrepareAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, bool buildTree,
                                       Geometry3D* geometry, std::unique_ptr<TempJSMesh> view)
    : AbstractAsyncProgress(callback, progress, "PrepareAsyncWorker", Napi::Object::New(callback.Env())),
      buildTree_(buildTree),
      geometry_(geometry),
      view_(std::move(view)) {}

void PrepareAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  Console::stepIn("Prepare");
  const ProgressReporter report = InitProgress(progress, 25);
  if (!view_->indicesInRange) return SetError("triangle index out of range");
  const auto V = kernels::MapVertices(view_->positions, static_cast<Eigen::Index>(view_->VertexCount()));
  const auto F = kernels::MapFaces(view_->indices, static_cast<Eigen::Index>(view_->TriangleCount()));
  Mesh& mesh = *view_->mesh;
  if (buildTree_) {
    debugLine("\t cpp static_grid");
    const int64_t faceCount = F.rows();
    int64_t splits = 0;
    mesh.queryTree.init(V, F, [&] { report(static_cast<int>(++splits * 100 / faceCount)); });
    mesh.queryTreeBuilt = true;
    debugLine("\t cpp static_grid");
  }
  kernels::facet_components(F, V.rows(), mesh.faceComponentIds);
  Console::stepOut("Prepare");
}

void PrepareAsyncWorker::OnOK() {
  geometry_->prepared = true;
  AbstractAsyncProgress::OnOK();
}
