#include "supports/SupportFromPlanarCutAsyncWorker.h"

#include <string>

#include "addon/CallArguments.h"
#include "js/NAPIDataTransfer.h"

namespace volcore {

namespace {

// One inner array per path, holding its points as {x, y, z} objects.
Napi::Array pathPointArrays(const Napi::Env& env, const Tarvo3D::LibrariesLEGACY::Math::Paths& paths) {
  Napi::Array outer = Napi::Array::New(env, paths.size());
  for (uint32_t i = 0; i < paths.size(); ++i) {
    Napi::Array inner = Napi::Array::New(env, paths[i].size());
    for (uint32_t k = 0; k < paths[i].size(); ++k) {
      const MVec3f& p = paths[i][k];
      Napi::Object point = Napi::Object::New(env);
      point.Set("x", p.x);
      point.Set("y", p.y);
      point.Set("z", p.z);
      inner.Set(k, point);
    }
    outer.Set(i, inner);
  }
  return outer;
}

// The call's two buffers, copied for the job. Their indices are not scanned
// (the view's in-range flag is not computed, and the cut does not read it):
// the cut reads only the faces the query tree leads it to, checking each one
// before reading it, and the tree must have been built from these very
// buffers; a scan of every index would cost the call more than the cut.
std::unique_ptr<TempJSMesh> copiedMesh(Mesh& mesh, Napi::ArrayBuffer positions, Napi::ArrayBuffer indices) {
  auto view = std::make_unique<TempJSMesh>();
  view->mesh = &mesh;
  view->positions = static_cast<float*>(positions.Data());
  view->floatCount = positions.ByteLength() / sizeof(float);
  view->indices = static_cast<int32_t*>(indices.Data());
  view->intCount = indices.ByteLength() / sizeof(int32_t);
  view->OwnCopies();
  return view;
}

// Why the request read from a call is refused, or "" when it is not: the
// step must be a finite number above 0 (a step of +infinity, or of a
// float beyond the range, held no support and answered success), and every
// point and vector finite.
std::string planeCutSupportRefusal(const PlaneCutSupportRequest& request, const MVec3f& planeNormal,
                                   bool wholePathAreaType) {
  if (!request.planePoint.IsFinite()) return NotFiniteCoordinateMessage("plane point");
  if (!planeNormal.IsFinite()) return NotFiniteCoordinateMessage("plane normal");
  if (!request.scale.IsFinite()) return NotFiniteCoordinateMessage("scale");
  if (!wholePathAreaType) return "the path area type is not a whole number that fits 32 signed bits";
  if (!(request.step > 0)) return "the step must be a finite number above 0";
  if (!request.cutPoint.IsFinite()) return NotFiniteCoordinateMessage("cut point");
  return "";
}

}  // namespace

Napi::Value SupportFromPlanarCutAsyncWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    // Plain values first: reading them may run JS getters, which could
    // detach a buffer whose pointer was already taken.
    PlaneCutSupportRequest request;
    request.planePoint = NAPIDataTransfer::readVector(env, info[2]);
    const MVec3f planeNormal = NAPIDataTransfer::readVector(env, info[3]);
    request.planeNormal = UnitOrZero(planeNormal);
    request.scale = NAPIDataTransfer::readVector(env, info[4]);
    const std::optional<int32_t> pathAreaType = WholeInt32(info[5]);
    request.pathAreaType = pathAreaType.value_or(0);
    // A step that is not finite reads as 0, refused with the others.
    request.step = FiniteFloat(info[6]).value_or(0);
    request.cutPoint = NAPIDataTransfer::readVector(env, info[7]);
    auto* worker = new SupportFromPlanarCutAsyncWorker(
        info[8].As<Napi::Function>(), info[9],
        copiedMesh(mesh, info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>()), request);
    if (const std::string refusal = planeCutSupportRefusal(request, planeNormal, pathAreaType.has_value());
        !refusal.empty()) {
      worker->RefuseWith(refusal);
    }
    return worker;
  });
}

SupportFromPlanarCutAsyncWorker::SupportFromPlanarCutAsyncWorker(const Napi::Function& callback,
                                                                 const Napi::Value& progress,
                                                                 std::unique_ptr<TempJSMesh> view,
                                                                 const PlaneCutSupportRequest& request)
    : AbstractAsyncProgress(callback, progress, "SupportFromPlanarCutAsyncWorker", Napi::Object::New(callback.Env())),
      view_(std::move(view)),
      request_(request) {}

void SupportFromPlanarCutAsyncWorker::ExecuteWorker(const ExecutionProgress&) {
  supports_ = SupportsAlongPlaneCut(*view_, request_);
}

void SupportFromPlanarCutAsyncWorker::OnOK() {
  const Napi::Env env = Env();
  Napi::HandleScope scope(env);
  Napi::Object result = Napi::Object::New(env);
  result.Set("supportPoints", pathPointArrays(env, supports_.points));
  result.Set("supportNormals", pathPointArrays(env, supports_.normals));
  result.Set("success", true);
  Deliver(result);
}

}  // namespace volcore
