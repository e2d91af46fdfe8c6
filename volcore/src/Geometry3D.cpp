/*
 * Exposes a mesh to JavaScript as the class "Geometry" through node-addon-api's ObjectWrap. Each
 * wrapper owns one Mesh, created at construction. Each JavaScript method is forwarded to a
 * worker's Init, which receives the call info and, depending on the method, this wrapper, the
 * Mesh, or a member such as prepared or hash. The read-only accessors report fields of the wrapper
 * and of its Mesh. Objects built by the constructor carry a type tag, and FromValue checks that
 * tag before unwrapping, refusing any other value with a TypeError.
 */
#include "Geometry3D.h"

#include "analysis/AnalyzeAsyncWorker.h"
#include "analysis/MeasureAsyncWorkers.h"
#include "analysis/PrepareAsyncWorker.h"
#include "analysis/SplitPartsWorker.h"
#include "analysis/TransformAsyncWorkers.h"
#include "files/ExportFileAsyncWorker.h"
#include "files/ImportAsyncWorker.h"
#include "files/ImportRawAsyncWorker.h"
#include "files/LoadFileAsyncWorker.h"
#include "files/LoadTRVAsyncWorker.h"
#include "frame/log.h"
#include "hollowing/GetHollowingGeometryAsyncWorker.h"
#include "hollowing/HoleExportWorkers.h"
#include "hulls/ConcaveHull.h"
#include "hulls/ConvexHull.h"
#include "mesh/Mesh.h"
#include "painting/ColorsOperations.h"
#include "painting/Colors_SetFromProjection.h"
#include "painting/OrthographicCameraFitToGeometry_Async.h"
#include "painting/RayIntersectWorker.h"
#include "planarcut/PlanarCutBuildCapWorker.h"
#include "planarcut/PlanarCutGetResultingMeshesWorker.h"
#include "planarcut/PlanarCutWorkers.h"
#include "repair/FillHoleAsyncWorker.h"
#include "supports/GridSupportWorkers.h"
#include "supports/PoissonSupportGeneration.h"
#include "supports/SupportFromPlanarCutAsyncWorker.h"

