// A printer file read whole into memory and walked field after field, and
// the greyscale image file that przdump writes per layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dumpkit/FileMapping.h"

namespace dumpkit {

// The file's bytes and the read position. Every read and every handed-out
// range lies within the loaded bytes: a read that does not fit yields 0 and a
// range that does not fit is null, and neither moves the position (the
// parsers check the bytes left first and stop with the field's name). A loaded
// file is mapped when the system allows it (its pages come straight from the
// page cache), else read into the heap.
struct FileCursor {
  const char* path = nullptr;
  const uint8_t* buffer = nullptr;
  uint64_t size = 0;
  const uint8_t* position = nullptr;
  bool ownsBuffer = false;
  FileMapping mapping;

  FileCursor() = default;
  FileCursor(const FileCursor&) = delete;
  FileCursor& operator=(const FileCursor&) = delete;
  ~FileCursor();
};

void fileCursorInit(FileCursor* cursor, const char* path);
// A cursor over bytes that the caller keeps (tests and fuzzers).
void fileCursorInitBytes(FileCursor* cursor, const uint8_t* bytes, uint64_t size);
// Loads the whole file. False when it cannot be opened, is not a regular file
// (a directory, a pipe, a device) or its bytes cannot be held; the size is
// that of the bytes actually read (mapped: the file's size).
bool fileCursorLoad(FileCursor* cursor);
// Whether the mapped file shrank while it was read: the bytes past its new
// end read as zeros, so the parse read something other than the file.
bool fileCursorFileShrank(const FileCursor* cursor);
void fileCursorRewind(FileCursor* cursor);
uint8_t fileCursorReadU8(FileCursor* cursor);
uint16_t fileCursorReadU16BE(FileCursor* cursor);
uint32_t fileCursorReadU32BE(FileCursor* cursor);
uint16_t fileCursorReadU16LE(FileCursor* cursor);
uint32_t fileCursorReadU32LE(FileCursor* cursor);
float fileCursorReadF32BE(FileCursor* cursor);
float fileCursorReadF32LE(FileCursor* cursor);
const uint8_t* fileCursorTake(FileCursor* cursor, uint64_t n);
const uint8_t* fileCursorHere(const FileCursor* cursor);
uint64_t fileCursorOffset(const FileCursor* cursor);
uint64_t fileCursorRemaining(const FileCursor* cursor);

// Writes a Netpbm image: the magic line, "width height", "255" and the bytes.
// 1 when the whole file was written, 0 when it could not be created (nothing
// is written then) or a write failed.
int writePnmFile(const char* path, const uint8_t* bytes, size_t size, unsigned width, unsigned height,
                 const char* magic);

}  // namespace dumpkit
