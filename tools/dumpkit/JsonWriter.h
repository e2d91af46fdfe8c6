// Buffered output of a JSON tree (Json.h): one member per line with
// two-blank indentation, raw strings, "%g" floats, upper-case hex bytes and
// words, null for a missing node and for the smallest Int64.
#pragma once

#include <cstddef>
#include <cstdio>

#include "dumpkit/Json.h"

namespace dumpkit {

// The buffer grows from 64 KiB to 4 MiB, then is written out whenever full:
// a small dump takes no more than it needs, a large one goes out in large
// pieces.
constexpr size_t kJsonWriterFirstBufferSize = 0x10000;
constexpr size_t kJsonWriterBufferSize = 0x400000;

// The output file (not owned), the buffer, the bytes in it and its size.
struct JsonWriter {
  FILE* file;
  char* buffer;
  size_t fill;
  size_t capacity;
};

// Takes the buffer (std::bad_alloc whenever the heap refuses it).
void jsonWriterInit(JsonWriter* writer, FILE* file);
// Flushes, frees the buffer and leaves the file open.
void jsonWriterClose(JsonWriter* writer);
void jsonWriterFlush(JsonWriter* writer);
void jsonWriterPutChar(JsonWriter* writer, char c);
void jsonWriterPutText(JsonWriter* writer, const char* text);
void jsonWriterPutSpaces(JsonWriter* writer, size_t n);
// Flushes, then prints straight to the file, so the output keeps its order.
void jsonWriterPrintf(JsonWriter* writer, const char* format, ...) __attribute__((format(printf, 2, 3)));
void jsonWriteNode(JsonWriter* writer, const JsonNode* node, int depth);
// Prints the root at depth 0 and one line end.
void jsonDump(FILE* file, const JsonNode* root);

}  // namespace dumpkit
