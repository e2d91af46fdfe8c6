#include "planarcut/PlanarCutWorkers.h"

#include <cmath>
#include <mutex>
#include <string>

#include "frame/except.h"
#include "frame/log.h"
#include "js/CreateTempJSMeshFromNAPIObjects.h"
#include "js/GeometryValue.h"
#include "js/NAPIDataTransfer.h"
#include "mesh/Mesh.h"
#include "planarcut/PlanarCutAlgo.h"

namespace volcore {

namespace {

// The Geometry's cut, made by its first cut call; on the JS thread.
std::shared_ptr<PlanarCutAlgo> planarCutOf(Mesh& mesh) {
  if (!mesh.planarCut) mesh.planarCut = std::make_shared<PlanarCutAlgo>();
  return mesh.planarCut;
}

// A view of the mesh in two ArrayBuffer arguments, over copies of its own.
std::unique_ptr<TempJSMesh> planarCutMeshCopy(Mesh& mesh, const Napi::Value& positions, const Napi::Value& indices) {
  std::unique_ptr<TempJSMesh> view =
      CreateTempJSMeshFromNAPIObjects(mesh, positions.As<Napi::ArrayBuffer>(), indices.As<Napi::ArrayBuffer>());
  view->OwnCopies();
  return view;
}

// The second mesh of an initialisation takes no part in the cut and is not
// read, but a call that names one must give a Geometry and two ArrayBuffers:
// anything else throws, the Node-API error for a value that is no buffer.
void requireSecondMesh(const Napi::CallbackInfo& info) {
  MeshOfGeometry(info[4]);
  for (const size_t buffer : {5, 6}) {
    NAPI_THROW_IF_FAILED_VOID(info.Env(), napi_get_arraybuffer_info(info.Env(), info[buffer], nullptr, nullptr));
  }
}

// Arguments 4 to 6 hold the second mesh, read only when argument 3 asks for
// it; callers without one pass anything there (null, 0). A number that is not
// finite is no placeholder, though: such a call is refused (it was answered
// with success).
void refuseNonFiniteSecondMesh(const Napi::CallbackInfo& info) {
  static constexpr const char* kNames[] = {"second Geometry", "second mesh's positions", "second mesh's indices"};
  for (size_t k = 0; k < 3; ++k) {
    const Napi::Value value = info[4 + k];
    if (value.IsNumber() && !std::isfinite(value.As<Napi::Number>().DoubleValue())) {
      throw Napi::TypeError::New(info.Env(), std::string("the ") + kNames[k] + " (argument " + std::to_string(5 + k) +
                                                 ") is a number that is not finite");
    }
  }
}

// Far more caps than a cut shows (each is a section outline the user picks);
// a longer selection is refused before any entry is read.
constexpr uint32_t kMaxCapsSelection = uint32_t{1} << 20;

// The checker's message for a selection longer than any cut has caps, else
// "": checked once the call has the signature.
std::string tooManyCapsSelected(const Napi::CallbackInfo& info) {
  const uint32_t count = info[0].As<Napi::Array>().Length();
  if (count <= kMaxCapsSelection) return "";
  return std::string(PlanarCutSetCapsSelectionWorker::kSignature.checkName) + " : Expected at most " +
         std::to_string(kMaxCapsSelection) + " caps, but got " + std::to_string(count);
}

// One byte per entry of the length read once, each checked as it is read: a
// hole or a value that is not a boolean throws the Node-API error at once.
std::vector<uint8_t> readCapsSelection(const Napi::Array& array) {
  const uint32_t count = array.Length();
  std::vector<uint8_t> selection;
  for (uint32_t i = 0; i < count; ++i) selection.push_back(array.Get(i).As<Napi::Boolean>().Value() ? 1 : 0);
  return selection;
}

}  // namespace

PlanarCutWorker::PlanarCutWorker(const Napi::CallbackInfo& info, size_t callbackIndex, const char* jobName, Mesh& mesh,
                                 const char* openingStep, const char* closingStep)
    : AbstractAsyncProgress(info[callbackIndex].As<Napi::Function>(), info[callbackIndex + 1], jobName,
                            Napi::Object::New(info.Env())),
      mesh_(mesh),
      cut_(planarCutOf(mesh)),
      openingStep_(openingStep),
      closingStep_(closingStep) {}

void PlanarCutWorker::ExecuteWorker(const ExecutionProgress& /*progress*/) {
  std::lock_guard lock(cut_->callMutex);
  Console::stepIn(openingStep_);
  Run(*cut_);
  Console::stepOut(closingStep_);
}

void PlanarCutWorker::UpdateCut(PlanarCutAlgo& cut) const {
  std::lock_guard lock(mesh_.topologyMutex);
  cut.sliceMesh.Update(cut.slicePlane);
}

// Initialisation.

Napi::Value PlanarCutInitialisationWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueUnchecked(info, [&](const Napi::CallbackInfo& info) {
    const MOrthoMat4f matrix = NAPIDataTransfer::readPlacement(info[2].As<Napi::Object>());
    const bool withSecondMesh = info[3].As<Napi::Boolean>().Value();
    refuseNonFiniteSecondMesh(info);
    std::unique_ptr<TempJSMesh> view = planarCutMeshCopy(mesh, info[0], info[1]);
    if (withSecondMesh) requireSecondMesh(info);
    if (!info[7].IsFunction()) throw Napi::TypeError::New(info.Env(), "A callback was expected as argument 8");
    return new PlanarCutInitialisationWorker(info, mesh, std::move(view), matrix);
  });
}

