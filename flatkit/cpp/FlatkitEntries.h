// The entries of the flatkit module: one function per exported function and
// per class method, each reached from JS with the call's information.
// Shape2D's methods first check that `this` is a Shape2D (a TypeError
// otherwise) and find its native state.
#pragma once

#include <napi.h>

namespace flatkit {

// Module functions.
Napi::Value test(const Napi::CallbackInfo& info);
Napi::Value logAll(const Napi::CallbackInfo& info);
Napi::Value setDebug(const Napi::CallbackInfo& info);
Napi::Value clipperOffsetToPolyTree(const Napi::CallbackInfo& info);
Napi::Value clipperExecutePathToPolyTree(const Napi::CallbackInfo& info);
Napi::Value clipperDualSubtractPathToPolyTree(const Napi::CallbackInfo& info);
Napi::Value polyIntersectToLine(const Napi::CallbackInfo& info);
Napi::Value clipperFillAreaToPolyTree(const Napi::CallbackInfo& info);
Napi::Value slicerPrepare(const Napi::CallbackInfo& info);
// Also the method Slicer.SliceZ.
Napi::Value slicerSliceZ(const Napi::CallbackInfo& info);
// Also the method Geo.GyroidSlice.
Napi::Value GyroidSlice(const Napi::CallbackInfo& info);
Napi::Value GyroidConnectOpenPolys(const Napi::CallbackInfo& info);

// Shape2D methods.
Napi::Value shape2DAddPaths(const Napi::CallbackInfo& info);
Napi::Value shape2DInit(const Napi::CallbackInfo& info);
Napi::Value shape2DAddPathsToOffset(const Napi::CallbackInfo& info);
Napi::Value shape2DExecuteClipper(const Napi::CallbackInfo& info);
Napi::Value shape2DExecuteClipperOffset(const Napi::CallbackInfo& info);
Napi::Value shape2DCleanClipperPolygons(const Napi::CallbackInfo& info);
Napi::Value shape2DCleanClipperAddon(const Napi::CallbackInfo& info);
Napi::Value shape2DExportPolyFromPaths(const Napi::CallbackInfo& info);

// Slicer.init and Geo.init: the object they were called on.
Napi::Value returnThis(const Napi::CallbackInfo& info);

}  // namespace flatkit
