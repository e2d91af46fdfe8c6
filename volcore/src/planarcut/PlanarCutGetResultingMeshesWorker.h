// planarCutGetResultingMeshes(forceMerge, reverseWinding, callback, progress):
// brings the Geometry's cut up to date (with the force-merge choice: the
// pieces closed only on the first side become one mesh, those closed only
// on the second side another) and answers {success, meshes}: one closed mesh
// object per piece of the cut, in merged-part order, the reserved part left
// out; box, centre and volume are left zero. Reverse winding exchanges the
// first two indices of every triangle. A plane missing the model answers an
// empty array. Failures answer {success: false, error, count: −1}.
#pragma once

#include <napi.h>

#include <memory>
#include <vector>

#include "addon/QueueOperation.h"
#include "mesh/SharedJSMesh.h"
#include "planarcut/PlanarCutWorkers.h"

namespace volcore {

class PlanarCutGetResultingMeshesWorker : public PlanarCutWorker {
 public:
  static inline const OperationSignature kSignature{"Geometry3D.PlanarCutGetResultingMeshesWorker",
                                                    {napi_boolean, napi_boolean, napi_function, napi_function}};
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

 private:
  PlanarCutGetResultingMeshesWorker(const Napi::CallbackInfo& info, Mesh& mesh, bool forceMerge, bool reverseWinding);
  void Run(PlanarCutAlgo& cut) override;
  void OnOK() override;
  void OnError(const Napi::Error& error) override;

  // The Geometry's record, whose topology lock the remeshing holds: the cut
  // may share the Geometry's topology cache.
  Mesh& geometryMesh_;
  bool forceMerge_;
  bool reverseWinding_;
  std::vector<std::unique_ptr<SharedJSMesh>> meshes_;
};

}  // namespace volcore
