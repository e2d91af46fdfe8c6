// The body of `export`: writes the mesh a view borrows from JS to `path` in
// the format its extension names: obj (OBJ text), stl (binary STL with unit
// face normals) or bin and trvmesh (the binary mesh format, version 2, with
// `value` as its caller value). Throws OperationError with the failure
// message: "File not known error" for any other extension and "Unable to
// write file" for a path with a NUL byte (both writing nothing) or a binary
// mesh file that cannot be created, "test error" for a write that fails.
// Throws std::out_of_range when a triangle index addresses no vertex.
#pragma once

#include <cstdint>
#include <string>

#include "mesh/TempJSMesh.h"

namespace volcore {

void exportMeshFile(const TempJSMesh& view, const std::string& path, int32_t value);

}  // namespace volcore
