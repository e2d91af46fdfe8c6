// The .prz printer file: a 195,477-byte big-endian header with two preview
// images, one record per layer holding the layer's run-length codes, and an
// 11-byte closing tag. parsePrzFile prints it as JSON and writes each layer
// as a greyscale image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dumpkit/FieldReader.h"
#include "dumpkit/FileCursor.h"

namespace przdump {

// What decoding one layer found wrong in its codes: pixels of runs that went
// past the image (dropped), and a code whose bytes the field cut off (the
// decoding ends before it).
struct LayerDamage {
  uint64_t pixelsDropped = 0;
  bool codeCutOff = false;
  uint64_t cutOffAt = 0;
};

// Decodes the n code bytes of a layer into an image of pixels bytes; the
// pixels that no run reaches are 0.
LayerDamage decodePrzLayer(const uint8_t* codes, size_t n, uint8_t* image, uint64_t pixels);

// Dumps the file at the cursor as JSON on out, with the findings in the layer
// data before it, and writes layer i to <frameDirectory>/frame%04u.ppm (no
// frames for a null directory; a frame that cannot be written is skipped).
dumpkit::ParseOutcome parsePrzFile(dumpkit::FileCursor* cursor, FILE* out, const char* frameDirectory);

}  // namespace przdump
