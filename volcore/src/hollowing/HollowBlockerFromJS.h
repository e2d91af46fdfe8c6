// The hollow blocker a hollowing call hands over in two ArrayBuffers.
#pragma once

#include <napi.h>

#include <Eigen/Core>

#include <memory>

#include "hollowing/HollowBlocker.h"

namespace volcore {

// A blocker holding copies of the two buffers (positions read first), tied to the
// Geometry's state and carrying the object's scale; the indices are checked
// against the positions once here, and HollowBlocker::init fails on them when
// one addresses no vertex. A value that is not an ArrayBuffer throws the
// Node-API error.
std::unique_ptr<HollowBlocker> CreateHollowBlockerFromNAPIObjects(Mesh& mesh, Napi::ArrayBuffer positions,
                                                                  Napi::ArrayBuffer indices,
                                                                  const Eigen::Vector3f& scale);

}  // namespace volcore
