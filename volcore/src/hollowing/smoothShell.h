// Implicit smoothing of a shell: one backward-Euler step of the
// mean-curvature flow over the cotangent Laplacian L and the Voronoi mass
// matrix M of the shell (kernels/cotmatrix.h, kernels/massmatrix.h). The new
// positions U solve (M - strength L) U = M V, the matrix assembled in double
// precision from the positions taken relative to the centre of their box
// (so that the result does not depend on where the shell lies), factored by
// a supernodal Cholesky factorisation under a nested-dissection ordering
// (kernels/SupernodalCholesky.h), the three columns solved at once. A
// larger strength smooths more; the faces are kept. A face of zero area
// weighs nothing.
#pragma once

#include "kernels/MeshMatrices.h"

namespace volcore {

// The smoothing threshold: a strength at or below it (or NaN) leaves the shell as it is.
inline constexpr float kSmoothThreshold = 0.001f;

// Replaces V by the smoothed positions and returns true, or leaves V as it
// was and returns false when there is no vertex, the factorisation or the
// solve fails (a vertex that no face of some area uses makes the system
// singular) or any smoothed coordinate is not finite. Throws
// std::out_of_range on a face whose vertex numbers are not rows of V.
bool smoothShell(kernels::MatrixX3f& V, const kernels::FacesRef& F, float strength);

}  // namespace volcore
