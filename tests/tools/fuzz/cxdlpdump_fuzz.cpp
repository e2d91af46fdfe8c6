// Fuzz target: the .cxdlpv4 parser on arbitrary bytes.
#include "FuzzOutput.h"
#include "cxdlpdump/CxdlpParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dumpkit::FileCursor cursor;
  dumpkit::fileCursorInitBytes(&cursor, data, size);
  cxdlpdump::parseCxdlpFile(&cursor, dumpkit::fuzzOutput());
  return 0;
}
