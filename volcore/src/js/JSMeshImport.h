// Points a view at two JS ArrayBuffers (positions, indices) without copying
// them, and checks once that every triangle index addresses a vertex.
// A value that is not an ArrayBuffer throws the Node-API error.
#pragma once

#include <napi.h>

#include <memory>

#include "addon/CallArguments.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

void Import(TempJSMesh* view, Napi::ArrayBuffer positions, Napi::ArrayBuffer indices);

// A view, checked as above, of the bytes of two buffers held for a job
// (addon/CallArguments.h), which the caller keeps as long as the view and
// only reads through it.
void ImportHeld(TempJSMesh* view, const HeldBytes& positions, const HeldBytes& indices);

// A view, checked as above, of its own copies of the two buffers: for a job
// that must read nothing JS may change, transfer or free while it runs.
std::unique_ptr<TempJSMesh> ImportCopy(Napi::ArrayBuffer positions, Napi::ArrayBuffer indices);

}  // namespace volcore
