#include "files/MeshResultAsyncWorker.h"

#include "Geometry3D.h"
#include "files/meshResult.h"

MeshResultAsyncWorker::MeshResultAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                             const char* jobName, Geometry3D* geometry, std::string geometryPath)
    : AbstractAsyncProgress(callback, progress, jobName, Napi::Object::New(callback.Env())),
      geometry_(geometry),
      geometryPath_(std::move(geometryPath)) {}

void MeshResultAsyncWorker::Finish(const std::string& failure) {
  if (!failure.empty()) SetError(failure);
}

void MeshResultAsyncWorker::OnOK() {
  SetGeometryPath();
  Napi::HandleScope scope(Env());
  Deliver(meshResult(Env(), *mesh_));
}

void MeshResultAsyncWorker::OnError(const Napi::Error& error) {
  SetGeometryPath();
  AbstractAsyncProgress::OnError(error);
}

void MeshResultAsyncWorker::SetGeometryPath() {
  if (geometry_ != nullptr) geometry_->path = geometryPath_;
}
