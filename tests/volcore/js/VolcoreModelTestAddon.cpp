// Test-only addon: drives the JS mesh view, the mesh-producing path (weld,
// box, volume, export) and the JS value conversions from JS.
#include <napi.h>

#include <exception>

#include "js/JSMeshExport.h"
#include "js/JSMeshImport.h"
#include "js/NAPIDataTransfer.h"
#include "mesh/Bounding.h"
#include "mesh/Optimize.h"
#include "mesh/Volume.h"

namespace volcore {

namespace {

// Native failures become JS errors, as an operation's frame would report them.
template <class Body>
Napi::Value guarded(const Napi::CallbackInfo& info, Body body) {
  // Napi::Error is rethrown untouched, so an error that already carries a JS value keeps it; any
  // other std::exception becomes a JS error with its message, and exceptions of other types are
  // not caught here.
  try {
    return body();
  } catch (const Napi::Error&) {
    throw;
  } catch (const std::exception& error) {
    throw Napi::Error::New(info.Env(), error.what());
  }
}

// Argument 0 is the positions buffer and argument 1 the indices buffer; Import fills the view from
// both.
TempJSMesh viewOf(const Napi::CallbackInfo& info) {
  TempJSMesh view;
  Import(&view, info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>());
  return view;
}

// (positions, indices) -> {floatCount, intCount, indicesInRange}
Napi::Value View(const Napi::CallbackInfo& info) {
  // Reports what Import made of the buffers without checking the indices, so indices out of range
  // come back as indicesInRange false instead of an error.
  const TempJSMesh view = viewOf(info);
  Napi::Object result = Napi::Object::New(info.Env());
  result.Set("floatCount", static_cast<double>(view.floatCount));
  result.Set("intCount", static_cast<double>(view.intCount));
  result.Set("indicesInRange", view.indicesInRange);
  return result;
}

// (positions, indices, epsilon) -> the JS mesh object of the welded copy,
// with its box, its volume and a former centre of (1, 2, 3).
Napi::Value WeldAndExport(const Napi::CallbackInfo& info) {
  return guarded(info, [&]() -> Napi::Value {
    const TempJSMesh view = viewOf(info);
    // The indices are checked before the maps read the buffers; since this runs inside guarded, a
    // failure here reaches JS as an error.
    view.RequireValidIndices();
    SharedJSMesh mesh;
    // Positions are read as VertexCount() rows of three coordinates and indices as TriangleCount()
    // rows of three corners, then assigned to the mesh.
    mesh.V = Eigen::Map<const SharedJSMesh::Vertices>(view.positions, static_cast<Eigen::Index>(view.VertexCount()), 3);
    mesh.F = Eigen::Map<const SharedJSMesh::Faces>(view.indices, static_cast<Eigen::Index>(view.TriangleCount()), 3);
    // Argument 2 is the weld epsilon, read as a float.
    Optimize(&mesh, info[2].As<Napi::Number>().FloatValue(), nullptr);
    // Bounding is skipped when no vertices remain after the weld.
    if (mesh.V.rows() > 0) Bounding(&mesh);
    mesh.volume = Volume(&mesh);
    // Fixed values, so a JS test can tell that the former centre goes through Export unchanged.
    mesh.formerCenter[0] = 1;
    mesh.formerCenter[1] = 2;
    mesh.formerCenter[2] = 3;
    Napi::Object result = Napi::Object::New(info.Env());
    Export(&mesh, result, info.Env());
    return result;
  });
}

// A default-constructed mesh shows what Export writes for a mesh with no vertices and no faces;
// unlike WeldAndExport, this is not wrapped in guarded.
Napi::Value ExportEmpty(const Napi::CallbackInfo& info) {
  const SharedJSMesh mesh;
  Napi::Object result = Napi::Object::New(info.Env());
  Export(&mesh, result, info.Env());
  return result;
}

// (array, row, column) -> element (row, column) of readMatrix(array)
Napi::Value ReadMatrixElement(const Napi::CallbackInfo& info) {
  // Argument 0 is any value readMatrix accepts; arguments 1 and 2 are read as 32-bit integers for
  // the row and the column.
  const NAPIDataTransfer::Matrix m = NAPIDataTransfer::readMatrix(info.Env(), info[0]);
  return Napi::Number::New(info.Env(),
                           m(info[1].As<Napi::Number>().Int32Value(), info[2].As<Napi::Number>().Int32Value()));
}

// Writing back what was just read lets JS compare both directions of the conversion in one call.
Napi::Value MatrixRoundTrip(const Napi::CallbackInfo& info) {
  return NAPIDataTransfer::writeMatrix(info.Env(), NAPIDataTransfer::readMatrix(info.Env(), info[0]));
}

Napi::Value VectorRoundTrip(const Napi::CallbackInfo& info) {
  const MVec3f v = NAPIDataTransfer::readVector(info.Env(), info[0]);
  return NAPIDataTransfer::writeVector(info.Env(), v.x, v.y, v.z);
}

Napi::Value WriteVector4(const Napi::CallbackInfo& info) {
  // Reads argument i as a float, so arguments 0 to 3 become the four components in order.
  const auto f = [&](int i) { return info[i].As<Napi::Number>().FloatValue(); };
  return NAPIDataTransfer::writeVector(info.Env(), f(0), f(1), f(2), f(3));
}

Napi::Value PointsRoundTrip(const Napi::CallbackInfo& info) {
  return NAPIDataTransfer::write2DPoints(info.Env(), NAPIDataTransfer::read2DPoints(info.Env(), info[0]));
}

// Each export name here is the one the JS tests call; NODE_API_MODULE below registers Init under
// volcoremodeltest.
Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("view", Napi::Function::New(env, View));
  exports.Set("weldAndExport", Napi::Function::New(env, WeldAndExport));
  exports.Set("exportEmpty", Napi::Function::New(env, ExportEmpty));
  exports.Set("readMatrixElement", Napi::Function::New(env, ReadMatrixElement));
  exports.Set("matrixRoundTrip", Napi::Function::New(env, MatrixRoundTrip));
  exports.Set("vectorRoundTrip", Napi::Function::New(env, VectorRoundTrip));
  exports.Set("writeVector4", Napi::Function::New(env, WriteVector4));
  exports.Set("pointsRoundTrip", Napi::Function::New(env, PointsRoundTrip));
  return exports;
}

}  // namespace

}  // namespace volcore

using volcore::Init;
NODE_API_MODULE(volcoremodeltest, Init)
