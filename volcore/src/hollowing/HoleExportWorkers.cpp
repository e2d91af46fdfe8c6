#include "hollowing/HoleExportWorkers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "addon/CallArguments.h"
#include "frame/except.h"
#include "frame/log.h"
#include "hollowing/HolesAlgo.h"
#include "hollowing/sealedCavities.h"
#include "hollowing/uniteOverlappingBodies.h"
#include "js/CreateTempJSMeshFromNAPIObjects.h"
#include "js/GeometryValue.h"
#include "js/JSMeshExport.h"
#include "js/NAPIDataTransfer.h"
#include "mesh/Bounding.h"
#include "mesh/CopyMeshRows.h"
#include "mesh/Mesh.h"
#include "mesh/QueryTree.h"
#include "mesh/mendBodies.h"
#include "slicing/BodyRoles.h"

namespace volcore {

namespace {

// The Geometry's cutter and what the hole calls keep beside it, made by its
// first hole call; on the JS thread.
std::shared_ptr<HolesAlgo> holesOf(Mesh& mesh) {
  if (!mesh.holes) mesh.holes = std::make_shared<HolesAlgo>();
  return mesh.holes;
}

std::shared_ptr<HoleExportSession> holeExportSessionOf(Mesh& mesh) {
  if (!mesh.holeExport) mesh.holeExport = std::make_shared<HoleExportSession>();
  return mesh.holeExport;
}

// A view of the mesh in two ArrayBuffer arguments, over copies of its own:
// every hole reads the loaded meshes long after the call returned.
std::unique_ptr<TempJSMesh> holeExportView(Mesh& mesh, const Napi::Value& positions, const Napi::Value& indices) {
  std::unique_ptr<TempJSMesh> view =
      CreateTempJSMeshFromNAPIObjects(mesh, positions.As<Napi::ArrayBuffer>(), indices.As<Napi::ArrayBuffer>());
  view->OwnCopies();
  return view;
}

MVec3f holeExportVector(const Napi::Value& value) {
  const Napi::Object object = value.As<Napi::Object>();
  const auto component = [&](const char* key) { return object.Get(key).As<Napi::Number>().FloatValue(); };
  return {component("x"), component("y"), component("z")};
}

MVec3f holeExportUnit(const MVec3f& v) { return v * (1.0f / v.Length()); }

// The hole of a holeExportDoHole call as JS gave it (narrowed to float).
struct HoleExportRequest {
  MVec3f position;
  MVec3f axis;
  MVec3f size;
  MVec3f up;

  explicit HoleExportRequest(const Napi::CallbackInfo& info)
      : position(holeExportVector(info[0])),
        axis(holeExportVector(info[1])),
        size(holeExportVector(info[2])),
        up(holeExportVector(info[3])) {}

  // The hole frame: the section axes axis x up and up scaled by the two
  // radii, the axis scaled by the length, the position.
  MOrthoMat4f Frame() const {
    const MVec3f columns[4] = {holeExportUnit(axis.Cross(up)) * size.x, holeExportUnit(up) * size.y,
                               holeExportUnit(axis) * size.z, position};
    MOrthoMat4f frame = MMat4fBase::s_identity;
    for (int column = 0; column < 4; ++column) {
      for (int row = 0; row < 3; ++row) frame[4 * column + row] = columns[column][row];
    }
    return frame;
  }

