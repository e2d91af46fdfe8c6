/*
 * Loads a whole file into memory and walks it with a read position. fileCursorLoad maps a regular
 * file when mapFile allows it and otherwise reads it into a heap buffer; cursorRelease undoes
 * whichever was done, and the destructor calls it too. Every read goes through cursorBytes, the
 * single bounds check: a read that does not fit yields 0 or null and leaves the position where it
 * was. The file ends with writePnmFile, which writes a Netpbm image from a byte buffer.
 */
#include "dumpkit/FileCursor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dumpkit {

namespace {

// The next n bytes, or null (position unchanged) when fewer are left.
const uint8_t* cursorBytes(FileCursor* cursor, uint64_t n) {
  // Comparing the bytes left with n, rather than advancing the pointer first, keeps the position
  // inside the buffer.
  if (fileCursorRemaining(cursor) < n) return nullptr;
  const uint8_t* bytes = cursor->position;
  cursor->position += n;
  return bytes;
}

// The shift happens in int and the cast keeps the low 16 bits; bytes 12 34 give 0x1234.
uint16_t cursorHalfBE(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

uint16_t cursorHalfLE(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[1] << 8 | bytes[0]); }

float cursorFloatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Releases what the cursor holds.
void cursorRelease(FileCursor* cursor) {
  // unmapFile returns at once when the mapping holds no guard slot, so release works the same for
  // heap and caller-owned buffers.
  unmapFile(&cursor->mapping);
  // Only a buffer read by cursorRead is freed; mapped bytes and bytes given by fileCursorInitBytes
  // are not.
  if (cursor->ownsBuffer) std::free(const_cast<uint8_t*>(cursor->buffer));
  cursor->ownsBuffer = false;
  // With buffer, position and size cleared, offset and remaining both read 0.
  cursor->buffer = cursor->position = nullptr;
  cursor->size = 0;
}

// Reads the file into the heap; one byte more than its size, so that an
// empty file gets a buffer too.
bool cursorRead(FileCursor* cursor, int file, uint64_t expected) {
  // Asking for expected + 1 bytes means an empty file still gets a non-null buffer and the
  // position a valid start.
  auto* buffer = static_cast<uint8_t*>(std::malloc(expected + 1));
  if (buffer == nullptr) return false;
  uint64_t loaded = 0;
  while (loaded < expected) {
    ssize_t n = read(file, buffer + loaded, expected - loaded);
    // A read interrupted by a signal is retried rather than ending the load.
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended sooner than its stat size said, and a negative result is an error;
    // either way the bytes read so far are kept.
    if (n <= 0) break;
    loaded += static_cast<uint64_t>(n);
  }
  cursor->buffer = buffer;
  // The size is what was read, which can be less than the stat size.
  cursor->size = loaded;
  cursor->ownsBuffer = true;
  return true;
}

}  // namespace

FileCursor::~FileCursor() { cursorRelease(this); }

void fileCursorInit(FileCursor* cursor, const char* path) { cursor->path = path; }

void fileCursorInitBytes(FileCursor* cursor, const uint8_t* bytes, uint64_t size) {
  // The previous contents are released first; ownsBuffer stays false, so the caller's bytes are
  // never freed.
  cursorRelease(cursor);
  cursor->buffer = bytes;
  cursor->size = size;
  cursor->position = bytes;
}

bool fileCursorLoad(FileCursor* cursor) {
  // Opened without blocking, so that a pipe or a device is refused rather
  // than waited on; reads block again once the file is known to be regular.
  int file = open(cursor->path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return false;
  struct stat status;
  // Clearing the status flags with F_SETFL 0 takes O_NONBLOCK off again, so later reads block like
  // ordinary file reads.
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 || fcntl(file, F_SETFL, 0) != 0) {
    close(file);
    return false;
  }
  // Release happens only after every check has passed, so a refused path leaves the cursor's
  // previous contents in place.
  cursorRelease(cursor);
  auto expected = static_cast<uint64_t>(status.st_size);
  bool loaded = true;
  // mapFile refuses a size of 0, so an empty file always takes the heap path.
  if (mapFile(file, expected, &cursor->mapping)) {
    cursor->buffer = cursor->mapping.bytes;
    cursor->size = expected;
  } else {
    loaded = cursorRead(cursor, file, expected);
  }
  close(file);
  cursor->position = cursor->buffer;
  // When cursorRead fails, buffer and position are null and size 0 after the release, so every
  // later read yields 0 or null.
  return loaded;
}

bool fileCursorFileShrank(const FileCursor* cursor) { return mappedFileShrank(cursor->mapping); }

void fileCursorRewind(FileCursor* cursor) { cursor->position = cursor->buffer; }

uint8_t fileCursorReadU8(FileCursor* cursor) {
  const uint8_t* bytes = cursorBytes(cursor, 1);
  return bytes != nullptr ? bytes[0] : 0;
}

uint16_t fileCursorReadU16BE(FileCursor* cursor) {
  const uint8_t* bytes = cursorBytes(cursor, 2);
  return bytes != nullptr ? cursorHalfBE(bytes) : 0;
}

uint32_t fileCursorReadU32BE(FileCursor* cursor) {
  const uint8_t* bytes = cursorBytes(cursor, 4);
  // Bytes 12 34 56 78 give 0x12345678.
  return bytes != nullptr ? uint32_t{cursorHalfBE(bytes)} << 16 | cursorHalfBE(bytes + 2) : 0;
}

uint16_t fileCursorReadU16LE(FileCursor* cursor) {
  const uint8_t* bytes = cursorBytes(cursor, 2);
  return bytes != nullptr ? cursorHalfLE(bytes) : 0;
}

uint32_t fileCursorReadU32LE(FileCursor* cursor) {
  const uint8_t* bytes = cursorBytes(cursor, 4);
  // Bytes 12 34 56 78 give 0x78563412.
  return bytes != nullptr ? cursorHalfLE(bytes) | uint32_t{cursorHalfLE(bytes + 2)} << 16 : 0;
}

float fileCursorReadF32BE(FileCursor* cursor) { return cursorFloatFromBits(fileCursorReadU32BE(cursor)); }

float fileCursorReadF32LE(FileCursor* cursor) { return cursorFloatFromBits(fileCursorReadU32LE(cursor)); }

const uint8_t* fileCursorTake(FileCursor* cursor, uint64_t n) { return cursorBytes(cursor, n); }

const uint8_t* fileCursorHere(const FileCursor* cursor) { return cursor->position; }

uint64_t fileCursorOffset(const FileCursor* cursor) { return static_cast<uint64_t>(cursor->position - cursor->buffer); }

// Position stays between buffer and buffer + size, so this never wraps below zero.
uint64_t fileCursorRemaining(const FileCursor* cursor) { return cursor->size - fileCursorOffset(cursor); }

int writePnmFile(const char* path, const uint8_t* bytes, size_t size, unsigned width, unsigned height,
                 const char* magic) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return 0;
  // Magic "P5" for a 640 × 480 image writes the header "P5\n640 480\n255\n" before the bytes; a
  // size of 0 skips fwrite.
  bool written = std::fprintf(file, "%s\n%u %u\n255\n", magic, width, height) > 0 &&
                 (size == 0 || std::fwrite(bytes, 1, size, file) == size);
  // fclose runs whether or not the writes succeeded, and its failure, which can come from flushing
  // buffered bytes, also yields 0.
  return std::fclose(file) == 0 && written ? 1 : 0;
}

}  // namespace dumpkit
