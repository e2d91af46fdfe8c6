// The native object behind the JS class Geometry: the handle of one 3D model.
// Every model operation is a method that hands the call to its operation's
// entry; the Mesh carries what one operation builds to later ones.
#pragma once

#include <napi.h>

#include <memory>
#include <string>

namespace volcore {

struct Mesh;

class Geometry3D : public Napi::ObjectWrap<Geometry3D> {
 public:
  static Napi::Object Init(Napi::Env env, Napi::Object exports);

  // The Geometry3D behind a JS value; throws a JS TypeError when the value is
  // not a Geometry (unwrapping another wrapped type would mistake its memory).
  // Each Geometry is marked with a type tag when it is made, so the test holds
  // in every Node environment (worker threads load their own copy of the
  // class) and cannot be fooled by a prototype chain or a Proxy.
  static Geometry3D* FromValue(const Napi::Value& value);

  explicit Geometry3D(const Napi::CallbackInfo& info);
  // Out of line, where Mesh is complete.
  ~Geometry3D() override;
  void Finalize(Napi::Env env) override;

  std::string path;
  bool prepared = false;
  std::string hash;
  std::unique_ptr<Mesh> mesh;
  bool disposed = false;

 private:
  Napi::Value load(const Napi::CallbackInfo& info);
  Napi::Value loadTRV(const Napi::CallbackInfo& info);
  Napi::Value exportFile(const Napi::CallbackInfo& info);
  Napi::Value analyze(const Napi::CallbackInfo& info);
  Napi::Value prepare(const Napi::CallbackInfo& info);
  Napi::Value fillHole(const Napi::CallbackInfo& info);
  Napi::Value toNonIndexed(const Napi::CallbackInfo& info);
  Napi::Value decimate(const Napi::CallbackInfo& info);
  Napi::Value rayIntersectFrontFace(const Napi::CallbackInfo& info);
  Napi::Value rayIntersectFirst(const Napi::CallbackInfo& info);
  Napi::Value holeExportInitialisation(const Napi::CallbackInfo& info);
  Napi::Value holeExportDoHole(const Napi::CallbackInfo& info);
  Napi::Value holeExportFinalize(const Napi::CallbackInfo& info);
  Napi::Value holeExportClean(const Napi::CallbackInfo& info);
  Napi::Value splitParts(const Napi::CallbackInfo& info);
  Napi::Value applyMatrix(const Napi::CallbackInfo& info);
  Napi::Value planarCutInitialisation(const Napi::CallbackInfo& info);
  Napi::Value planarCutSetPlane(const Napi::CallbackInfo& info);
  Napi::Value planarCutUpdateMeshCaps(const Napi::CallbackInfo& info);
  Napi::Value planarCutBuildCap(const Napi::CallbackInfo& info);
  Napi::Value planarCutGetResultingMeshes(const Napi::CallbackInfo& info);
  Napi::Value planarCutSetCapsSelection(const Napi::CallbackInfo& info);
  Napi::Value planarCutClear(const Napi::CallbackInfo& info);
  Napi::Value dispose(const Napi::CallbackInfo& info);
  Napi::Value import(const Napi::CallbackInfo& info);
  Napi::Value importRaw(const Napi::CallbackInfo& info);
  Napi::Value getBoundingBox(const Napi::CallbackInfo& info);
  Napi::Value getHash(const Napi::CallbackInfo& info);
  Napi::Value getVolume(const Napi::CallbackInfo& info);
  Napi::Value getHollowingGeometry(const Napi::CallbackInfo& info);
  Napi::Value debugCenterGridSupportGrid(const Napi::CallbackInfo& info);
  Napi::Value getSupportFromGridGeneration(const Napi::CallbackInfo& info);
  Napi::Value poissonSupportGeneration(const Napi::CallbackInfo& info);
  Napi::Value getSupportFromPlanarCut(const Napi::CallbackInfo& info);
  Napi::Value colorsSetArroundPoint(const Napi::CallbackInfo& info);
  Napi::Value colorsSetFromProjection(const Napi::CallbackInfo& info);
  Napi::Value colorsPrepare(const Napi::CallbackInfo& info);
  Napi::Value colorsDisable(const Napi::CallbackInfo& info);
  Napi::Value colorsClear(const Napi::CallbackInfo& info);
  Napi::Value convexHull(const Napi::CallbackInfo& info);
  Napi::Value concaveHull(const Napi::CallbackInfo& info);
  Napi::Value orthographicCameraFitToGeometry(const Napi::CallbackInfo& info);

  Napi::Value getPath(const Napi::CallbackInfo& info);
  Napi::Value getPrepared(const Napi::CallbackInfo& info);
  Napi::Value getHoles(const Napi::CallbackInfo& info);
  Napi::Value getManifold(const Napi::CallbackInfo& info);
  Napi::Value getAnalyzeStats(const Napi::CallbackInfo& info);
  Napi::Value getRepairStats(const Napi::CallbackInfo& info);
  Napi::Value getFixed(const Napi::CallbackInfo& info);
  Napi::Value getColorEnabled(const Napi::CallbackInfo& info);
};

}  // namespace volcore
