// Writers that dump meshes and matrices as C header text (constant array
// declarations) for debugging. 32-bit values are written as "0x" and eight
// upper-case hexadecimal digits; floats by their bits.
#pragma once

#include <cstdint>
#include <cstdio>

#include "T3D/MOrthoMat4f.h"

namespace volcore {

struct TempJSMesh;

void fprintHexa(FILE* file, uint32_t value);
void fprintMatrix(FILE* file, const char* name, const MOrthoMat4f& matrix);
void fprintCoordinates(FILE* file, const char* name, int count, const float* floats);
// The positions and indices of `mesh`, or null declarations when it is null
// or has no float.
void fprintMesh(FILE* file, const char* name, const TempJSMesh* mesh);

// Replaces `path` with "#pragma once", the outer and inner meshes and the
// matrix as "input". Does nothing when the file cannot be opened.
void exportInputMeshesToHeader(const char* path, const TempJSMesh* outer, const TempJSMesh* inner,
                               const MOrthoMat4f& matrix);
// Appends the hole matrix, type and resolution to `path`. Does nothing when
// the file cannot be opened.
void exportHoleToHeader(const char* path, const MOrthoMat4f& matrix, int holeType, int resolution);

}  // namespace volcore