  // Why these values describe no hole, or "" when they do. A direction that
  // cannot be normalised (zero, not finite, or so long that its length
  // overflows) would give a frame of NaN, and a negative radius or length
  // would be taken as its size turned the other way round.
  std::string Refusal() const {
    if (!position.IsFinite()) return "holePosition holds a value that is not a finite number";
    if (!holeExportUnit(axis).IsFinite()) {
      return "holeAxis is not a direction: a value that is not a finite number, or a length of 0";
    }
    if (!holeExportUnit(up).IsFinite()) {
      return "holeUp is not a direction: a value that is not a finite number, or a length of 0";
    }
    if (!holeExportUnit(axis.Cross(up)).IsFinite()) return "holeUp runs along holeAxis";
    if (!(size.x >= 0 && size.y >= 0 && std::isfinite(size.x) && std::isfinite(size.y))) {
      return "holeSize.x and holeSize.y, the radii, must be finite numbers of 0 or more";
    }
    if (!(size.z > 0 && std::isfinite(size.z))) {
      return "holeSize.z, the length along the axis, must be a finite number above 0";
    }
    return {};
  }
};

// The most sides of a round hole: its outline holds at most as many vertices.
constexpr int32_t kHoleExportMostSegments = HolesAlgo::HolesOptions{}.maxOutlineVertices;

FaceSoup faceSoupOf(const TempJSMesh& view) {
  return {view.positions, view.VertexCount(), view.indices, view.TriangleCount()};
}

// Points the inputs' model at a copy of the mesh in the buffers (a united or
// mended model), with a query tree of its own.
void holeExportLoadOwnMesh(HoleExportInputs& inputs, float* positions, size_t floatCount, int32_t* indices,
                           size_t intCount) {
  auto view = std::make_unique<TempJSMesh>();
  view->positions = positions;
  view->floatCount = floatCount;
  view->indices = indices;
  view->intCount = intCount;
  view->OwnCopies();
  inputs.united = std::make_shared<Mesh>();
  view->mesh = inputs.united.get();
  RebuildQueryTree(*inputs.united,
                   kernels::MapVertices(view->positions, static_cast<Eigen::Index>(view->VertexCount())),
                   kernels::MapFaces(view->indices, static_cast<Eigen::Index>(view->TriangleCount())), {});
  inputs.model = std::move(view);
}

// Fails a hole unless the cutter holds a loaded mesh.
void holeExportRequireReady(const HolesAlgo& holes) {
  if (holes.state == HolesAlgo::State::Empty) {
    throw OperationError("no mesh is loaded: holeExportInitialisation comes first");
  }
  if (holes.state == HolesAlgo::State::Finalized) {
    throw OperationError("the mesh is finalized: holeExportInitialisation comes first");
  }
}

// Whether a body of the model is open or has an edge of other than two
// faces: only then may the mend change it.
bool holeExportMayMend(const FaceComponents& components) {
  const auto whole = [](uint8_t flag) { return flag != 0; };
  return !std::all_of(components.closed.begin(), components.closed.end(), whole) ||
         !std::all_of(components.manifold.begin(), components.manifold.end(), whole);
}

// Loads the model with its defective bodies mended (mesh/mendBodies.h) in
// the loaded model's place, when the mend changes it; returns whether it did.
bool holeExportLoadMendedModel(HoleExportInputs& inputs, HolesAlgo& holes) {
  const TempJSMesh& model = *inputs.model;
  std::optional<MendedMesh> mended =
      mendBodies(kernels::MapVertices(model.positions, static_cast<Eigen::Index>(model.VertexCount())),
                 kernels::MapFaces(model.indices, static_cast<Eigen::Index>(model.TriangleCount())));
  if (!mended) return false;
  holeExportLoadOwnMesh(inputs, mended->V.data(), static_cast<size_t>(mended->V.size()), mended->F.data(),
                        static_cast<size_t>(mended->F.size()));
  const MOrthoMat4f placement = holes.matrix;
  holes.Initialize(placement, inputs.model.get(), inputs.second.get());
  return true;
}

// Whether a closed body of the model faces inward (encloses a negative
// volume): only then may one be saved inside out.
bool holeExportHasInwardBody(const TempJSMesh& model, const FaceComponents& components) {
  std::vector<double> volume(components.Count(), 0.0);
  const auto corner = [&](size_t face, int k) {
    const float* p = model.positions + 3 * static_cast<size_t>(model.indices[3 * face + k]);
    return Eigen::Vector3d(p[0], p[1], p[2]);
  };
  for (size_t face = 0; face < components.componentOfFace.size(); ++face)
    volume[static_cast<size_t>(components.componentOfFace[face])] +=
        corner(face, 0).dot(corner(face, 1).cross(corner(face, 2)));
  for (size_t body = 0; body < volume.size(); ++body)
    if (components.closed[body] && volume[body] < 0) return true;
  return false;
}

// Loads the model with its bodies saved inside out turned to face outward
// (slicing/BodyRoles.h: closed, facing inward, not lying inside the solid
// material), as the layers and the hollowing take them, in the loaded
// model's place; returns whether it did.
bool holeExportLoadModelTurnedOutward(HoleExportInputs& inputs, HolesAlgo& holes) {
  const TempJSMesh& model = *inputs.model;
  const auto V = kernels::MapVertices(model.positions, static_cast<Eigen::Index>(model.VertexCount()));
  const auto F = kernels::MapFaces(model.indices, static_cast<Eigen::Index>(model.TriangleCount()));
  std::optional<kernels::MatrixX3i> turned = FacesWithInsideOutBodiesTurned(V, F, *QueryTreeOf(*model.mesh, V, F));
  if (!turned) return false;
  holeExportLoadOwnMesh(inputs, model.positions, model.floatCount, turned->data(), static_cast<size_t>(turned->size()));
  const MOrthoMat4f placement = holes.matrix;
  holes.Initialize(placement, inputs.model.get(), inputs.second.get());
  return true;
}

// Mends the defective bodies of the model loaded as given and turns those
// saved inside out, then unites its overlapping bodies, once, before the
// first hole reads its surface; a model of one closed component (the common
// case) stays as it is. Where every union is worked out where the bodies
// meet, it is laid over the loaded model in place; else (or should that
// fail) the united model is loaded in the model's place. The union changes
// nothing until it is known: a job that stops before (abandoned, out of
// memory) leaves it to the next one. progress receives the union's
// percentages; it stops at its reports once no one waits for it
// (StopIfAbandoned).
void uniteLoadedBodies(HoleExportSession& session, HolesAlgo& holes, const ProgressReporter& progress) {
  if (!session.unionPending) return;
  HoleExportInputs& inputs = session.inputs;
  FaceComponents components = holes.ModelComponents();
  try {
    if (holeExportMayMend(components) && holeExportLoadMendedModel(inputs, holes)) components = holes.ModelComponents();
    if (components.Count() > 1 && holeExportHasInwardBody(*inputs.model, components) &&
        holeExportLoadModelTurnedOutward(inputs, holes))
      components = holes.ModelComponents();
  } catch (...) {
    holes.Clear();
    throw;
  }
  if (components.Count() < 2) {
    session.unionPending = false;
    return;
  }
  const TempJSMesh& model = *inputs.model;
  const std::shared_ptr<const kernels::AABB> tree =
      QueryTreeOf(*model.mesh, kernels::MapVertices(model.positions, static_cast<Eigen::Index>(model.VertexCount())),
                  kernels::MapFaces(model.indices, static_cast<Eigen::Index>(model.TriangleCount())));
  const UnitedBodies united =
      uniteOverlappingBodies(model.positions, model.VertexCount(), model.indices, model.TriangleCount(), components,
                             holes.ModelAdjacency(), *tree, [&](int percent) {
                               progress(percent * 90 / 100);
                               progress.StopIfAbandoned();
                             });
  session.unionPending = false;
  try {
    std::vector<int32_t> facesLeftAsGiven = united.facesLeftAsGiven;
    if (united.Unites() && !(united.PiecesKnowTheirFaces() && holes.LayUnion(united.unions))) {
      UnitedMesh unitedMesh = unitedMeshOf(faceSoupOf(model), united);
      facesLeftAsGiven = unitedMesh.facesLeftAsGiven;
      holeExportLoadOwnMesh(inputs, unitedMesh.positions.data(), unitedMesh.positions.size(), unitedMesh.indices.data(),
                            unitedMesh.indices.size());
      const MOrthoMat4f placement = holes.matrix;
      holes.Initialize(placement, inputs.model.get(), inputs.second.get());
    }
    const FaceSoup second = inputs.second ? faceSoupOf(*inputs.second) : FaceSoup{};
    holes.sealedFaces =
        sealedCavityFaces(faceSoupOf(*inputs.model), facesLeftAsGiven, inputs.second ? &second : nullptr);
  } catch (...) {
    // A union laid or loaded halfway leaves no surface to cut.
    holes.Clear();
    throw;
  }
}

}  // namespace

HoleExportWorker::HoleExportWorker(const Napi::CallbackInfo& info, size_t callbackIndex, const char* jobName,
                                   Mesh& mesh, const char* stepName, bool marksEntry)
    : AbstractAsyncProgress(info[callbackIndex].As<Napi::Function>(), info[callbackIndex + 1], jobName,
                            Napi::Object::New(info.Env())),
      holes_(holesOf(mesh)),
      session_(holeExportSessionOf(mesh)),
      stepName_(stepName),
      marksEntry_(marksEntry) {}

void HoleExportWorker::ExecuteWorker(const ExecutionProgress& progress) {
  std::lock_guard lock(session_->callMutex);
  if (marksEntry_) Console::stepIn(stepName_);
  Run(*session_, *holes_, InitProgress(progress, 100));
  Console::stepOut(stepName_);
}

// Initialisation.

Napi::Value HoleExportInitialisationWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueUnchecked(info, [&](const Napi::CallbackInfo& info) {
    const MOrthoMat4f matrix = NAPIDataTransfer::readPlacement(info[2].As<Napi::Object>());
    const bool hasSecond = info[3].As<Napi::Boolean>().Value();
    HoleExportInputs inputs;
    inputs.model = holeExportView(mesh, info[0], info[1]);
    if (hasSecond) {
      inputs.second = holeExportView(MeshOfGeometry(info[4]), info[5], info[6]);
      // The second shell's query tree and topology live with its Geometry,
      // which the loaded state keeps beyond this job.
      inputs.held.push_back(Napi::Reference<Napi::Value>::New(info[4], 1));
    }
    if (!info[7].IsFunction()) throw Napi::TypeError::New(info.Env(), "A callback was expected as argument 8");
    return new HoleExportInitialisationWorker(info, mesh, matrix, std::move(inputs));
  });
}

