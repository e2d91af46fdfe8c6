// The two checksums of printer files: Adler-32 (RFC 1950) over image and
// layer data, and the CRC-32 over the reflected polynomial 0xEDB88320 that
// a .cxdlpv4 file ends with. That CRC starts from a state of 0 and is not
// inverted at the end ("abc" gives 0xCA6598D0).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dumpkit {

// 1 for no bytes.
uint32_t adler32(const uint8_t* data, size_t n);
// Runs the state over n bytes; the caller starts it at 0.
void crc32Update(uint32_t* state, const uint8_t* data, size_t n);
// The CRC of the bytes run so far: the state as it is.
inline uint32_t crc32Value(uint32_t state) { return state; }

}  // namespace dumpkit
