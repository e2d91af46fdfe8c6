// The drain-hole calls of a Geometry. Each queues one job on the Geometry's
// HolesAlgo (made by the first of these calls), one job at a time, and
// answers through its callback; progress is reported while the first hole
// unites the model's bodies:
// - holeExportInitialisation(positions, indices, matrix, hasSecond, other,
//   positions2, indices2, callback, progress): no argument check; arguments
//   it cannot read throw (`other` that is not a Geometry: "A Geometry was
//   expected"). Loads the model, and with hasSecond the second shell held
//   by `other`, moved by the matrix (16 numbers, column-major). The buffers
//   are copied at the call (the caller may change, transfer or drop them as
//   soon as it returns); the copies and `other` are kept until
//   holeExportClean or the next initialisation. Each Geometry's query tree
//   must be built from its buffers before a hole is cut. An index out of range fails ("triangle
//   index out of range") and leaves nothing loaded. A model whose closed
//   bodies overlap is cut as the surface of their union (its cavity shells
//   and the bodies apart from the rest as given), so that a hole cuts
//   through the solid that prints, and Finalize returns that surface with
//   its holes. The model is loaded as given, so that the tool opens as fast
//   as on one body; the first holeExportDoHole after it unites the bodies
//   before it cuts. Answers {success}.
// - holeExportDoHole(position, axis, size, up, type, segments, withPlug,
//   plugClearance, callback, progress): cuts one hole through the loaded
//   mesh; answers {success, result} (0 none, 1 cut, 2 cut smaller) and, with
//   withPlug, `mesh` (the plug as the JS mesh object). A frame that is not
//   finite (a zero axis, `up` along the axis, NaN) cuts nothing (0). Fails
//   when nothing is loaded, after holeExportFinalize, when a query tree was
//   not built from the loaded buffers, and, before anything runs, when type
//   or segments is not a whole number of 32 signed bits (NaN, 0.5, 2^32 + 1).
//   With withPlug it also fails, the mesh unchanged, for a clearance that is
//   not above 0 or not below the smaller radius, and where the plug cannot
//   be cut but the hole alone can.
// - holeExportFinalize(callback, progress): the cut mesh as the JS mesh
//   object (its box computed) plus success; the model as loaded, its bodies
//   not united, when no hole was cut since the initialisation; an empty mesh
//   with a zero box when nothing is loaded; the same mesh again when called
//   twice.
// - holeExportClean(callback, progress): empties the state and releases the
//   buffers. Answers {success}.
// Failures answer {success: false, error: "<worker class> error : <message>"}.
#pragma once

#include <napi.h>

#include <memory>
#include <mutex>
#include <vector>

#include "T3D/MMesh.h"
#include "T3D/MOrthoMat4f.h"
#include "addon/AbstractAsyncProgress.h"
#include "addon/QueueOperation.h"
#include "mesh/SharedJSMesh.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

struct HolesAlgo;
struct Mesh;

// The meshes an initialisation loads: the views over their copies that the
// cutter reads, and the reference that keeps the second shell's Geometry
// alive. Released on the JS thread.
struct HoleExportInputs {
  std::unique_ptr<TempJSMesh> model;
  std::unique_ptr<TempJSMesh> second;
  std::vector<Napi::Reference<Napi::Value>> held;
  // When the model's overlapping bodies were replaced by their union, the
  // record holding the query tree of the united mesh that `model` views.
  std::shared_ptr<Mesh> united;
};

// What the drain-hole calls of one Geometry keep beside its HolesAlgo.
struct HoleExportSession {
  // Held by every hole job for its whole body.
  std::mutex callMutex;
  // The loaded meshes, replaced by an initialisation job and emptied by a
  // clean job, under callMutex; the job takes the former ones along, so that
  // they are released on the JS thread.
  HoleExportInputs inputs;
  // Whether the loaded model's bodies are yet to be mended and united: a
  // model is loaded as given, and the first hole mends and unites its bodies
  // before it reads the surface. Under callMutex, like inputs.
  bool unionPending = false;
};

// Base of the hole calls: runs Run on the Geometry's cutter under the
// session's lock, logging the step's name after it (and before it when
// marksEntry).
class HoleExportWorker : public AbstractAsyncProgress {
 protected:
  HoleExportWorker(const Napi::CallbackInfo& info, size_t callbackIndex, const char* jobName, Mesh& mesh,
                   const char* stepName, bool marksEntry);

  // progress reports percentages of the step to the caller.
  virtual void Run(HoleExportSession& session, HolesAlgo& holes, const ProgressReporter& progress) = 0;

 private:
  void ExecuteWorker(const ExecutionProgress& progress) final;

  std::shared_ptr<HolesAlgo> holes_;
  std::shared_ptr<HoleExportSession> session_;
  const char* stepName_;
  bool marksEntry_;
};

class HoleExportInitialisationWorker : public HoleExportWorker {
 public:
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

 private:
  HoleExportInitialisationWorker(const Napi::CallbackInfo& info, Mesh& mesh, const MOrthoMat4f& matrix,
                                 HoleExportInputs inputs);
  void Run(HoleExportSession& session, HolesAlgo& holes, const ProgressReporter& progress) override;

  MOrthoMat4f matrix_;
  HoleExportInputs inputs_;
  // The inputs of the former initialisation, released with the worker.
  HoleExportInputs retired_;
};

class HoleExportDoHoleWorker : public HoleExportWorker {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.HoleExportDoHole",
      {napi_object, napi_object, napi_object, napi_object, napi_number, napi_number, napi_boolean, napi_number,
       napi_function, napi_function}};
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

 private:
  HoleExportDoHoleWorker(const Napi::CallbackInfo& info, Mesh& mesh, const MOrthoMat4f& frame);
  void Run(HoleExportSession& session, HolesAlgo& holes, const ProgressReporter& progress) override;
  void OnOK() override;

  MOrthoMat4f frame_;
  int32_t holeType_;
  int32_t segments_;
  bool withPlug_;
  float plugClearance_;
  int32_t result_ = 0;
  MMesh plugMesh_;
  SharedJSMesh output_;
};

class HoleExportFinalizeWorker : public HoleExportWorker {
 public:
  static inline const OperationSignature kSignature{"Geometry3D.HoleExportFinalize", {napi_function, napi_function}};
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

 private:
  HoleExportFinalizeWorker(const Napi::CallbackInfo& info, Mesh& mesh);
  void Run(HoleExportSession& session, HolesAlgo& holes, const ProgressReporter& progress) override;
  void OnOK() override;

  SharedJSMesh output_;
};

class HoleExportCleanWorker : public HoleExportWorker {
 public:
  static inline const OperationSignature kSignature{"Geometry3D.HoleExportClean", {napi_function, napi_function}};
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

 private:
  HoleExportCleanWorker(const Napi::CallbackInfo& info, Mesh& mesh);
  void Run(HoleExportSession& session, HolesAlgo& holes, const ProgressReporter& progress) override;

  HoleExportInputs retired_;
};

}  // namespace volcore