HoleExportInitialisationWorker::HoleExportInitialisationWorker(const Napi::CallbackInfo& info, Mesh& mesh,
                                                               const MOrthoMat4f& matrix, HoleExportInputs inputs)
    : HoleExportWorker(info, 7, "HoleExportInitialisationWorker", mesh, "Hole Export Initialisation", true),
      matrix_(matrix),
      inputs_(std::move(inputs)) {}

// A matrix that cannot place the model is refused before anything changes,
// so that what was loaded stays loaded. The former meshes leave with this
// worker; when the new ones fail their check they stay with it too, and
// nothing is loaded. The model is loaded as given: the first hole mends its
// defective bodies and unites its overlapping ones (uniteLoadedBodies).
void HoleExportInitialisationWorker::Run(HoleExportSession& session, HolesAlgo& holes,
                                         const ProgressReporter& progress) {
  RequirePlacement(matrix_);
  retired_ = std::move(session.inputs);
  session.inputs = {};
  session.unionPending = false;
  // The cutter lets go of the former meshes first: they leave with this
  // worker even when the load fails.
  holes.Clear();
  try {
    holes.Initialize(matrix_, inputs_.model.get(), inputs_.second.get());
  } catch (...) {
    // The cutter must not keep views of meshes that leave with this worker.
    holes.Clear();
    throw;
  }
  progress(100);
  session.inputs = std::move(inputs_);
  session.unionPending = true;
}

