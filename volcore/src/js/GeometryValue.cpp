/*
 * Unwraps the Geometry behind a JS value and returns its Mesh by reference.
 */
#include "js/GeometryValue.h"

#include "Geometry3D.h"

namespace volcore {

Mesh& MeshOfGeometry(const Napi::Value& value) { return *Geometry3D::FromValue(value)->mesh; }

}  // namespace volcore
