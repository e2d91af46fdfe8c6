// cxdlpdump <file.cxdlpv4>: prints the file as JSON and checks its CRC.
#include "cxdlpdump/CxdlpParser.h"
#include "dumpkit/DumpProgram.h"

int main(int argc, char** argv) {
  return dumpkit::runDumpProgram(argc, argv, "<file.cxdlpv4>", cxdlpdump::parseCxdlpFile);
}