// One hole.

Napi::Value HoleExportDoHoleWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    const HoleExportRequest request(info);
    auto* worker = new HoleExportDoHoleWorker(info, mesh, request.Frame());
    const std::string refusal = request.Refusal();
    // ToInt32 would wrap such a number into an unrelated value (2^32 + 1 into 1).
    if (!refusal.empty()) {
      worker->RefuseWith(refusal);
    } else if (!WholeNumberIn(info[4], INT32_MIN, INT32_MAX)) {
      worker->RefuseWith("the hole type is not a whole number that fits 32 signed bits");
    } else if (!WholeNumberIn(info[5], INT32_MIN, INT32_MAX)) {
      worker->RefuseWith("the segment count is not a whole number that fits 32 signed bits");
    } else if (worker->holeType_ != static_cast<int32_t>(HoleType::Square) &&
               worker->segments_ > kHoleExportMostSegments) {
      worker->RefuseWith("segments above " + std::to_string(kHoleExportMostSegments) +
                         ": a round hole's outline holds at most that many vertices");
    }
    return worker;
  });
}

HoleExportDoHoleWorker::HoleExportDoHoleWorker(const Napi::CallbackInfo& info, Mesh& mesh, const MOrthoMat4f& frame)
    : HoleExportWorker(info, 8, "HoleExportDoHoleWorker", mesh, "Hole Export DoHole", false),
      frame_(frame),
      holeType_(info[4].As<Napi::Number>().Int32Value()),
      segments_(info[5].As<Napi::Number>().Int32Value()),
      withPlug_(info[6].As<Napi::Boolean>().Value()),
      plugClearance_(info[7].As<Napi::Number>().FloatValue()) {}

