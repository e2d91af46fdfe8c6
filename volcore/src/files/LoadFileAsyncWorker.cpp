/*
 * Queues the loading of a mesh file by path. On the JS thread, Init checks the welding tolerance.
 * On the worker, loadMeshFile fills the shared mesh. When the result is delivered, the Geometry's
 * path becomes the requested path.
 */
#include "files/LoadFileAsyncWorker.h"

#include "files/GeometryResult.h"
#include "files/loadMeshFile.h"

namespace volcore {

Napi::Value LoadFileAsyncWorker::Init(const Napi::CallbackInfo& info, Geometry3D* geometry) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    // An empty result marks a tolerance that FiniteFloat rejects; the worker is still built with 0
    // so that RefuseWith can attach the message to it.
    const std::optional<float> epsilon = FiniteFloat(info[2]);
    auto* worker =
        new LoadFileAsyncWorker(info[3].As<Napi::Function>(), info[4], info[0].As<Napi::String>().Utf8Value(),
                                info[1].As<Napi::Boolean>().Value(), epsilon.value_or(0), geometryPath(*geometry));
    // Refused before the file is read.
    if (!epsilon) worker->RefuseWith(NotFiniteMessage("welding tolerance"));
    return worker;
  });
}

// The base is initialised before path_, so it receives its own copy of the path before the path is
// moved into path_.
LoadFileAsyncWorker::LoadFileAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, std::string path,
                                         bool center, float epsilon, std::string& geometryPath)
    : MeshResultAsyncWorker(callback, progress, "LoadFileAsyncWorker", geometryPath, path),
      path_(std::move(path)),
      center_(center),
      epsilon_(epsilon) {}

void LoadFileAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  loadMeshFile(path_, center_, epsilon_, Mesh(), InitProgress(progress, 25));
}

}  // namespace volcore
