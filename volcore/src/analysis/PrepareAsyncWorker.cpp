#include "PrepareAsyncWorker.h"

#include <mutex>

#include "Geometry3D.h"
#include "ParametersChecker.h"
#include "files/DebugLine.h"
#include "jsmesh/CreateTempJSMeshFromNAPIObjects.h"
#include "jsmesh/QueryTree.h"
#include "kernels/facet_components.h"
#include "log.h"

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
    RebuildQueryTree(mesh, V, F, [&] { report(static_cast<int>(++splits * 100 / faceCount)); });
    debugLine("\t cpp static_grid");
  }
  // Computed apart and swapped in, since two prepares of one model may run at once.
  Eigen::VectorXi components;
  kernels::facet_components(F, V.rows(), components);
  {
    std::lock_guard lock(mesh.jobStateMutex);
    mesh.faceComponentIds.swap(components);
  }
  Console::stepOut("Prepare");
}

void PrepareAsyncWorker::OnOK() {
  geometry_->prepared = true;
  AbstractAsyncProgress::OnOK();
}
