/*
 * Queues an orthographic camera fit over the flagged vertices of the JS arrays. Init validates
 * every argument on the JS thread and throws a JS error at the first problem. It then wraps the
 * views in HeldBytes, so their memory lasts for the whole job. The constructor builds a
 * JSMeshWrapper over that held memory, ExecuteWorker runs fitOrthographicCamera on a pool thread,
 * and OnOK or OnError turns the frame or the error into the callback's object.
 */
#include "painting/OrthographicCameraFitToGeometry_Async.h"

#include <utility>

#include "js/NAPIDataTransfer.h"

namespace volcore {

namespace {

// Throws `notAView` unless the value is an array-buffer view (a typed array
// of any element type, a DataView or a Buffer).
void requireView(const Napi::Value& value, const char* notAView) {
  if (!value.IsBuffer()) throw Napi::Error::New(value.Env(), notAView);
}

// A matrix with an element that is not finite, like a normal or offset that
// is not, makes every point of the fit NaN: it answered success with NaN.
FitTransform readFitTransform(const Napi::Value& value) {
  requireView(value, "The points parameter must be a Float32Array !");
  // The matrix is read from the view's elements. A non-finite element is refused here rather than
  // being allowed to produce a frame of NaN.
  const NAPIDataTransfer::Matrix matrix = NAPIDataTransfer::readMatrix(value.Env(), value);
  if (!matrix.allFinite()) throw Napi::Error::New(value.Env(), "The matrix must hold finite numbers !");
  // Returning the Map as a FitTransform copies the elements out of the temporary matrix before it
  // goes away.
  return Eigen::Map<const FitTransform>(matrix.data());
}

// Counts come from byte sizes by integer division. A 24-byte positions view gives 6 floats, and a
// 26-byte view gives 6 as well, because the trailing bytes are ignored.
JSMeshWrapper flaggedMeshOf(const HeldBytes& positions, const HeldBytes& indices, const HeldBytes& flags, Mesh& mesh) {
  // The wrapper's records are not const, but a fit only reads them.
  return JSMeshWrapper(static_cast<float*>(const_cast<void*>(positions.Data())), positions.Size() / sizeof(float),
                       static_cast<int32_t*>(const_cast<void*>(indices.Data())), indices.Size() / sizeof(int32_t),
                       static_cast<uint8_t*>(const_cast<void*>(flags.Data())), flags.Size(), &mesh);
}

}  // namespace

Napi::Value OrthographicCameraFitToGeometry_Async::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    // Checks run in argument order, and the first failure throws: views, then matrices, plane
    // normal, offset and mask.
    requireView(info[0], "The 'positions' parameter must be a Float32Array !");
    requireView(info[1], "The 'indices' parameter must be a Int32Array !");
    requireView(info[2], "The 'vertexData' parameter must be a Uint8Array !");
    CameraFitSettings settings;
    settings.first = readFitTransform(info[3]);
    settings.second = readFitTransform(info[4]);
    // The normal's getters may run JS: the array pointers are taken after.
    settings.planeNormal = NAPIDataTransfer::readVector(info.Env(), info[5]);
    const std::optional<float> planeOffset = FiniteFloat(info[6]);
    // Any whole number that fits 32 bits passes, but only its low byte is kept below. For example,
    // 0x1FF becomes the mask 0xFF.
    const std::optional<uint32_t> mask = Whole32(info[7]);
    if (!settings.planeNormal.IsFinite())
      throw Napi::Error::New(info.Env(), "The 'planeNormal' parameter must have finite coordinates !");
    if (!planeOffset) throw Napi::Error::New(info.Env(), "The 'planeOffset' parameter must be a finite number !");
    settings.planeOffset = *planeOffset;
    if (!mask) throw Napi::Error::New(info.Env(), "The 'mask' parameter must be a whole number that fits 32 bits !");
    settings.mask = static_cast<uint8_t>(*mask);
    // The arrays are taken only after every read that may run JS.
    HeldBytes positions = HeldBytes::OfView(info[0]), indices = HeldBytes::OfView(info[1]),
              flags = HeldBytes::OfView(info[2]);
    // A temporary wrapper checks the flags against the vertex count, so a short flags array throws
    // here instead of reaching the worker.
    if (!flagsCoverVertices(flaggedMeshOf(positions, indices, flags, mesh)))
      throw Napi::Error::New(info.Env(), "The 'vertexData' parameter must hold a byte for every vertex !");
    // info[8] is the callback and info[9] the progress value.
    return new OrthographicCameraFitToGeometry_Async(info[8].As<Napi::Function>(), info[9], std::move(positions),
                                                     std::move(indices), std::move(flags), mesh, settings);
  });
}

OrthographicCameraFitToGeometry_Async::OrthographicCameraFitToGeometry_Async(const Napi::Function& callback,
                                                                             const Napi::Value& progress,
                                                                             HeldBytes positions, HeldBytes indices,
                                                                             HeldBytes flags, Mesh& mesh,
                                                                             const CameraFitSettings& settings)
    : AbstractAsyncProgress(callback, progress, "OrthographicCameraFitToGeometry", Napi::Object::New(callback.Env())),
      positions_(std::move(positions)),
      indices_(std::move(indices)),
      flags_(std::move(flags)),
      mesh_(flaggedMeshOf(positions_, indices_, flags_, mesh)),
      settings_(settings) {}

void OrthographicCameraFitToGeometry_Async::ExecuteWorker(const ExecutionProgress& progress) {
  frame_ = fitOrthographicCamera(mesh_, settings_);
  // The fit has a single step, and it is reported as complete only after the frame is computed.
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
  // success is set after the three vectors, so it is the last key of the result.
  result.Set("success", true);
  Deliver(result);
}

void OrthographicCameraFitToGeometry_Async::OnError(const Napi::Error& error) {
  Napi::HandleScope scope(Env());
  // The scope holds the error object that ErrorResult creates.
  Deliver(ErrorResult("OrthographicCameraFitToGeometry error : ", error));
}

}  // namespace volcore
