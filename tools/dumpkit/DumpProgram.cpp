/*
 * Runs a dump parser over the file named by the first argument and turns the outcome into an exit
 * status.
 */
#include "dumpkit/DumpProgram.h"

#include <new>

namespace dumpkit {

int runDumpProgram(int argc, char** argv, const char* usageArgument, DumpParser parse) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s %s\n", argc > 0 ? argv[0] : "", usageArgument);
    return 255;
  }
  FileCursor cursor;
  fileCursorInit(&cursor, argv[1]);
  if (!fileCursorLoad(&cursor)) {
    std::fprintf(stderr, "Could not open input file \"%s\"\n", argv[1]);
    return 255;
  }
  return dumpLoadedFile(&cursor, parse, stdout, stderr);
}

int dumpLoadedFile(FileCursor* cursor, DumpParser parse, FILE* out, FILE* err) {
  ParseOutcome outcome;
  try {
    outcome = parse(cursor, out);
  } catch (const std::bad_alloc&) {
    // An allocation failure becomes a stop that names the offset the cursor had reached.
    outcome = ParseOutcome{false, "out of memory at offset " + std::to_string(fileCursorOffset(cursor))};
  }
  // Flushes the dump before any message goes to err.
  std::fflush(out);
  // Checked before the outcome, so a file that shrank reports that instead of the stop it caused.
  if (fileCursorFileShrank(cursor)) {
    std::fprintf(err, "Could not read input file \"%s\": it shrank while it was read\n", cursor->path);
    return 1;
  }
  if (!outcome.complete) {
    std::fprintf(err, "%s\n", outcome.stopMessage.c_str());
    return 1;
  }
  if (fileCursorRemaining(cursor) > 0) {
    std::fprintf(out, "bytes left at end of file: %zu\n", static_cast<size_t>(fileCursorRemaining(cursor)));
  }
  return 0;
}

}  // namespace dumpkit
