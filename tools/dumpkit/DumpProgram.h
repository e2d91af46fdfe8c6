// The command line shared by the dump programs: one argument, the file;
// usage and open failures on standard error with exit status 255; a parse
// that stops early, or a file that shrank while it was read, prints its
// message on standard error and exits 1; the bytes left unread are reported
// after the dump, which exits 0.
#pragma once

#include <cstdio>

#include "dumpkit/FieldReader.h"
#include "dumpkit/FileCursor.h"

namespace dumpkit {

using DumpParser = ParseOutcome (*)(FileCursor* cursor, FILE* out);

// usageArgument: what the usage line names after the program ("<file.prz>").
int runDumpProgram(int argc, char** argv, const char* usageArgument, DumpParser parse);

// What the program does once the file is loaded at the cursor: dumps it on
// out, a stop on err, and returns the exit status (1 for a stop, else 0).
int dumpLoadedFile(FileCursor* cursor, DumpParser parse, FILE* out, FILE* err);

}  // namespace dumpkit