namespace volcore {

namespace {
// Marks the JS objects that wrap a Geometry3D (two random 64-bit words).
constexpr napi_type_tag kGeometryTag = {0x7c0e4d2b9a51f386ULL, 0xd18a36f05be2c947ULL};
}  // namespace

// Registers every method and accessor under its JavaScript name and puts the constructor on
// exports as "Geometry". Two names differ from their C++ methods: "export" maps to exportFile,
// since export is a C++ keyword, and "getSupportPointGeneration" maps to poissonSupportGeneration.
Napi::Object Geometry3D::Init(Napi::Env env, Napi::Object exports) {
  // The scope holds the handles created while the class is defined, until Init returns.
  Napi::HandleScope scope(env);
  // Every InstanceAccessor has a null setter, so assigning to these properties from JavaScript
  // does not reach the wrapper.
  Napi::Function geometryClass =
      DefineClass(env, "Geometry",
                  {
                      InstanceMethod("load", &Geometry3D::load),
                      InstanceMethod("loadTRV", &Geometry3D::loadTRV),
                      InstanceMethod("export", &Geometry3D::exportFile),
                      InstanceMethod("analyze", &Geometry3D::analyze),
                      InstanceMethod("prepare", &Geometry3D::prepare),
                      InstanceMethod("fillHole", &Geometry3D::fillHole),
                      InstanceMethod("toNonIndexed", &Geometry3D::toNonIndexed),
                      InstanceMethod("decimate", &Geometry3D::decimate),
                      InstanceMethod("rayIntersectFrontFace", &Geometry3D::rayIntersectFrontFace),
                      InstanceMethod("rayIntersectFirst", &Geometry3D::rayIntersectFirst),
                      InstanceMethod("holeExportInitialisation", &Geometry3D::holeExportInitialisation),
                      InstanceMethod("holeExportDoHole", &Geometry3D::holeExportDoHole),
                      InstanceMethod("holeExportFinalize", &Geometry3D::holeExportFinalize),
                      InstanceMethod("holeExportClean", &Geometry3D::holeExportClean),
                      InstanceMethod("splitParts", &Geometry3D::splitParts),
                      InstanceMethod("applyMatrix", &Geometry3D::applyMatrix),
                      InstanceMethod("planarCutInitialisation", &Geometry3D::planarCutInitialisation),
                      InstanceMethod("planarCutSetPlane", &Geometry3D::planarCutSetPlane),
                      InstanceMethod("planarCutUpdateMeshCaps", &Geometry3D::planarCutUpdateMeshCaps),
                      InstanceMethod("planarCutBuildCap", &Geometry3D::planarCutBuildCap),
                      InstanceMethod("planarCutGetResultingMeshes", &Geometry3D::planarCutGetResultingMeshes),
                      InstanceMethod("planarCutSetCapsSelection", &Geometry3D::planarCutSetCapsSelection),
                      InstanceMethod("planarCutClear", &Geometry3D::planarCutClear),
                      InstanceMethod("dispose", &Geometry3D::dispose),
                      InstanceMethod("import", &Geometry3D::import),
                      InstanceMethod("importRaw", &Geometry3D::importRaw),
                      InstanceMethod("getBoundingBox", &Geometry3D::getBoundingBox),
                      InstanceMethod("getHash", &Geometry3D::getHash),
                      InstanceMethod("getVolume", &Geometry3D::getVolume),
                      InstanceMethod("getHollowingGeometry", &Geometry3D::getHollowingGeometry),
                      InstanceMethod("debugCenterGridSupportGrid", &Geometry3D::debugCenterGridSupportGrid),
                      InstanceMethod("getSupportFromGridGeneration", &Geometry3D::getSupportFromGridGeneration),
                      InstanceMethod("getSupportPointGeneration", &Geometry3D::poissonSupportGeneration),
                      InstanceMethod("getSupportFromPlanarCut", &Geometry3D::getSupportFromPlanarCut),
                      InstanceMethod("colorsSetArroundPoint", &Geometry3D::colorsSetArroundPoint),
                      InstanceMethod("colorsSetFromProjection", &Geometry3D::colorsSetFromProjection),
                      InstanceMethod("colorsPrepare", &Geometry3D::colorsPrepare),
                      InstanceMethod("colorsDisable", &Geometry3D::colorsDisable),
                      InstanceMethod("colorsClear", &Geometry3D::colorsClear),
                      InstanceMethod("convexHull", &Geometry3D::convexHull),
                      InstanceMethod("concaveHull", &Geometry3D::concaveHull),
                      InstanceMethod("orthographicCameraFitToGeometry", &Geometry3D::orthographicCameraFitToGeometry),
                      InstanceAccessor("path", &Geometry3D::getPath, nullptr),
                      InstanceAccessor("prepared", &Geometry3D::getPrepared, nullptr),
                      InstanceAccessor("holes", &Geometry3D::getHoles, nullptr),
                      InstanceAccessor("manifold", &Geometry3D::getManifold, nullptr),
                      InstanceAccessor("analyzeStats", &Geometry3D::getAnalyzeStats, nullptr),
                      InstanceAccessor("repairStats", &Geometry3D::getRepairStats, nullptr),
                      InstanceAccessor("fixed", &Geometry3D::getFixed, nullptr),
                      InstanceAccessor("colorEnabled", &Geometry3D::getColorEnabled, nullptr),
                  });
  // The caller gets the same exports object back with the class added; its other entries are left
  // as they were.
  exports.Set("Geometry", geometryClass);
  return exports;
}

// Turns a JavaScript value back into its Geometry3D, for methods that take a Geometry as an
// argument.
Geometry3D* Geometry3D::FromValue(const Napi::Value& value) {
  // IsObject is tested first, so As<Object> is never applied to a primitive. The tag test means
  // Unwrap only ever sees objects made by this class's constructor; a plain object of the same
  // shape carries no tag and is refused.
  if (!value.IsObject() || !value.As<Napi::Object>().CheckTypeTag(&kGeometryTag))
    throw Napi::TypeError::New(value.Env(), "A Geometry was expected");
  return Unwrap(value.As<Napi::Object>());
}

// Runs on new Geometry() from JavaScript. The Mesh is created here, so mesh is non-null for the
// wrapper's whole life, and the methods below dereference it without a check.
Geometry3D::Geometry3D(const Napi::CallbackInfo& info)
    : Napi::ObjectWrap<Geometry3D>(info), mesh(std::make_unique<Mesh>()) {
  // Tagging the new object is what lets FromValue accept it later, and it happens before the
  // object can reach any other call.
  info.This().As<Napi::Object>().TypeTag(&kGeometryTag);
}

// The defaulted destructor frees the Mesh through the unique_ptr.
Geometry3D::~Geometry3D() = default;

// Nothing beyond the destructor runs when the wrapper is released.
void Geometry3D::Finalize(Napi::Env) {}

// Only the first call sets disposed and logs the path; later calls log nothing. Every call returns
// null and leaves the Mesh in place.
Napi::Value Geometry3D::dispose(const Napi::CallbackInfo& info) {
  if (!disposed) {
    disposed = true;
    Console::log(path, "disposed");
  }
  return info.Env().Null();
}

// Model operations.
Napi::Value Geometry3D::load(const Napi::CallbackInfo& info) { return LoadFileAsyncWorker::Init(info, this); }
// Workers given this, rather than just the Mesh, can reach the wrapper's other members such as
// path; load, loadTRV, exportFile and import are the four that do so.
Napi::Value Geometry3D::loadTRV(const Napi::CallbackInfo& info) { return LoadTRVAsyncWorker::Init(info, this); }
Napi::Value Geometry3D::exportFile(const Napi::CallbackInfo& info) { return ExportFileAsyncWorker::Init(info, this); }
// The Mesh is passed by reference, so the accessors below, which read the same Mesh, see whatever
// the worker leaves in it.
Napi::Value Geometry3D::analyze(const Napi::CallbackInfo& info) { return AnalyzeAsyncWorker::Init(info, *mesh); }
// Besides the Mesh, the worker gets the wrapper's prepared member, the same field the prepared
// accessor reads.
Napi::Value Geometry3D::prepare(const Napi::CallbackInfo& info) {
  return PrepareAsyncWorker::Init(info, *mesh, prepared);
}
Napi::Value Geometry3D::fillHole(const Napi::CallbackInfo& info) { return FillHoleAsyncWorker::Init(info, *mesh); }
// toNonIndexed, decimate, applyMatrix, importRaw, getVolume, poissonSupportGeneration, convexHull
// and concaveHull hand their worker only the call info and no part of this wrapper.
Napi::Value Geometry3D::toNonIndexed(const Napi::CallbackInfo& info) { return ToNonIndexedAsyncWorker::Init(info); }
Napi::Value Geometry3D::decimate(const Napi::CallbackInfo& info) { return DecimateAsyncWorker::Init(info); }
// Both ray methods share RayIntersectWorker; the third argument, true here and false in
// rayIntersectFirst, is the only difference between them.
Napi::Value Geometry3D::rayIntersectFrontFace(const Napi::CallbackInfo& info) {
  return RayIntersectWorker::Init(info, *mesh, true);
}
Napi::Value Geometry3D::rayIntersectFirst(const Napi::CallbackInfo& info) {
  return RayIntersectWorker::Init(info, *mesh, false);
}
// Each of the four holeExport methods starts its own worker on the same Mesh. Any required order
// among them is left to the worker classes and the JavaScript caller.
Napi::Value Geometry3D::holeExportInitialisation(const Napi::CallbackInfo& info) {
  return HoleExportInitialisationWorker::Init(info, *mesh);
}
Napi::Value Geometry3D::holeExportDoHole(const Napi::CallbackInfo& info) {
  return HoleExportDoHoleWorker::Init(info, *mesh);
}
Napi::Value Geometry3D::holeExportFinalize(const Napi::CallbackInfo& info) {
  return HoleExportFinalizeWorker::Init(info, *mesh);
}
Napi::Value Geometry3D::holeExportClean(const Napi::CallbackInfo& info) {
  return HoleExportCleanWorker::Init(info, *mesh);
}
Napi::Value Geometry3D::splitParts(const Napi::CallbackInfo& info) { return SplitPartsWorker::Init(info, *mesh); }
Napi::Value Geometry3D::applyMatrix(const Napi::CallbackInfo& info) { return ApplyMatrixWorker::Init(info); }
// Each planarCut method likewise passes the same Mesh to a separate worker, so any state carried
// between steps lives in the Mesh or in the workers, not in this wrapper.
Napi::Value Geometry3D::planarCutInitialisation(const Napi::CallbackInfo& info) {
  return PlanarCutInitialisationWorker::Init(info, *mesh);
}
Napi::Value Geometry3D::planarCutSetPlane(const Napi::CallbackInfo& info) {
  return PlanarCutSetPlaneWorker::Init(info, *mesh);
}
Napi::Value Geometry3D::planarCutUpdateMeshCaps(const Napi::CallbackInfo& info) {
  return PlanarCutUpdateMeshCapsWorker::Init(info, *mesh);
}
Napi::Value Geometry3D::planarCutBuildCap(const Napi::CallbackInfo& info) {
  return PlanarCutBuildCapWorker::Init(info, *mesh);
}
Napi::Value Geometry3D::planarCutGetResultingMeshes(const Napi::CallbackInfo& info) {
  return PlanarCutGetResultingMeshesWorker::Init(info, *mesh);
}
Napi::Value Geometry3D::planarCutSetCapsSelection(const Napi::CallbackInfo& info) {
  return PlanarCutSetCapsSelectionWorker::Init(info, *mesh);
}
Napi::Value Geometry3D::planarCutClear(const Napi::CallbackInfo& info) {
  return PlanarCutClearWorker::Init(info, *mesh);
}
Napi::Value Geometry3D::import(const Napi::CallbackInfo& info) { return ImportAsyncWorker::Init(info, this); }
Napi::Value Geometry3D::importRaw(const Napi::CallbackInfo& info) { return ImportRawAsyncWorker::Init(info); }
// Calls GetBoundingBox directly with the call info instead of going through a worker's Init.
Napi::Value Geometry3D::getBoundingBox(const Napi::CallbackInfo& info) { return GetBoundingBox(info); }
// Receives the wrapper's hash member instead of the Mesh.
Napi::Value Geometry3D::getHash(const Napi::CallbackInfo& info) { return GetHashAsyncWorker::Init(info, hash); }
Napi::Value Geometry3D::getVolume(const Napi::CallbackInfo& info) { return GetVolumeAsyncWorker::Init(info); }
Napi::Value Geometry3D::getHollowingGeometry(const Napi::CallbackInfo& info) {
  return GetHollowingGeometryAsyncWorker::Init(info, *mesh);
}
// The grid debug method and the grid support method each start their own grid support worker on
// the same Mesh.
Napi::Value Geometry3D::debugCenterGridSupportGrid(const Napi::CallbackInfo& info) {
  return GridSupportCenter::Init(info, *mesh);
}
Napi::Value Geometry3D::getSupportFromGridGeneration(const Napi::CallbackInfo& info) {
  return SupportGridGeneration::Init(info, *mesh);
}
Napi::Value Geometry3D::poissonSupportGeneration(const Napi::CallbackInfo& info) {
  return PoissonSupportGeneration::Init(info);
}
Napi::Value Geometry3D::getSupportFromPlanarCut(const Napi::CallbackInfo& info) {
  return SupportFromPlanarCutAsyncWorker::Init(info, *mesh);
}
// All the colors methods work on this Mesh, and the colorEnabled accessor reads mesh->colorEnabled
// from that same Mesh.
Napi::Value Geometry3D::colorsSetArroundPoint(const Napi::CallbackInfo& info) {
  return Colors_SetArroundPoint::Init(info, *mesh);
}
Napi::Value Geometry3D::colorsSetFromProjection(const Napi::CallbackInfo& info) {
  return Colors_SetFromProjection::Init(info, *mesh);
}
Napi::Value Geometry3D::colorsPrepare(const Napi::CallbackInfo& info) {
  return PrepareColorsAsyncWorker::Init(info, *mesh);
}
Napi::Value Geometry3D::colorsDisable(const Napi::CallbackInfo& info) {
  return ColorsDisableAsyncWorker::Init(info, *mesh);
}
Napi::Value Geometry3D::colorsClear(const Napi::CallbackInfo& info) { return Colors_Clear::Init(info, *mesh); }
Napi::Value Geometry3D::convexHull(const Napi::CallbackInfo& info) { return ConvexHull::Init(info); }
Napi::Value Geometry3D::concaveHull(const Napi::CallbackInfo& info) { return ConcaveHull::Init(info); }
Napi::Value Geometry3D::orthographicCameraFitToGeometry(const Napi::CallbackInfo& info) {
  return OrthographicCameraFitToGeometry_Async::Init(info, *mesh);
}

// Accessors: the state as the last operation left it.
Napi::Value Geometry3D::getPath(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), path); }

