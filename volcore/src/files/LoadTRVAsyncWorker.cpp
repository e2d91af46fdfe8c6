/*
 * Queues the reading of a TRV file's mesh blob at a given size and offset. On the JS thread, Init
 * checks both numbers. On the worker, loadTrvMesh fills the shared mesh. When the result is
 * delivered, the Geometry's path becomes the file path.
 */
#include "files/LoadTRVAsyncWorker.h"

#include "addon/CallArguments.h"
#include "files/GeometryResult.h"
#include "files/loadTrvMesh.h"

namespace volcore {

Napi::Value LoadTRVAsyncWorker::Init(const Napi::CallbackInfo& info, Geometry3D* geometry) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    const std::optional<uint32_t> blobSize = Whole32(info[1]), blobOffset = Whole32(info[2]);
    // Argument 4, the boolean in the signature, is never read; the callback and progress are
    // arguments 5 and 6.
    auto* worker = new LoadTRVAsyncWorker(info[5].As<Napi::Function>(), info[6], info[0].As<Napi::String>().Utf8Value(),
                                          blobSize.value_or(0), blobOffset.value_or(0),
                                          info[3].As<Napi::Boolean>().Value(), geometryPath(*geometry));
    // The worker is built with 0 in place of a rejected size or offset only so that it can carry
    // this refusal.
    if (!blobSize || !blobOffset) worker->RefuseWith("the blob size or offset is not a whole number that fits 32 bits");
    return worker;
  });
}

// As in the other loaders, the base takes its copy of path before path_ moves it.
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
