/*
 * Binds a Geometry's four colour entries to their bodies. The prepare and disable entries queue a
 * worker: its ExecuteWorker runs prepareColors or disableColors off the JS thread, and its OnError
 * prefixes the failure with a fixed text. The clear and paint-around-point entries run
 * synchronously through SynchronousOperation. They read every argument, refuse bad ones with a
 * failure object, and only then borrow the buffers and paint. Every entry receives the Geometry's
 * Mesh by reference.
 */
#include "painting/ColorsOperations.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "addon/CallArguments.h"
#include "js/CreateTempJSMeshFromNAPIObjects.h"
#include "js/NAPIDataTransfer.h"
#include "mesh/Mesh.h"
#include "painting/SynchronousOperation.h"
#include "painting/paintAroundPoint.h"

namespace volcore {

namespace {

// Short aliases let each signature read in argument order: prepare's {o, o, b, f, f} is positions,
// indices, flag, callback, progress.
constexpr napi_valuetype o = napi_object, b = napi_boolean, n = napi_number, f = napi_function;

const OperationSignature kPrepareSignature{"Geometry3D.getArray", {o, o, b, f, f}};
const OperationSignature kDisableSignature{"Geometry3D.getArray", {b, f, f}};
const SynchronousOperation kClear{{"Geometry3D.setColors", {o, o, b, o, n, n}}, "SetColors error"};
const SynchronousOperation kSetArroundPoint{{"Geometry3D.setColors", {o, o, b, o, n, o, o, n, n, n, n}},
                                            "SetColors errror "};

// info[0] and info[1] are positions and indices in every signature of this file.
std::unique_ptr<TempJSMesh> borrowedMesh(const Napi::CallbackInfo& info, Mesh& mesh) {
  return CreateTempJSMeshFromNAPIObjects(mesh, info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>());
}

}  // namespace

Napi::Value PrepareColorsAsyncWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kPrepareSignature, [&](const Napi::CallbackInfo& info) {
    // The cache build reads the whole mesh on a pool thread: it works on copies.
    std::unique_ptr<TempJSMesh> view = borrowedMesh(info, mesh);
    view->OwnCopies();
    // info[3] is the callback and info[4] the progress value. The flag at info[2] is type-checked
    // but never read.
    return new PrepareColorsAsyncWorker(info[3].As<Napi::Function>(), info[4], std::move(view));
  });
}

PrepareColorsAsyncWorker::PrepareColorsAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                                   std::unique_ptr<TempJSMesh> view)
    : AbstractAsyncProgress(callback, progress, "GetArrayAsyncWorker", Napi::Object::New(callback.Env())),
      view_(std::move(view)) {}

// The progress argument is unused, so this job reports no progress.
void PrepareColorsAsyncWorker::ExecuteWorker(const ExecutionProgress& /*progress*/) { prepareColors(*view_); }

void PrepareColorsAsyncWorker::OnError(const Napi::Error& error) {
  Napi::HandleScope scope(Env());
  // The scope holds the JS objects that ErrorResult creates for the answer.
  Deliver(ErrorResult("PrepareColorsAsyncWorker error : ", error));
}

Napi::Value ColorsDisableAsyncWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kDisableSignature, [&](const Napi::CallbackInfo& info) {
    // The worker keeps a reference to the Mesh, not a copy, so disableColors changes the
    // Geometry's own Mesh.
    return new ColorsDisableAsyncWorker(info[1].As<Napi::Function>(), info[2], mesh);
  });
}

ColorsDisableAsyncWorker::ColorsDisableAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                                   Mesh& mesh)
    : AbstractAsyncProgress(callback, progress, "GetArrayAsyncWorker", Napi::Object::New(callback.Env())),
      mesh_(mesh) {}

void ColorsDisableAsyncWorker::ExecuteWorker(const ExecutionProgress& /*progress*/) { disableColors(mesh_); }

