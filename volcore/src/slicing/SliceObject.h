// Cuts one placed mesh at a list of heights into the layers of the slice
// cache: per height, the mesh/plane cut through the query tree, taken to
// world X and Y, nested into polygons with holes and oriented.
#pragma once

#include <vector>

#include "T3D/MOrthoMat4f.h"
#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"
#include "slicing/CacheSlices.h"

namespace volcore {

// Appends the polygons of the mesh (V, F) placed by `matrix` at heights[i] to
// layers[i], for every i, spread over the hardware threads.
void SliceObject(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree,
                 const MOrthoMat4f& matrix, const std::vector<float>& heights, std::vector<CacheSlices::Layer>& layers);

}  // namespace volcore
