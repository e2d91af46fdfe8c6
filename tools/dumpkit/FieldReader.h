// Checked, named reads of printer file fields into JSON objects. A field that
// the file ends inside, or a count or length that the bytes left cannot
// hold, stops the parse with a ParseStop that names the field and its offset;
// the parser then prints the tree read so far.
#pragma once

#include <cstdint>
#include <string>

#include "dumpkit/FileCursor.h"
#include "dumpkit/Json.h"

namespace dumpkit {

struct ParseStop {
  std::string message;
};

// How a parse ended: whole, or stopped with a message for standard error.
struct ParseOutcome {
  bool complete = true;
  std::string stopMessage;
};

enum class ByteOrder { Big, Little };

// The kinds of fixed fields: unsigned integers (Int64 nodes), floats, raw
// bytes (a single-line ByteArray of width bytes), texts (width bytes up to
// the first NUL), and square matrices of 16-bit words copied in the
// machine's byte order (width words per side).
enum class FieldKind { U8, U16, U32, F32, Raw, Text, WordSquare };

struct FieldSpec {
  FieldKind kind;
  const char* key;
  uint32_t width = 0;
};

class FieldReader {
 public:
  FieldReader(JsonArena* arena, FileCursor* cursor) : arena_(arena), cursor_(cursor) {}

  // The next n bytes of the field named, or a stop.
  const uint8_t* take(const char* field, uint64_t n);
  uint32_t readU32(const char* field, ByteOrder order);
  // Adds the field to the object as a node of its kind; returns the value of
  // an integer field (0 for other kinds).
  uint64_t add(JsonNode* object, const FieldSpec& spec, ByteOrder order);
  // Adds each field of a table in turn.
  template <size_t N>
  void addAll(JsonNode* object, const FieldSpec (&table)[N], ByteOrder order) {
    for (const FieldSpec& spec : table) add(object, spec, order);
  }
  // Stops unless value items of bytesEach bytes, and bytesAfter more, fit in
  // the bytes left. The messages name the offset the parse stands at.
  void requireFits(const char* field, uint64_t value, uint64_t bytesEach, uint64_t bytesAfter) const;
  // Stops unless value is at least minimum.
  void requireAtLeast(const char* field, uint64_t value, uint64_t minimum, const char* what) const;
  uint64_t offset() const { return fileCursorOffset(cursor_); }
  uint64_t remaining() const { return fileCursorRemaining(cursor_); }
  JsonArena* arena() const { return arena_; }

 private:
  JsonArena* arena_;
  FileCursor* cursor_;
};

// The value of an integer member read earlier (0 when it is missing).
uint64_t memberValue(const JsonNode* object, const char* key);

}  // namespace dumpkit
