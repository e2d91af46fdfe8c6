// Shared by the fuzz targets of the dump programs' parsers: where their
// output goes.
#pragma once

#include <cstdio>

namespace dumpkit {

// The JSON and the messages of every input go nowhere.
inline FILE* fuzzOutput() {
  static FILE* sink = std::fopen("/dev/null", "w");
  return sink;
}

}  // namespace dumpkit
