// The cavities of a model that a drain hole must not open.
//
// A hole joins the cavity it reaches to the surface it enters through. A
// body left as it is among overlapping bodies (not part of their union) and
// reaching into that cavity then stands in it as a solid of its own, and the
// print cures the cavity back wherever it reaches: such a cavity is sealed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace volcore {

// A triangle mesh borrowed as its buffers: x y z per vertex, three indices
// per triangle, every index addressing a vertex.
struct FaceSoup {
  const float* positions = nullptr;
  size_t vertexCount = 0;
  const int32_t* indices = nullptr;
  size_t triangleCount = 0;
};

// One flag per face of the model, then of the second shell when there is
// one: 1 for the faces of sealed cavities; empty when no cavity is sealed.
// A cavity is a closed component of faces joined through edges that
// encloses a negative volume (a shell facing inward), of the model or of the
// second shell. bodyFaces lists the model's faces of the bodies left as they
// are among overlapping bodies. A body reaches into a cavity when its faces
// meet the cavity's, or when the cavity's box lies inside its own; a cavity
// is sealed when a body left as given reaches into it and so does another
// body of the model. One that a single body reaches is that body's own.
std::vector<uint8_t> sealedCavityFaces(const FaceSoup& model, const std::vector<int32_t>& bodyFaces,
                                       const FaceSoup* second);

}  // namespace volcore
