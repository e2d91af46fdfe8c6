// The .cxdlpv4 printer file: two length-prefixed texts and a version
// (big-endian), a little-endian header, two image records, the print and
// slice parameters, the layer definitions and layer records, skipped trailing
// bytes and a big-endian CRC of everything before it. parseCxdlpFile prints it
// as JSON, with each image and layer data block summed by Adler-32.
#pragma once

#include <cstdio>

#include "dumpkit/FieldReader.h"
#include "dumpkit/FileCursor.h"

namespace cxdlpdump {

// Reads the file strictly in sequence: the stored offsets are printed, never
// used to seek; a layer record that does not start at its definition's
// DataAddress is reported and read where it stands. The messages go to out:
// those of the layers and the trailing bytes before the JSON, a CRC mismatch
// after it.
dumpkit::ParseOutcome parseCxdlpFile(dumpkit::FileCursor* cursor, FILE* out);

}  // namespace cxdlpdump
