#include "files/ImportRawAsyncWorker.h"

#include "files/importTriangleSoup.h"

namespace volcore {

Napi::Value ImportRawAsyncWorker::Init(const Napi::CallbackInfo& info) {
  return QueueOperation(info, kSignature, [](const Napi::CallbackInfo& info) {
    const bool center = info[1].As<Napi::Boolean>().Value();
    Napi::ArrayBuffer soup = info[0].As<Napi::ArrayBuffer>();
    const float* floats = static_cast<const float*>(soup.Data());
    // The body reads the whole soup; on a copy, a buffer that JS transfers or
    // frees meanwhile is never read.
    std::vector<float> copy(floats, floats + soup.ByteLength() / sizeof(float));
    return new ImportRawAsyncWorker(info[2].As<Napi::Function>(), info[3], center, std::move(copy));
  });
}

ImportRawAsyncWorker::ImportRawAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, bool center,
                                           std::vector<float> soup)
    : MeshResultAsyncWorker(callback, progress, "ImportRawAsyncWorker"), center_(center), soup_(std::move(soup)) {}

void ImportRawAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  importTriangleSoup(soup_.data(), soup_.size(), center_, Mesh(), InitProgress(progress, 25));
}

}  // namespace volcore
