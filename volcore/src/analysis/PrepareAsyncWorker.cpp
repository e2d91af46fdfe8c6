/*
 * Queues the prepare job. The entry reads the buildTree flag and copies both buffers into a view
 * of the Geometry's Mesh. The job then runs prepareMesh over that copy, reporting progress in 25
 * steps. OnOK marks the Geometry prepared before handing the result to the base class.
 */
#include "analysis/PrepareAsyncWorker.h"

#include "analysis/prepareMesh.h"
#include "js/CreateTempJSMeshFromNAPIObjects.h"

namespace volcore {

Napi::Value PrepareAsyncWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh, bool& prepared) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    // The plain values first, then the buffers, copied at once: the job reads
    // nothing JS may transfer or free meanwhile.
    const bool buildTree = info[2].As<Napi::Boolean>().Value();
    std::unique_ptr<TempJSMesh> view =
        CreateTempJSMeshFromNAPIObjects(mesh, info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>());
    view->OwnCopies();
    // Arguments 4 and 5 are the callback and progress, while argument 3 is the flag, which is
    // never read.
    return new PrepareAsyncWorker(info[4].As<Napi::Function>(), info[5], buildTree, std::move(view), prepared);
  });
}

PrepareAsyncWorker::PrepareAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, bool buildTree,
                                       std::unique_ptr<TempJSMesh> view, bool& prepared)
    : AbstractAsyncProgress(callback, progress, "PrepareAsyncWorker", Napi::Object::New(callback.Env())),
      buildTree_(buildTree),
      view_(std::move(view)),
      prepared_(prepared) {}

void PrepareAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  prepareMesh(*view_, buildTree_, InitProgress(progress, 25));
}

void PrepareAsyncWorker::OnOK() {
  // Set only here, on success, so a job that fails leaves the Geometry's flag as it was.
  prepared_ = true;
  AbstractAsyncProgress::OnOK();
}

}  // namespace volcore
