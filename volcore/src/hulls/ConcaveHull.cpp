/*
 * Binds the concaveHull call: Init reads the points and the optional concavity and length
 * threshold and queues a ConcaveHull job; on the worker, the convex hull of those points is found
 * and bent in by ConcaveMan::concaveman into result_.
 */
#include "hulls/ConcaveHull.h"

#include "addon/QueueOperation.h"
#include "hulls/ConcaveMan.h"
#include "hulls/Hull2DSolver.h"

namespace volcore {

namespace {

// Argument `index` as a float when the call has it, else `absent`.
float optionalFloat(const Napi::CallbackInfo& info, size_t index, float absent) {
  // An argument at `index` exists only when the call has more than `index` arguments: concavity at
  // index 3 needs at least four.
  return info.Length() > index ? info[index].As<Napi::Number>().FloatValue() : absent;
}

}  // namespace

Napi::Value ConcaveHull::Init(const Napi::CallbackInfo& info) {
  return QueueUnchecked(info, [](const Napi::CallbackInfo& info) {
    std::vector<MVec2f> points = ReadPoints(info, "Method needs at least 3 parameters !");
    const float concavity = optionalFloat(info, 3, 2);
    const float lengthThreshold = optionalFloat(info, 4, 0);
    return new ConcaveHull(info, std::move(points), concavity, lengthThreshold);
  });
}

ConcaveHull::ConcaveHull(const Napi::CallbackInfo& info, std::vector<MVec2f> points, float concavity,
                         float lengthThreshold)
    : HullJob(info, "ConcaveHull", std::move(points)), concavity_(concavity), lengthThreshold_(lengthThreshold) {}

void ConcaveHull::ExecuteWorker(const ExecutionProgress& progress) {
  const ProgressReporter report = InitProgress(progress, 1);
  // concaveman reads the hull as indices into points_, so it must be taken from these same points.
  const std::vector<int32_t> hull = Hull2DSolver<float>(points_).hullIndices();
  result_ = ConcaveMan::concaveman(points_, hull, concavity_, lengthThreshold_);
  report(100);
}

}  // namespace volcore
