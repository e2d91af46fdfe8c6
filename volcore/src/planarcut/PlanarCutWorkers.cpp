#include "planarcut/PlanarCutWorkers.h"

#include <climits>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "T3D/MMesh.h"
#include "frame/except.h"
#include "frame/log.h"
#include "js/CreateTempJSMeshFromNAPIObjects.h"
#include "js/GeometryValue.h"
#include "js/NAPIDataTransfer.h"
#include "mesh/Mesh.h"
#include "mesh/SharedJSMesh.h"
#include "parallel/ScratchArray.h"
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

// Far more caps than a cut shows (each is a section outline the user picks);
// a longer selection is refused before any entry is read.
constexpr uint32_t kMaxCapsSelection = uint32_t{1} << 20;

// The checker's message for a selection longer than any cut has caps, else
// "" (also when the call lacks the signature, which QueueOperation answers).
std::string tooManyCapsSelected(const Napi::CallbackInfo& info) {
  if (!PlanarCutSetCapsSelectionWorker::kSignature.Check(info).empty()) return "";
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

void CopyCutMesh(const MMesh& mesh, SharedJSMesh& out, bool reverseWinding) {
  if (mesh.vertices.size() > INT32_MAX || mesh.triangles.size() > INT32_MAX) {
    throw std::length_error("too many rows for a mesh record");
  }
  // Rows of three floats and of three int32, as MVec3f and MIndexedTriangle
  // lay them out; the new rows are advised to be backed by huge pages before
  // they are first written.
  out.V.resize(static_cast<Eigen::Index>(mesh.vertices.size()), 3);
  out.F.resize(static_cast<Eigen::Index>(mesh.triangles.size()), 3);
  adviseHugePages(out.V.data(), mesh.vertices.size() * sizeof(MVec3f));
  adviseHugePages(out.F.data(), mesh.triangles.size() * sizeof(MIndexedTriangle));
  if (!mesh.vertices.empty()) std::memcpy(out.V.data(), mesh.vertices.data(), mesh.vertices.size() * sizeof(MVec3f));
  if (!mesh.triangles.empty()) {
    std::memcpy(out.F.data(), mesh.triangles.data(), mesh.triangles.size() * sizeof(MIndexedTriangle));
  }
  if (reverseWinding) out.F.col(0).swap(out.F.col(1));
}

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
  const MOrthoMat4f matrix = NAPIDataTransfer::readPlacement(info[2].As<Napi::Object>());
  const bool withSecondMesh = info[3].As<Napi::Boolean>().Value();
  std::unique_ptr<TempJSMesh> view = planarCutMeshCopy(mesh, info[0], info[1]);
  // The second mesh takes no part in the cut: it is only read.
  if (withSecondMesh) {
    CreateTempJSMeshFromNAPIObjects(MeshOfGeometry(info[4]), info[5].As<Napi::ArrayBuffer>(),
                                    info[6].As<Napi::ArrayBuffer>());
  }
  if (!info[7].IsFunction()) throw Napi::TypeError::New(info.Env(), "A callback was expected as argument 8");
  auto* worker = new PlanarCutInitialisationWorker(info, mesh, std::move(view), matrix);
  worker->Retain(info.This());
  return QueueWorker(info.Env(), worker);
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
  if (const std::string message = tooManyCapsSelected(info); !message.empty()) {
    return Napi::String::New(info.Env(), message);
  }
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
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