void ColorsDisableAsyncWorker::OnError(const Napi::Error& error) {
  Napi::HandleScope scope(Env());
  Deliver(ErrorResult("DisableColorsAsyncWorker error : ", error));
}

Napi::Value Colors_Clear::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return kClear.Run(info, [&](const Napi::CallbackInfo& info) {
    // Taken before any argument is read, so that LostBuffer, checked after the reads, can report a
    // buffer that was detached during them.
    const CallBufferLengths buffers(info);
    const std::optional<ColorPaint> paint = ReadColorPaint(info[4], info[5]);
    // A bad mask or a lost buffer answers {success: false, error: "SetColors error"}, with no
    // reason given.
    if (!paint || buffers.LostBuffer(info)) return kClear.Failure(info.Env());
    const std::unique_ptr<TempJSMesh> view = borrowedMesh(info, mesh);
    const ColorBuffer colors = ReadColorBuffer(info[3]);
    // clearColors throws on a short buffer before painting anything. Answer turns that throw into
    // the failure object.
    return kClear.Answer(info.Env(), [&] { clearColors(*view, colors, *paint); });
  });
}

Napi::Value Colors_SetArroundPoint::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return kSetArroundPoint.Run(info, [&](const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    const CallBufferLengths buffers(info);
    // The matrix and the point first: their getters and proxies run before
    // any buffer pointer is taken.
    PaintAroundPointRequest request;
    const MMat4f transform = NAPIDataTransfer::readTransform(info[5].As<Napi::Object>());
    // Copies the 16 matrix floats in the order the MMat4f stores them.
    std::copy(transform.m, transform.m + 16, request.transform.data());
    const MVec3f point = NAPIDataTransfer::readVector(env, info[6]);
    request.point = PaintPoint(point.x, point.y, point.z);
    const std::optional<float> radius = FiniteFloat(info[7]);
    // The 0 only fills the request; a radius that is not finite is refused below, before any
    // painting.
    request.radius = radius.value_or(0);
    const std::optional<ColorPaint> paint = ReadColorPaint(info[9], info[10]);
    // The face must be whole and fit int32, so the cast below is exact. Both 3.5 and 2^31 are
    // refused.
    const std::optional<double> face = WholeNumberIn(info[4], INT32_MIN, INT32_MAX);
    const std::optional<double> floodType = WholeNumberIn(info[8], INT32_MIN, INT32_MAX);
    // Type and range problems give the plain failure. The finiteness checks that follow add a
    // reason naming the argument.
    if (!paint || !face || !floodType || buffers.LostBuffer(info)) return kSetArroundPoint.Failure(env);
    // A value that is not finite matches no distance: such a call painted
    // the seed face alone, or nothing, and answered success.
    if (!transform.AllFinite())
      return kSetArroundPoint.Failure(env, "the matrix holds a value that is not a finite number");
    if (!point.IsFinite()) return kSetArroundPoint.Failure(env, NotFiniteCoordinateMessage("point"));
    if (!radius) return kSetArroundPoint.Failure(env, NotFiniteMessage("radius"));
    request.paint = *paint;
    request.face = static_cast<int32_t>(*face);
    request.floodType = static_cast<int32_t>(*floodType);
    const std::unique_ptr<TempJSMesh> view = borrowedMesh(info, mesh);
    request.colors = ReadColorBuffer(info[3]);
    // The normal stays zero unless the work completes. If the work throws, Answer returns the
    // failure and never calls the key-adding lambda.
    PaintPoint normal = PaintPoint::Zero();
    return kSetArroundPoint.Answer(
        env, [&] { normal = paintAroundPoint(*view, request); },
        [&](Napi::Object& result) {
          Napi::Object vector = Napi::Object::New(env);
          // Each component is widened to double, because JS numbers are doubles.
          vector.Set("x", static_cast<double>(normal(0)));
          vector.Set("y", static_cast<double>(normal(1)));
          vector.Set("z", static_cast<double>(normal(2)));
          result.Set("normal", vector);
        });
  });
}

}  // namespace volcore
