// Raw mesh dump for debugging: int32 float count F, int32 integer count I,
// then F floats and I integers, little-endian, no other header.
#pragma once

#include <cstdint>
#include <vector>

namespace volcore {

// Writes the dump; false when the file cannot be opened.
[[nodiscard]] bool mDebugExportMesh(const char* path, int floatCount, const float* floats, int intCount,
                                    const int32_t* ints);

// Reads a dump; false when the file cannot be opened or a count is not
// positive, or when the counts claim more data than the file holds, leaving
// both vectors untouched.
[[nodiscard]] bool mDebugImportMesh(const char* path, std::vector<float>& floats, std::vector<int32_t>& ints);

}  // namespace volcore
