// przdump <file.prz>: prints the file as JSON and writes each layer image to
// out/frameNNNN.ppm (when the directory out exists).
#include "dumpkit/DumpProgram.h"
#include "przdump/PrzParser.h"

int main(int argc, char** argv) {
  return dumpkit::runDumpProgram(argc, argv, "<file.prz>", [](dumpkit::FileCursor* cursor, FILE* out) {
    return przdump::parsePrzFile(cursor, out, "out");
  });
}
