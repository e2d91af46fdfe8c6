/*
 * Holds the entries and jobs of applyMatrix, toNonIndexed and decimate. Each entry reads its plain
 * arguments, copies the mesh buffers and allocates its result Buffers on the JS thread, so the job
 * only fills memory that already exists. The shared base marks the job refused when the matrix is
 * not all finite. Each OnOK wraps the filled Buffers into the answer.
 */
#include "analysis/TransformAsyncWorkers.h"

#include "addon/CallArguments.h"
#include "analysis/meshTransforms.h"
#include "js/JSMeshImport.h"
#include "js/NAPIDataTransfer.h"

namespace volcore {

MeshTransformWorker::MeshTransformWorker(const Napi::Function& callback, const Napi::Value& progress,
                                         const char* jobName, std::unique_ptr<TempJSMesh> view, const MMat4f& matrix)
    : AbstractAsyncProgress(callback, progress, jobName, Napi::Object::New(callback.Env())),
      view_(std::move(view)),
      matrix_(matrix) {
  // Such a matrix made every vertex NaN or infinite, and the call answered
  // success.
  if (!matrix.AllFinite()) RefuseWith("the matrix holds a value that is not a finite number");
}

// The entries of the transforms read the matrix, whose getters may run JS,
// before the buffers.
Napi::Value ApplyMatrixWorker::Init(const Napi::CallbackInfo& info) {
  return QueueOperation(info, kSignature, [](const Napi::CallbackInfo& info) {
    const MMat4f matrix = NAPIDataTransfer::readTransform(info[2].As<Napi::Object>());
    // Uint32Value wraps a negative number modulo 2^32: -1 becomes 4294967295, which is how adding
    // it to each index lowers the index by 1.
    const uint32_t offset = info[3].As<Napi::Number>().Uint32Value();
    const bool swap = info[4].As<Napi::Boolean>().Value();
    std::unique_ptr<TempJSMesh> view = ImportCopy(info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>());
    // Sized from the copy, with three floats per vertex and three 32-bit indices per triangle. A
    // mesh of 4 vertices and 2 triangles gets 48 and 24 bytes.
    JobBuffer vertices(info.Env(), view->VertexCount() * 3 * sizeof(float));
    JobBuffer triangles(info.Env(), view->TriangleCount() * 3 * sizeof(int32_t));
    return new ApplyMatrixWorker(info[5].As<Napi::Function>(), info[6], std::move(view), matrix, offset, swap,
                                 std::move(vertices), std::move(triangles));
  });
}

ApplyMatrixWorker::ApplyMatrixWorker(const Napi::Function& callback, const Napi::Value& progress,
                                     std::unique_ptr<TempJSMesh> view, const MMat4f& matrix, uint32_t offset, bool swap,
                                     JobBuffer vertices, JobBuffer triangles)
    : MeshTransformWorker(callback, progress, "ApplyMatrixWorker", std::move(view), matrix),
      offset_(offset),
      swap_(swap),
      vertices_(std::move(vertices)),
      triangles_(std::move(triangles)) {}

void ApplyMatrixWorker::ExecuteWorker(const ExecutionProgress& /*progress*/) {
  // Runs off the JS thread and writes only into the two Buffers made at the entry.
  applyMatrixToMesh(*view_, matrix_, offset_, swap_, vertices_.Data<float>(), triangles_.Data<int32_t>());
}

void ApplyMatrixWorker::OnOK() {
  Napi::HandleScope scope(Env());
  Napi::Object result = Napi::Object::New(Env());
  result.Set("vertices", vertices_.Value());
  result.Set("indices", triangles_.Value());
  result.Set("success", true);
  Deliver(result);
}

Napi::Value ToNonIndexedAsyncWorker::Init(const Napi::CallbackInfo& info) {
  return QueueOperation(info, kSignature, [](const Napi::CallbackInfo& info) {
    const MMat4f matrix = NAPIDataTransfer::readTransform(info[2].As<Napi::Object>());
    std::unique_ptr<TempJSMesh> view = ImportCopy(info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>());
    // The number of output rows is three per triangle, or the vertex count when there is no
    // triangle. With 2 triangles the Buffer holds 6 rows of 3 floats, 72 bytes.
    JobBuffer soup(info.Env(), nonIndexedRowCount(*view) * 3 * sizeof(float));
    return new ToNonIndexedAsyncWorker(info[3].As<Napi::Function>(), info[4], std::move(view), matrix, std::move(soup));
  });
}

ToNonIndexedAsyncWorker::ToNonIndexedAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                                 std::unique_ptr<TempJSMesh> view, const MMat4f& matrix, JobBuffer soup)
    : MeshTransformWorker(callback, progress, "ToNonIndexedAsyncWorker", std::move(view), matrix),
      soup_(std::move(soup)) {}

void ToNonIndexedAsyncWorker::ExecuteWorker(const ExecutionProgress& /*progress*/) {
  // Fills soup_ on the job's thread, from the copy held in view_.
  toNonIndexedMesh(*view_, matrix_, soup_.Data<float>());
}

void ToNonIndexedAsyncWorker::OnOK() {
  Napi::HandleScope scope(Env());
  Napi::Object result = Napi::Object::New(Env());
  result.Set("vertices", soup_.Value());
  result.Set("success", true);
  Deliver(result);
}

// The count is not used: the call does nothing.
Napi::Value DecimateAsyncWorker::Init(const Napi::CallbackInfo& info) {
  // The worker is built first and only then refused for a bad count, so even a bad count answers
  // through the callback instead of throwing at the call.
  return QueueOperation(info, kSignature, [](const Napi::CallbackInfo& info) {
    auto* worker = new DecimateAsyncWorker(info[1].As<Napi::Function>(), info[2]);
    if (!Whole32(info[0])) worker->RefuseWith("the count is not a whole number that fits 32 bits");
    return worker;
  });
}

// Holds no job state: ExecuteWorker is empty, so the base's success answer is all the call gives.
DecimateAsyncWorker::DecimateAsyncWorker(const Napi::Function& callback, const Napi::Value& progress)
    : AbstractAsyncProgress(callback, progress, "DecimateAsyncWorker", Napi::Object::New(callback.Env())) {}

}  // namespace volcore
