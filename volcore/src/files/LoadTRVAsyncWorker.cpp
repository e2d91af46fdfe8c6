#include "files/LoadTRVAsyncWorker.h"

#include "files/GeometryResult.h"
#include "files/loadTrvMesh.h"

namespace volcore {

Napi::Value LoadTRVAsyncWorker::Init(const Napi::CallbackInfo& info, Geometry3D* geometry) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    return new LoadTRVAsyncWorker(info[5].As<Napi::Function>(), info[6], info[0].As<Napi::String>().Utf8Value(),
                                  info[1].As<Napi::Number>().Uint32Value(), info[2].As<Napi::Number>().Uint32Value(),
                                  info[3].As<Napi::Boolean>().Value(), geometryPath(*geometry));
  });
}

LoadTRVAsyncWorker::LoadTRVAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, std::string path,
                                       uint32_t blobSize, uint32_t blobOffset, bool center, std::string& geometryPath)
    : MeshResultAsyncWorker(callback, progress, "LoadTRVAsyncWorker", geometryPath, path),
      path_(std::move(path)),
      blobSize_(blobSize),
      blobOffset_(blobOffset),
      center_(center) {}

void LoadTRVAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  loadTrvMesh(path_, blobSize_, blobOffset_, center_, Mesh(), InitProgress(progress, 25));
}

}  // namespace volcore
