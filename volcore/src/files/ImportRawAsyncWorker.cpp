#include "ImportRawAsyncWorker.h"

#include "ParametersChecker.h"
#include "importTriangleSoup.h"

Napi::Value ImportRawAsyncWorker::Init(const Napi::CallbackInfo& info) {
  const Napi::Env env = info.Env();
  Napi::EscapableHandleScope scope(env);
  const std::string message =
      ParametersChecker(info, "Geometry3D.importRaw", {napi_object, napi_boolean, napi_function, napi_function});
  if (!message.empty()) return scope.Escape(Napi::String::New(env, message));
  Napi::ArrayBuffer soup = info[0].As<Napi::ArrayBuffer>();
  const float* floats = static_cast<const float*>(soup.Data());
  const uint64_t floatCount = soup.ByteLength() / sizeof(float);
  auto* worker = new ImportRawAsyncWorker(info[2].As<Napi::Function>(), info[3], info[1].As<Napi::Boolean>().Value(),
                                          floats, floatCount);
  worker->Retain(soup);
  return scope.Escape(QueueWorker(env, worker));
}

ImportRawAsyncWorker::ImportRawAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, bool center,
                                           const float* soup, uint64_t floatCount)
    : MeshResultAsyncWorker(callback, progress, "ImportRawAsyncWorker", nullptr, std::string()),
      center_(center),
      soup_(soup),
      floatCount_(floatCount) {}

void ImportRawAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  Finish(importTriangleSoup(soup_, floatCount_, center_, Mesh(), InitProgress(progress, 25)));
}
