/*
 * Queues an import of a mesh held in two JS ArrayBuffers. On the JS thread, Init reads the
 * arguments and copies the buffers into an owned TempJSMesh. On the worker, importIndexedMesh
 * builds the result into the base class's Mesh(). When the result is delivered, the Geometry's
 * path becomes the fixed name below.
 */
#include "files/ImportAsyncWorker.h"

#include "files/GeometryResult.h"
#include "files/importIndexedMesh.h"
#include "js/JSMeshImport.h"

namespace volcore {

namespace {
// Written into the Geometry's path after every import, successful or not, since no file path
// exists here.
constexpr const char* kImportedPath = "ImportAsync";
}

Napi::Value ImportAsyncWorker::Init(const Napi::CallbackInfo& info, Geometry3D* geometry) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    const bool center = info[2].As<Napi::Boolean>().Value();
    auto view = std::make_unique<TempJSMesh>();
    Import(view.get(), info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>());
    // The body reads the whole mesh; on copies, a buffer that JS transfers or
    // frees meanwhile is never read.
    view->OwnCopies();
    return new ImportAsyncWorker(info[3].As<Napi::Function>(), info[4], std::move(view), center,
                                 geometryPath(*geometry));
  });
}

ImportAsyncWorker::ImportAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                     std::unique_ptr<TempJSMesh> view, bool center, std::string& geometryPath)
    : MeshResultAsyncWorker(callback, progress, "ImportAsyncWorker", geometryPath, kImportedPath),
      view_(std::move(view)),
      center_(center) {}

void ImportAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  // Its only inputs are the copied view and the centre flag, and it fills Mesh(), which the base
  // class's OnOK turns into the JS result.
  importIndexedMesh(*view_, center_, Mesh(), InitProgress(progress, 25));
}

}  // namespace volcore
