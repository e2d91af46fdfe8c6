/*
 * Queues the remeshing of a Geometry's cut. Off the JS thread, Run updates the section and plugs
 * and remeshes them under the topology lock. It then copies every mesh but part 0 into
 * JS-shareable storage. OnOK exports those as the meshes array, OnError answers count −1, and both
 * empty meshes_ before delivering.
 */
#include "planarcut/PlanarCutGetResultingMeshesWorker.h"

#include <mutex>
#include <utility>

#include "T3D/MMesh.h"
#include "js/JSMeshExport.h"
#include "mesh/CopyMeshRows.h"
#include "mesh/Mesh.h"
#include "planarcut/PlanarCutAlgo.h"

namespace volcore {

Napi::Value PlanarCutGetResultingMeshesWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    return new PlanarCutGetResultingMeshesWorker(info, mesh, info[0].As<Napi::Boolean>().Value(),
                                                 info[1].As<Napi::Boolean>().Value());
  });
}

PlanarCutGetResultingMeshesWorker::PlanarCutGetResultingMeshesWorker(const Napi::CallbackInfo& info, Mesh& mesh,
                                                                     bool forceMerge, bool reverseWinding)
    : PlanarCutWorker(info, 2, "PlanarCutGetResultingMeshesWorker", mesh, "Planar Cut Get Resulting Meshes",
                      "Planar Cut Get Resulting Meshes"),
      geometryMesh_(mesh),
      forceMerge_(forceMerge),
      reverseWinding_(reverseWinding) {}

// The mesh of the reserved part 0 (no triangle) is not returned.
void PlanarCutGetResultingMeshesWorker::Run(PlanarCutAlgo& cut) {
  std::vector<MMesh> meshes;
  {
    // The lock covers only the update and the remeshing; the copies below read only the local
    // meshes and run after it is released.
    std::lock_guard lock(geometryMesh_.topologyMutex);
    // Set before Update, so that this update merges the parts with the call's choice.
    cut.sliceMesh.SetForceMergeParts(forceMerge_);
    cut.sliceMesh.Update(cut.slicePlane);
    cut.slicePlugs.Update(cut.slicePlane, cut.sliceMesh);
    cut.GetResultingMeshes(meshes, MMat4fBase::s_identity);
  }
  // Starts at 1 to skip part 0; with 0 or 1 meshes nothing is copied and the answer is an empty
  // array.
  for (size_t i = 1; i < meshes.size(); ++i) {
    meshes_.push_back(std::make_unique<SharedJSMesh>());
    CopyMeshRows(meshes[i], *meshes_.back(), reverseWinding_);
    // Each source mesh's buffers are released as soon as it is copied, instead of all at the end
    // of Run.
    meshes[i] = MMesh();
  }
}

void PlanarCutGetResultingMeshesWorker::OnOK() {
  Napi::HandleScope scope(Env());
  Napi::Object result = NewResult(true);
  Napi::Array meshes = Napi::Array::New(Env(), meshes_.size());
  for (uint32_t i = 0; i < meshes_.size(); ++i) {
    Napi::Object mesh = Napi::Object::New(Env());
    Export(meshes_[i].get(), mesh, Env());
    meshes.Set(i, mesh);
  }
  result.Set("meshes", meshes);
  meshes_.clear();
  Deliver(result);
}

void PlanarCutGetResultingMeshesWorker::OnError(const Napi::Error& error) {
  Napi::HandleScope scope(Env());
  Napi::Object result = ErrorResult(JobName() + " error : ", error);
  result.Set("count", -1);
  meshes_.clear();
  Deliver(result);
}

}  // namespace volcore