PlanarCutInitialisationWorker::PlanarCutInitialisationWorker(const Napi::CallbackInfo& info, Mesh& mesh,
                                                             std::unique_ptr<TempJSMesh> view,
                                                             const MOrthoMat4f& matrix)
    : PlanarCutWorker(info, 7, "PlanarCutInitialisationWorker", mesh, "Planar Cut Initialisation",
                      "Planar Cut Initialisation"),
      view_(std::move(view)),
      matrix_(matrix) {}

void PlanarCutInitialisationWorker::Run(PlanarCutAlgo& cut) { cut.Initialize(std::move(view_), matrix_); }

// Set plane.

Napi::Value PlanarCutSetPlaneWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    return new PlanarCutSetPlaneWorker(info, mesh, planarCutMeshCopy(mesh, info[0], info[1]));
  });
}

PlanarCutSetPlaneWorker::PlanarCutSetPlaneWorker(const Napi::CallbackInfo& info, Mesh& mesh,
                                                 std::unique_ptr<TempJSMesh> plane)
    : PlanarCutWorker(info, 2, "PlanarCutSetPlaneWorker", mesh, "Planar Cut Set Plane", "Planar Cut Set Plane"),
      plane_(std::move(plane)) {}

void PlanarCutSetPlaneWorker::Run(PlanarCutAlgo& cut) {
  cut.slicePlane.BuildFromMesh(*plane_);
  cut.sliceMesh.InvalidateSlicing();
  cut.slicePlugs.InvalidateSlicing();
}

// Update mesh caps.

Napi::Value PlanarCutUpdateMeshCapsWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature,
                        [&](const Napi::CallbackInfo& info) { return new PlanarCutUpdateMeshCapsWorker(info, mesh); });
}

PlanarCutUpdateMeshCapsWorker::PlanarCutUpdateMeshCapsWorker(const Napi::CallbackInfo& info, Mesh& mesh)
    : PlanarCutWorker(info, 0, "PlanarCutUpdateMeshCapsWorker", mesh, "Planar Cut Update Mesh Caps",
                      "Planar Cut Update Mesh Caps") {}

void PlanarCutUpdateMeshCapsWorker::Run(PlanarCutAlgo& cut) {
  UpdateCut(cut);
  capsCount_ = cut.sliceMesh.GetCapsCount();
  Console::log("count", capsCount_);
}

void PlanarCutUpdateMeshCapsWorker::OnOK() {
  Napi::HandleScope scope(Env());
  Napi::Object result = NewResult(true);
  result.Set("count", capsCount_);
  Deliver(result);
}

void PlanarCutUpdateMeshCapsWorker::OnError(const Napi::Error& error) {
  Napi::HandleScope scope(Env());
  Napi::Object result = ErrorResult(JobName() + " error : ", error);
  result.Set("count", -1);
  Deliver(result);
}

// Set caps selection.

Napi::Value PlanarCutSetCapsSelectionWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature, tooManyCapsSelected, [&](const Napi::CallbackInfo& info) {
    return new PlanarCutSetCapsSelectionWorker(info, mesh, readCapsSelection(info[0].As<Napi::Array>()));
  });
}

PlanarCutSetCapsSelectionWorker::PlanarCutSetCapsSelectionWorker(const Napi::CallbackInfo& info, Mesh& mesh,
                                                                 std::vector<uint8_t> selection)
    : PlanarCutWorker(info, 1, "PlanarCutSetCapsSelectionWorker", mesh, "Planar Set Caps Selection",
                      "Planar Cut Set Caps Selection"),
      selection_(std::move(selection)) {}

void PlanarCutSetCapsSelectionWorker::Run(PlanarCutAlgo& cut) {
  if (!cut.sliceMesh.SetCapsSelection(selection_)) {
    throw OperationError("the selection has " + std::to_string(selection_.size()) + " entries for " +
                         std::to_string(cut.sliceMesh.GetCapsCount()) + " caps");
  }
  cut.slicePlugs.InvalidateUnderlyingCaps(false);
  UpdateCut(cut);
  cut.slicePlugs.Update(cut.slicePlane, cut.sliceMesh);
  validity_ = cut.sliceMesh.GetCapsValidity();
}

void PlanarCutSetCapsSelectionWorker::OnOK() {
  Napi::HandleScope scope(Env());
  Napi::Object result = NewResult(true);
  result.Set("validity", Napi::Buffer<uint8_t>::Copy(Env(), validity_.data(), validity_.size()));
  Deliver(result);
}

// Clear.

Napi::Value PlanarCutClearWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature,
                        [&](const Napi::CallbackInfo& info) { return new PlanarCutClearWorker(info, mesh); });
}

PlanarCutClearWorker::PlanarCutClearWorker(const Napi::CallbackInfo& info, Mesh& mesh)
    : PlanarCutWorker(info, 0, "PlanarCutClearWorker", mesh, "Planar Cut Clear", "Planar Cut Clear") {}

void PlanarCutClearWorker::Run(PlanarCutAlgo& cut) { cut.Clear(); }

}  // namespace volcore