void HoleExportDoHoleWorker::Run(HoleExportSession& session, HolesAlgo& holes, const ProgressReporter& progress) {
  holeExportRequireReady(holes);
  uniteLoadedBodies(session, holes, progress);
  if (withPlug_) holes.options.plugClearance = plugClearance_;
  const auto type = static_cast<HoleType>(holeType_);
  result_ = holes.DoHole(frame_, type, segments_, withPlug_ ? &plugMesh_ : nullptr);
  // Where only the plug failed (its outline too close to the hole's to be
  // traced apart), the caller learns it rather than that no hole fits.
  if (withPlug_ && result_ == 0 && holes.TestHole(frame_, type, segments_, false)) {
    throw OperationError("the plug cannot be cut at this clearance; the hole can be cut without a plug");
  }
  if (withPlug_) {
    CopyMeshRows(plugMesh_, output_);
  }
}

void HoleExportDoHoleWorker::OnOK() {
  const Napi::Env env = Env();
  Napi::HandleScope scope(env);
  Napi::Object result = NewResult(true);
  result.Set("result", result_);
  if (withPlug_) {
    Napi::Object plug = Napi::Object::New(env);
    Export(&output_, plug, env);
    result.Set("mesh", plug);
  }
  Deliver(result);
}

// Finalize.

Napi::Value HoleExportFinalizeWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature,
                        [&](const Napi::CallbackInfo& info) { return new HoleExportFinalizeWorker(info, mesh); });
}

HoleExportFinalizeWorker::HoleExportFinalizeWorker(const Napi::CallbackInfo& info, Mesh& mesh)
    : HoleExportWorker(info, 0, "HoleExportFinalizeWorker", mesh, "Hole Export Finalize", true) {}

// Finalizing twice answers the finalized mesh again: it is in input space
// already and must not be mapped back a second time. While the bodies'
// union is pending no hole was cut (the first hole unites them): the model
// is answered as loaded, without the union's cost.
void HoleExportFinalizeWorker::Run(HoleExportSession& session, HolesAlgo& holes, const ProgressReporter& /*progress*/) {
  if (holes.state == HolesAlgo::State::Ready) {
    session.unionPending = false;
    holes.Finalize();
  }
  if (holes.state == HolesAlgo::State::Finalized) {
    CopyMeshRows(holes.vertices, holes.triangles, output_);
  }
  Bounding(&output_);
}

void HoleExportFinalizeWorker::OnOK() {
  const Napi::Env env = Env();
  Napi::HandleScope scope(env);
  Napi::Object result = Napi::Object::New(env);
  Export(&output_, result, env);
  result.Set("success", true);
  Deliver(result);
}

// Clean.

Napi::Value HoleExportCleanWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature,
                        [&](const Napi::CallbackInfo& info) { return new HoleExportCleanWorker(info, mesh); });
}

HoleExportCleanWorker::HoleExportCleanWorker(const Napi::CallbackInfo& info, Mesh& mesh)
    : HoleExportWorker(info, 0, "HoleExportCleanWorker", mesh, "Hole Export Clean", true) {}

void HoleExportCleanWorker::Run(HoleExportSession& session, HolesAlgo& holes, const ProgressReporter& /*progress*/) {
  holes.Clear();
  retired_ = std::move(session.inputs);
  session.inputs = {};
  session.unionPending = false;
}

}  // namespace volcore
