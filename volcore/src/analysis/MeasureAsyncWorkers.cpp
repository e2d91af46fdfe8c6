#include "analysis/MeasureAsyncWorkers.h"

#include <span>

#include "addon/CallArguments.h"
#include "analysis/meshMeasures.h"
#include "frame/except.h"
#include "js/JSMeshImport.h"
#include "js/NAPIDataTransfer.h"

namespace volcore {

namespace {

// The whole vertices of a call that reads no index. The indices must still
// be an ArrayBuffer, as for every mesh call (the Node-API read throws
// otherwise), but they are neither read nor checked.
std::span<const float> positionsOfCall(const Napi::CallbackInfo& info) {
  Napi::ArrayBuffer positions = info[0].As<Napi::ArrayBuffer>();
  const size_t floatCount = positions.ByteLength() / sizeof(float) / 3 * 3;
  static_cast<void>(info[1].As<Napi::ArrayBuffer>().ByteLength());
  return {static_cast<const float*>(positions.Data()), floatCount};
}

Napi::Object pointObject(Napi::Env env, const float (&point)[3]) {
  Napi::Object object = Napi::Object::New(env);
  object.Set("x", static_cast<double>(point[0]));
  object.Set("y", static_cast<double>(point[1]));
  object.Set("z", static_cast<double>(point[2]));
  return object;
}

}  // namespace

Napi::Value GetVolumeAsyncWorker::Init(const Napi::CallbackInfo& info) {
  return QueueOperation(info, kSignature, [](const Napi::CallbackInfo& info) {
    return new GetVolumeAsyncWorker(info[3].As<Napi::Function>(), info[4],
                                    ImportCopy(info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>()));
  });
}

GetVolumeAsyncWorker::GetVolumeAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                           std::unique_ptr<TempJSMesh> view)
    : AbstractAsyncProgress(callback, progress, "GetArrayAsyncWorker", Napi::Object::New(callback.Env())),
      view_(std::move(view)) {}

void GetVolumeAsyncWorker::ExecuteWorker(const ExecutionProgress& /*progress*/) { volume_ = meshVolume(*view_); }

void GetVolumeAsyncWorker::OnOK() {
  Napi::HandleScope scope(Env());
  Napi::Object result = NewResult(true);
  result.Set("volume", static_cast<double>(volume_));
  Deliver(result);
}

void GetVolumeAsyncWorker::OnError(const Napi::Error& error) {
  Napi::HandleScope scope(Env());
  Deliver(ErrorResult("GetVolumeAsyncWorker error : ", error));
}

Napi::Value GetHashAsyncWorker::Init(const Napi::CallbackInfo& info, std::string& geometryHash) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    const std::span<const float> positions = positionsOfCall(info);
    return new GetHashAsyncWorker(info[3].As<Napi::Function>(), info[4],
                                  std::vector<float>(positions.begin(), positions.end()), geometryHash);
  });
}

GetHashAsyncWorker::GetHashAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                       std::vector<float> positions, std::string& geometryHash)
    : AbstractAsyncProgress(callback, progress, "GetArrayAsyncWorker", Napi::Object::New(callback.Env())),
      positions_(std::move(positions)),
      geometryHash_(geometryHash) {}

void GetHashAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  hash_ = meshContentHash(positions_.data(), positions_.size() / 3, InitProgress(progress, 20));
}

void GetHashAsyncWorker::OnOK() {
  geometryHash_ = hash_;
  Napi::HandleScope scope(Env());
  Napi::Object result = Napi::Object::New(Env());
  result.Set("hash", hash_);
  result.Set("success", true);
  Deliver(result);
}

void GetHashAsyncWorker::OnError(const Napi::Error& error) {
  Napi::HandleScope scope(Env());
  Deliver(ErrorResult("GetHashAsyncWorker error : ", error));
}

Napi::Value GetBoundingBox(const Napi::CallbackInfo& info) {
  static const OperationSignature signature{"Geometry3D.GetBoundingBox",
                                            {napi_object, napi_object, napi_boolean, napi_object}};
  const Napi::Env env = info.Env();
  if (const std::string message = signature.Check(info); !message.empty()) return Napi::String::New(env, message);
  const CallBufferLengths buffers(info);
  // The matrix first: its getters run before the buffers are read.
  const MMat4f matrix = NAPIDataTransfer::coerceTransform(info[3].ToObject());
  const std::span<const float> positions = positionsOfCall(info);
  GrowingBox box;
  // A missing or non-numeric element (an empty object, a short or sparse
  // array) would turn every vertex into NaN and answer the empty box, an
  // infinite one would answer a box of infinities and NaN, and buffers that
  // its getters transferred away or shrank the box of nothing.
  if (!matrix.AllFinite() || buffers.LostBuffer(info) ||
      !safeExecute([&] { box = transformedBoundingBox(positions.data(), positions.size() / 3, matrix); })) {
    Napi::Object failure = Napi::Object::New(env);
    failure.Set("success", false);
    failure.Set("error", "GetBoundingBoxAsyncWorker error");
    return failure;
  }
  Napi::Object result = Napi::Object::New(env);
  result.Set("min", pointObject(env, box.min));
  result.Set("max", pointObject(env, box.max));
  result.Set("success", true);
  return result;
}

}  // namespace volcore
