#include "painting/OrthographicCameraFitToGeometry_Async.h"

#include "js/NAPIDataTransfer.h"

namespace volcore {

namespace {

struct ViewBytes {
  void* data = nullptr;
  size_t byteLength = 0;
};

// Throws `notAView` unless the value is an array-buffer view (a typed array
// of any element type, a DataView or a Buffer).
void requireView(const Napi::Value& value, const char* notAView) {
  if (!value.IsBuffer()) throw Napi::Error::New(value.Env(), notAView);
}

// The bytes a view sees, from its byte offset.
ViewBytes bytesOfView(const Napi::Value& value) {
  ViewBytes bytes;
  NAPI_THROW_IF_FAILED(value.Env(), napi_get_buffer_info(value.Env(), value, &bytes.data, &bytes.byteLength), {});
  return bytes;
}

FitTransform readFitTransform(const Napi::Value& value) {
  requireView(value, "The points parameter must be a Float32Array !");
  const NAPIDataTransfer::Matrix matrix = NAPIDataTransfer::readMatrix(value.Env(), value);
  return Eigen::Map<const FitTransform>(matrix.data());
}

JSMeshWrapper readFlaggedMesh(const Napi::CallbackInfo& info, Mesh& mesh) {
  const ViewBytes positions = bytesOfView(info[0]), indices = bytesOfView(info[1]), flags = bytesOfView(info[2]);
  const JSMeshWrapper view(static_cast<float*>(positions.data), positions.byteLength / sizeof(float),
                           static_cast<int32_t*>(indices.data), indices.byteLength / sizeof(int32_t),
                           static_cast<uint8_t*>(flags.data), flags.byteLength, &mesh);
  if (!flagsCoverVertices(view))
    throw Napi::Error::New(info.Env(), "The 'vertexData' parameter must hold a byte for every vertex !");
  return view;
}

}  // namespace

Napi::Value OrthographicCameraFitToGeometry_Async::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  if (const std::string message = kSignature.Check(info); !message.empty()) throw Napi::Error::New(info.Env(), message);
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    requireView(info[0], "The 'positions' parameter must be a Float32Array !");
    requireView(info[1], "The 'indices' parameter must be a Int32Array !");
    requireView(info[2], "The 'vertexData' parameter must be a Uint8Array !");
    CameraFitSettings settings;
    settings.first = readFitTransform(info[3]);
    settings.second = readFitTransform(info[4]);
    // The normal's getters may run JS: the array pointers are taken after.
    settings.planeNormal = NAPIDataTransfer::readVector(info.Env(), info[5]);
    settings.planeOffset = info[6].As<Napi::Number>().FloatValue();
    settings.mask = static_cast<uint8_t>(info[7].As<Napi::Number>().Int64Value());
    return new OrthographicCameraFitToGeometry_Async(info[8].As<Napi::Function>(), info[9], readFlaggedMesh(info, mesh),
                                                     settings);
  });
}

OrthographicCameraFitToGeometry_Async::OrthographicCameraFitToGeometry_Async(const Napi::Function& callback,
                                                                             const Napi::Value& progress,
                                                                             const JSMeshWrapper& mesh,
                                                                             const CameraFitSettings& settings)
    : AbstractAsyncProgress(callback, progress, "OrthographicCameraFitToGeometry", Napi::Object::New(callback.Env())),
      mesh_(mesh),
      settings_(settings) {}

void OrthographicCameraFitToGeometry_Async::ExecuteWorker(const ExecutionProgress& progress) {
  frame_ = fitOrthographicCamera(mesh_, settings_);
  InitProgress(progress, 1)(100);
}

void OrthographicCameraFitToGeometry_Async::OnOK() {
  const Napi::Env env = Env();
  Napi::HandleScope scope(env);
  const auto vector = [&](const MVec3f& v) { return NAPIDataTransfer::writeVector(env, v.x, v.y, v.z); };
  Napi::Object result = Napi::Object::New(env);
  result.Set("position", vector(frame_.position));
  result.Set("minima", vector(frame_.minima));
  result.Set("maxima", vector(frame_.maxima));
  result.Set("success", true);
  Deliver(result);
}

void OrthographicCameraFitToGeometry_Async::OnError(const Napi::Error& error) {
  Napi::HandleScope scope(Env());
  Deliver(ErrorResult("OrthographicCameraFitToGeometry error : ", error));
}

}  // namespace volcore
