// The native state of a Geometry that comes as a JS value nested in an
// operation's arguments (the models placed for slicingCPU), for entries that
// must not know the Geometry class. A JS value that is not a Geometry throws
// a JS TypeError (see Geometry3D::FromValue).
#pragma once

#include <napi.h>

namespace volcore {

struct Mesh;

// The Mesh of the Geometry `value` holds; it lives as long as that JS object.
Mesh& MeshOfGeometry(const Napi::Value& value);

}  // namespace volcore
