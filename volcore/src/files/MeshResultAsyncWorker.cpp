/*
 * Completes every operation whose answer is a mesh. OnOK and OnError both write the Geometry's
 * path first. OnOK then delivers the mesh object, while OnError passes the error to the base
 * class.
 */
#include "files/MeshResultAsyncWorker.h"

#include "files/GeometryResult.h"

namespace volcore {

MeshResultAsyncWorker::MeshResultAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                             const char* jobName)
    : AbstractAsyncProgress(callback, progress, jobName, Napi::Object::New(callback.Env())) {}

MeshResultAsyncWorker::MeshResultAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                             const char* jobName, std::string& geometryPath, std::string completedPath)
    : MeshResultAsyncWorker(callback, progress, jobName) {
  geometryPath_ = &geometryPath;
  completedPath_ = std::move(completedPath);
}

void MeshResultAsyncWorker::OnOK() {
  SetGeometryPath();
  // Bounds the JS handles created while the mesh is turned into a JS object.
  Napi::HandleScope scope(Env());
  Deliver(meshResult(Env(), *mesh_));
}

void MeshResultAsyncWorker::OnError(const Napi::Error& error) {
  SetGeometryPath();
  AbstractAsyncProgress::OnError(error);
}

void MeshResultAsyncWorker::SetGeometryPath() {
  // Null for operations made with the three-argument constructor, which leave every Geometry
  // unchanged.
  if (geometryPath_ != nullptr) *geometryPath_ = completedPath_;
}

}  // namespace volcore
