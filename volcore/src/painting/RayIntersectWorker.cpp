#include "painting/RayIntersectWorker.h"

#include <cmath>
#include <optional>

#include "addon/CallArguments.h"
#include "js/NAPIDataTransfer.h"
#include "mesh/Mesh.h"
#include "painting/SynchronousOperation.h"
#include "painting/rayPick.h"

namespace volcore {

namespace {

const SynchronousOperation kRayIntersect{
    {"Geometry3D.RayIntersectWorker", {napi_object, napi_object, napi_boolean, napi_object, napi_object, napi_number}},
    "RayIntersectWorker error"};

// The call's buffers as a view whose indices are not scanned here: the tree
// path checks each face it reads and the brute-force path checks them all
// before it reads any, while a scan of every index on each call would cost a
// tree pick many times its query.
TempJSMesh borrowMesh(Mesh& mesh, Napi::ArrayBuffer positions, Napi::ArrayBuffer indices) {
  TempJSMesh view;
  view.mesh = &mesh;
  view.positions = static_cast<float*>(positions.Data());
  view.floatCount = positions.ByteLength() / sizeof(float);
  view.indices = static_cast<int32_t*>(indices.Data());
  view.intCount = indices.ByteLength() / sizeof(int32_t);
  return view;
}

Eigen::RowVector3f readPoint(Napi::Env env, const Napi::Value& object) {
  const MVec3f point = NAPIDataTransfer::readVector(env, object);
  return {point.x, point.y, point.z};
}

void setHitKeys(Napi::Object& result, const PickHit& hit) {
  const Napi::Env env = result.Env();
  result.Set("position", NAPIDataTransfer::writeVector(env, hit.position.x(), hit.position.y(), hit.position.z()));
  result.Set("normal", NAPIDataTransfer::writeVector(env, hit.normal.x(), hit.normal.y(), hit.normal.z()));
  result.Set("backface", hit.backface);
  result.Set("distance", static_cast<double>(hit.distance));
  result.Set("face", hit.face);
}

}  // namespace

Napi::Value RayIntersectWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh, bool frontFace) {
  return kRayIntersect.Run(info, [&](const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    const CallBufferLengths buffers(info);
    static_cast<void>(info[2].As<Napi::Boolean>().Value());
    // The points first: their getters run before any buffer pointer is taken.
    const Eigen::RowVector3f origin = readPoint(env, info[3]);
    const Eigen::RowVector3f direction = readPoint(env, info[4]);
    // Any number of the limit is meaningful but NaN: 0 or less (-infinity
    // included) and +infinity set none.
    const float maxDistance = info[5].As<Napi::Number>().FloatValue();
    const PickRay ray(origin, direction, maxDistance, frontFace);
    if (buffers.LostBuffer(info)) return kRayIntersect.Failure(env);
    // Such a ray meets nothing: the call answered that nothing was hit.
    if (!origin.allFinite()) return kRayIntersect.Failure(env, NotFiniteCoordinateMessage("origin"));
    if (!direction.allFinite()) return kRayIntersect.Failure(env, NotFiniteCoordinateMessage("direction"));
    if (std::isnan(maxDistance)) return kRayIntersect.Failure(env, "the maximum distance is not a number");
    TempJSMesh view = borrowMesh(mesh, info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>());
    std::optional<PickHit> hit;
    return kRayIntersect.Answer(
        env, [&] { hit = pickAlongRay(view, ray); },
        [&](Napi::Object& result) {
          result.Set("intersected", hit.has_value());
          if (hit) setHitKeys(result, *hit);
        },
        SynchronousOperation::SuccessKey::Last);
  });
}

}  // namespace volcore
