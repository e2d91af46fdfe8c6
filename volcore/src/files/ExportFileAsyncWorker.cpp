/*
 * Queues the export operation. Init checks the arguments against kSignature and builds a worker
 * that holds both ArrayBuffers. The worker thread then writes the file from a view over those
 * buffers. The value is checked only after the worker exists, so a bad value goes through
 * RefuseWith and never stops construction.
 */
#include "files/ExportFileAsyncWorker.h"

#include "addon/CallArguments.h"
#include "files/exportMeshFile.h"
#include "js/JSMeshImport.h"

namespace volcore {

Napi::Value ExportFileAsyncWorker::Init(const Napi::CallbackInfo& info, Geometry3D* /*geometry*/) {
  return QueueOperation(info, kSignature, [](const Napi::CallbackInfo& info) {
    const std::optional<int32_t> value = WholeInt32(info[3]);
    std::string path = info[2].As<Napi::String>().Utf8Value();
    // The path is copied out as UTF-8 on the JS thread, because the worker thread cannot read JS
    // values.
    auto* worker = new ExportFileAsyncWorker(info[4].As<Napi::Function>(), info[5], value.value_or(0), std::move(path),
                                             HeldBytes::OfArrayBuffer(info[0]), HeldBytes::OfArrayBuffer(info[1]));
    if (!value) worker->RefuseWith("the value is not a whole number that fits 32 signed bits");
    return worker;
  });
}

ExportFileAsyncWorker::ExportFileAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, int32_t value,
                                             std::string path, HeldBytes positions, HeldBytes indices)
    : AbstractAsyncProgress(callback, progress, "ExportFileAsyncWorker", Napi::Object::New(callback.Env())),
      value_(value),
      path_(std::move(path)),
      positions_(std::move(positions)),
      indices_(std::move(indices)) {
  // The view reads the held buffers in place, so it is set up only once they are owned by the
  // worker.
  ImportHeld(&view_, positions_, indices_);
}

void ExportFileAsyncWorker::ExecuteWorker(const ExecutionProgress& /*progress*/) {
  exportMeshFile(view_, path_, value_);
}

}  // namespace volcore
