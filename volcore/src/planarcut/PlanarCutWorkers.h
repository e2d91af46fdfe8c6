// The JS calls of the planar cut of a Geometry, up to the caps and their
// validity. Each queues one job that works on the Geometry's PlanarCutAlgo
// (made by the first of these calls) and answers through its callback:
// - planarCutInitialisation(positions, indices, matrix, flag, geometry,
//   positions, indices, callback, progress): no argument check; arguments it
//   cannot read throw. The mesh to cut is copied, checked (indices) and kept
//   with its model matrix (16 numbers, column-major). With the flag set,
//   arguments 4 to 6 must be another Geometry and two ArrayBuffers; they take
//   no part in the cut and are not read. Answers {success}.
// - planarCutSetPlane(positions, indices, callback, progress): the bounded
//   plane as a flat mesh; the next update slices again. Answers {success}.
// - planarCutUpdateMeshCaps(callback, progress): answers {success, count}
//   (count −1 on failure); all caps start selected.
// - planarCutSetCapsSelection(selection, callback, progress): one boolean
//   per cap; answers {success, validity} (a Buffer, 1 per valid cap). A
//   selection shorter than the caps count fails and changes nothing. An
//   array longer than 2^20 entries is refused with the checker's style of
//   message before any entry is read; a hole or a non-boolean entry throws.
// - planarCutClear(callback, progress): drops the mesh, plane and caps.
// Failures answer {success: false, error: "<worker class> error : <message>"}.
// No call reports progress. Calls on one Geometry run one at a time, in no
// guaranteed order when they overlap.
#pragma once

#include <napi.h>

#include <memory>
#include <vector>

#include "T3D/MOrthoMat4f.h"
#include "addon/AbstractAsyncProgress.h"
#include "addon/QueueOperation.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

struct Mesh;
struct PlanarCutAlgo;

// Base of the cut calls: runs Run on the Geometry's cut between the call's
// two log lines, holding the cut's call lock.
class PlanarCutWorker : public AbstractAsyncProgress {
 protected:
  // The callbacks are the last two arguments of the call, except for the
  // initialisation (callbackIndex 7).
  PlanarCutWorker(const Napi::CallbackInfo& info, size_t callbackIndex, const char* jobName, Mesh& mesh,
                  const char* openingStep, const char* closingStep);

  virtual void Run(PlanarCutAlgo& cut) = 0;
  // Brings the cut up to date under the Geometry's topology lock, since the
  // cut may share the Geometry's topology cache.
  void UpdateCut(PlanarCutAlgo& cut) const;

 private:
  void ExecuteWorker(const ExecutionProgress& progress) final;

  Mesh& mesh_;
  std::shared_ptr<PlanarCutAlgo> cut_;
  const char* openingStep_;
  const char* closingStep_;
};

class PlanarCutInitialisationWorker : public PlanarCutWorker {
 public:
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

 private:
  PlanarCutInitialisationWorker(const Napi::CallbackInfo& info, Mesh& mesh, std::unique_ptr<TempJSMesh> view,
                                const MOrthoMat4f& matrix);
  void Run(PlanarCutAlgo& cut) override;

  std::unique_ptr<TempJSMesh> view_;
  MOrthoMat4f matrix_;
};

class PlanarCutSetPlaneWorker : public PlanarCutWorker {
 public:
  static inline const OperationSignature kSignature{"Geometry3D.PlanarCutSerPlane",
                                                    {napi_object, napi_object, napi_function, napi_function}};
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

 private:
  PlanarCutSetPlaneWorker(const Napi::CallbackInfo& info, Mesh& mesh, std::unique_ptr<TempJSMesh> plane);
  void Run(PlanarCutAlgo& cut) override;

  std::unique_ptr<TempJSMesh> plane_;
};

class PlanarCutUpdateMeshCapsWorker : public PlanarCutWorker {
 public:
  static inline const OperationSignature kSignature{"Geometry3D.PlanarCutUpdateMeshCapsWorker",
                                                    {napi_function, napi_function}};
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

 private:
  PlanarCutUpdateMeshCapsWorker(const Napi::CallbackInfo& info, Mesh& mesh);
  void Run(PlanarCutAlgo& cut) override;
  void OnOK() override;
  void OnError(const Napi::Error& error) override;

  int32_t capsCount_ = 0;
};

class PlanarCutSetCapsSelectionWorker : public PlanarCutWorker {
 public:
  static inline const OperationSignature kSignature{"Geometry3D.PlanarCutSetCapsSelectionWorker",
                                                    {napi_object, napi_function, napi_function}};
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

 private:
  PlanarCutSetCapsSelectionWorker(const Napi::CallbackInfo& info, Mesh& mesh, std::vector<uint8_t> selection);
  void Run(PlanarCutAlgo& cut) override;
  void OnOK() override;

  std::vector<uint8_t> selection_;
  std::vector<uint8_t> validity_;
};

class PlanarCutClearWorker : public PlanarCutWorker {
 public:
  static inline const OperationSignature kSignature{"Geometry3D.PlanarCutClearWorker", {napi_function, napi_function}};
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

 private:
  PlanarCutClearWorker(const Napi::CallbackInfo& info, Mesh& mesh);
  void Run(PlanarCutAlgo& cut) override;
};

}  // namespace volcore