// Each getter builds a new JavaScript value from the current field on every read, so JavaScript
// sees the value at read time, not a live binding.
Napi::Value Geometry3D::getPrepared(const Napi::CallbackInfo& info) { return Napi::Boolean::New(info.Env(), prepared); }

// The getter reads borderCount from the Mesh's topoCache and runs no analysis, so it reports
// whatever last filled topoCache.
Napi::Value Geometry3D::getHoles(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), mesh->topoCache.borderCount);
}

Napi::Value Geometry3D::getManifold(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), mesh->topoCache.nonManifoldCount);
}

// The stats object is built by AnalyzeAsyncWorker's StatsObject, so its layout is defined in that
// worker.
Napi::Value Geometry3D::getAnalyzeStats(const Napi::CallbackInfo& info) {
  return AnalyzeAsyncWorker::StatsObject(info.Env(), mesh->topoCache);
}

// Follows the same pattern as analyzeStats, with FillHoleAsyncWorker formatting
// mesh->repairCounters.
Napi::Value Geometry3D::getRepairStats(const Napi::CallbackInfo& info) {
  return FillHoleAsyncWorker::RepairStatsObject(info.Env(), mesh->repairCounters);
}

// Unlike prepared, which is a wrapper member, fixed is read from the Mesh.
Napi::Value Geometry3D::getFixed(const Napi::CallbackInfo& info) { return Napi::Boolean::New(info.Env(), mesh->fixed); }

Napi::Value Geometry3D::getColorEnabled(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), mesh->colorEnabled);
}

}  // namespace volcore
