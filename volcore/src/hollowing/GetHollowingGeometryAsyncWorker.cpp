#include "hollowing/GetHollowingGeometryAsyncWorker.h"

#include <climits>
#include <functional>
#include <optional>

#include "addon/CallArguments.h"
#include "hollowing/HollowBlockerFromJS.h"
#include "js/CreateTempJSMeshFromNAPIObjects.h"
#include "js/JSMeshExport.h"

namespace volcore {

namespace {

// The blockers of the call, in argument order: element i of the positions
// array paired with element i of the indices array (absent in the
// ten-argument form, where only an empty positions array is readable), each
// copied as soon as it is read. `detached` tells whether one of their buffers
// was detached when it was read.
std::vector<std::unique_ptr<HollowBlocker>> readHollowBlockers(const Napi::CallbackInfo& info, Mesh& mesh,
                                                               const Eigen::Vector3f& scale, bool& detached) {
  const Napi::Array positions = info[6].As<Napi::Array>();
  const uint32_t count = positions.Length();
  std::vector<std::unique_ptr<HollowBlocker>> blockers;
  if (count == 0) return blockers;
  if (info.Length() == 10) {
    throw Napi::TypeError::New(info.Env(), "blockers need their index buffers (the eleven-argument form)");
  }
  const Napi::Array indices = info[7].As<Napi::Array>();
  for (uint32_t i = 0; i < count; ++i) {
    const Napi::Value blockerPositions = positions.Get(i);
    const Napi::Value blockerIndices = indices.Get(i);
    detached = detached || IsDetachedBuffer(blockerPositions) || IsDetachedBuffer(blockerIndices);
    blockers.push_back(CreateHollowBlockerFromNAPIObjects(mesh, blockerPositions.As<Napi::ArrayBuffer>(),
                                                          blockerIndices.As<Napi::ArrayBuffer>(), scale));
  }
  return blockers;
}

}  // namespace

Napi::Value GetHollowingGeometryAsyncWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  const size_t count = info.Length();
  if (count != 10 && count != 11) return Napi::String::New(info.Env(), "need 10 or 11 attributes");
  const OperationSignature& signature = count == 11 ? kSignatureWithBlockerIndices : kSignatureWithoutBlockerIndices;
  return QueueOperation(info, signature, [&](const Napi::CallbackInfo& info) {
    const size_t flipAt = info.Length() - 3;
    // The scale and the blocker lists first, each blocker copied as soon as
    // it is read: their getters and proxies run before the model's buffer
    // pointers are taken, and those are copied at once.
    const Napi::Object scale = info[5].As<Napi::Object>();
    const auto component = [&](const char* key) { return scale.Get(key).As<Napi::Number>().FloatValue(); };
    const std::optional<float> thickness = FiniteFloat(info[2]), smooth = FiniteFloat(info[3]);
    const std::optional<double> resolution = WholeNumberIn(info[4], INT32_MIN, INT32_MAX);
    HollowingSettings settings{
        thickness.value_or(0), smooth.value_or(0), resolution ? static_cast<int32_t>(*resolution) : 0,
        Eigen::Vector3f(component("x"), component("y"), component("z")), info[flipAt].As<Napi::Boolean>().Value()};
    bool blockerDetached = false;
    std::vector<std::unique_ptr<HollowBlocker>> blockers =
        readHollowBlockers(info, mesh, settings.scale, blockerDetached);
    std::unique_ptr<TempJSMesh> view =
        CreateTempJSMeshFromNAPIObjects(mesh, info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>());
    view->OwnCopies();
    auto* worker = new GetHollowingGeometryAsyncWorker(info[flipAt + 1].As<Napi::Function>(), info[flipAt + 2],
                                                       std::move(view), settings, std::move(blockers));
    // A thickness that is not finite would give an empty shell reported as a success.
    if (!thickness) {
      worker->RefuseWith(NotFiniteMessage("thickness"));
    } else if (!smooth) {
      worker->RefuseWith(NotFiniteMessage("smoothing strength"));
    } else if (!resolution) {
      worker->RefuseWith("the resolution is not a whole number that fits 32 signed bits");
    }
    if (blockerDetached) worker->RefuseWith(kDetachedBufferMessage);
    return worker;
  });
}

GetHollowingGeometryAsyncWorker::GetHollowingGeometryAsyncWorker(const Napi::Function& callback,
                                                                 const Napi::Value& progress,
                                                                 std::unique_ptr<TempJSMesh> view,
                                                                 const HollowingSettings& settings,
                                                                 std::vector<std::unique_ptr<HollowBlocker>> blockers)
    : AbstractAsyncProgress(callback, progress, "GetHollowingGeometryAsyncWorker", Napi::Object::New(callback.Env())),
      view_(std::move(view)),
      settings_(settings),
      blockers_(std::move(blockers)) {}

void GetHollowingGeometryAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  std::vector<HollowBlocker*> blockers;
  for (const auto& blocker : blockers_) blockers.push_back(blocker.get());
  const std::function<void(int)> reporter = InitProgress(progress, 100);
  outcome_ = hollowMesh(*view_, settings_, blockers, *result_, reporter);
}

void GetHollowingGeometryAsyncWorker::OnOK() {
  const Napi::Env env = Env();
  Napi::HandleScope scope(env);
  Napi::Object result = Napi::Object::New(env);
  Export(result_.get(), result, env);
  result.Set("smoothSuccess", outcome_.smoothSuccess);
  result.Set("hollowingHasGeometry", outcome_.hasGeometry);
  result.Set("success", true);
  Deliver(result);
  result_.reset();
  view_.reset();
}

}  // namespace volcore
