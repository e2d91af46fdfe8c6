/*
 * Serializes a tree of JsonNode values into a growable byte buffer and writes that buffer to a
 * FILE in large pieces. jsonWriteNode dispatches on the node type to the object, list and matrix
 * writers. Those writers call back into it for nested nodes and pass depth + 1, so writerBreak can
 * indent. Every write goes through writerReserve or jsonWriterPutChar, which grow the buffer up to
 * kJsonWriterBufferSize and then flush it. jsonWriterInit must come first and jsonWriterClose
 * last, as in jsonDump. Byte and word items are copied from one compile-time table of hex text.
 */
#include "dumpkit/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace dumpkit {

namespace {

// The longest piece the writer appends at once: a "%g" float, an Int64 or a
// hex item with its separator.
constexpr size_t kWriterLongestPiece = 64;

// ", 0xHH" for every byte value: the separator and item of a single-line
// byte array, copied whole in its hot loop.
struct HexByteTable {
  // Each entry is exactly six characters with no terminator, and callers copy from an offset into
  // it: +1 gives " 0xHH", +2 gives "0xHH" and +4 gives "HH".
  char text[256][6];
  constexpr HexByteTable() : text() {
    const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < 256; ++i) {
      text[i][0] = ',';
      text[i][1] = ' ';
      text[i][2] = '0';
      text[i][3] = 'x';
      text[i][4] = digits[i >> 4];
      text[i][5] = digits[i & 15];
    }
  }
};
// The table is built at compile time, so the hot loops copy text and do no formatting.
constexpr HexByteTable kHexBytes;

// Makes room for n more bytes (at most the largest buffer): grows the buffer
// while it is below its largest size, else writes it out.
void writerMakeRoom(JsonWriter* writer, size_t n) {
  // The buffer grows before any flush: it at least doubles, or grows to fit the request, capped at
  // the largest size. For example, capacity 65536, fill 65500 and n 64 give min(4194304,
  // max(131072, 65564)) = 131072.
  if (writer->capacity < kJsonWriterBufferSize) {
    size_t capacity = std::min(kJsonWriterBufferSize, std::max(2 * writer->capacity, writer->fill + n));
    // When realloc fails it leaves the old block in place, so writer->buffer is replaced only
    // after a successful call.
    auto* grown = static_cast<char*>(std::realloc(writer->buffer, capacity));
    if (grown == nullptr) throw std::bad_alloc();
    writer->buffer = grown;
    writer->capacity = capacity;
  }
  // Once the buffer has reached its largest size, writing it out empties it, after which n bytes
  // fit whenever n is at most the capacity.
  if (writer->fill + n > writer->capacity) jsonWriterFlush(writer);
}

// Room for n more bytes in the buffer.
inline char* writerReserve(JsonWriter* writer, size_t n) {
  // The common case costs one comparison; growing and flushing stay in writerMakeRoom.
  if (writer->fill + n > writer->capacity) writerMakeRoom(writer, n);
  // The returned pointer is valid only until the next write, because growing may move the buffer
  // and flushing reuses it. Callers advance fill themselves by the number of bytes they actually
  // wrote.
  return writer->buffer + writer->fill;
}

inline void writerAppend(JsonWriter* writer, const char* bytes, size_t n) {
  std::memcpy(writerReserve(writer, n), bytes, n);
  writer->fill += n;
}

void writerPutInt64(JsonWriter* writer, int64_t value) {
  if (value == std::numeric_limits<int64_t>::min()) {
    writerAppend(writer, "null", 4);
    return;
  }
  // This reserves the full 64 bytes, but fill moves only by the digits that to_chars actually
  // wrote.
  char* at = writerReserve(writer, kWriterLongestPiece);
  writer->fill += std::to_chars(at, at + kWriterLongestPiece, value).ptr - at;
}

void writerPutFloat(JsonWriter* writer, uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  char* at = writerReserve(writer, kWriterLongestPiece);
  // snprintf returns the length it wrote. A float printed with %g, including inf and nan, stays
  // far below 64 characters, so n is exactly the number of bytes appended.
  int n = std::snprintf(at, kWriterLongestPiece, "%g", static_cast<double>(value));
  writer->fill += static_cast<size_t>(n);
}

// Skipping the ", " at the front of the entry leaves "0xHH".
void writerPutHexByte(JsonWriter* writer, uint8_t value) { writerAppend(writer, kHexBytes.text[value] + 2, 4); }

// Between a container's brackets and its items: on one line a blank (none
// with the no-separator bit), else a line end and the depth's indentation.
void writerBreak(JsonWriter* writer, const JsonNode* node, int depth) {
  if ((node->flags & kJsonSingleLine) != 0) {
    if ((node->flags & kJsonNoSeparator) == 0) jsonWriterPutChar(writer, ' ');
    return;
  }
  jsonWriterPutChar(writer, '\n');
  // Indentation is two blanks per depth level, so items at depth 3 start after six blanks.
  jsonWriterPutSpaces(writer, 2 * static_cast<size_t>(depth));
}

void writerItemBreak(JsonWriter* writer, const JsonNode* node, int depth, uint32_t i) {
  // With the eighth-item bit, items 0, 8, 16 and so on start with a full break, and the others
  // follow a single blank; for example, i = 9 gets a blank.
  if ((node->flags & kJsonEighthItemBreaks) != 0 && i % 8 != 0) {
    jsonWriterPutChar(writer, ' ');
    return;
  }
  writerBreak(writer, node, depth);
}

void writeObject(JsonWriter* writer, const JsonNode* node, int depth) {
  // The payload points at parallel key and value arrays, each holding count entries.
  const auto* body = reinterpret_cast<const JsonObjectBody*>(node->payload);
  jsonWriterPutChar(writer, '{');
  bool first = true;
  for (uint32_t i = 0; i < node->count; ++i) {
    if (body->keys[i] == nullptr) continue;  // removed
    // first tracks the first key actually written rather than i == 0, so a removed first key
    // leaves no leading comma.
    if (!first) jsonWriterPutChar(writer, ',');
    first = false;
    writerBreak(writer, node, depth + 1);
    jsonWriterPutChar(writer, '"');
    jsonWriterPutText(writer, body->keys[i]);
    writerAppend(writer, "\":", 2);
    jsonWriteNode(writer, body->values[i], depth + 1);
  }
  // An empty object still gets this closing break, so when it is not single-line its braces sit on
  // separate lines.
  writerBreak(writer, node, depth);
  jsonWriterPutChar(writer, '}');
}

// Items of a single-line byte array with blanks after the commas: the bulk of
// a dump, so each separator and item is one table copy.
void writeSingleLineBytes(JsonWriter* writer, const uint8_t* bytes, uint32_t count) {
  // count is at least 1 here because writeList checks it, so bytes[0] exists. Only the first item
  // lacks a comma: bytes 0x0A 0xFF give " 0x0A, 0xFF".
  writerAppend(writer, " 0x", 3);
  writerAppend(writer, kHexBytes.text[bytes[0]] + 4, 2);
  for (uint32_t i = 1; i < count; ++i) writerAppend(writer, kHexBytes.text[bytes[i]], 6);
}

// Arrays, Int32Arrays and ByteArrays: items separated by commas and item
// breaks.
void writeList(JsonWriter* writer, const JsonNode* node, int depth) {
  uint32_t type = jsonType(node);
  jsonWriterPutChar(writer, '[');
  const uint32_t plainSingleLine = kJsonSingleLine;
  // Only the plain single-line case takes the table path. A byte array that also has the
  // no-separator or eighth-item bit goes through the item loop, which honours those bits.
  if (type == JsonByteArray && node->count > 0 &&
      (node->flags & (kJsonSingleLine | kJsonNoSeparator | kJsonEighthItemBreaks)) == plainSingleLine) {
    writeSingleLineBytes(writer, reinterpret_cast<const uint8_t*>(node->payload), node->count);
  } else {
    for (uint32_t i = 0; i < node->count; ++i) {
      if (i > 0) jsonWriterPutChar(writer, ',');
      writerItemBreak(writer, node, depth + 1, i);
      if (type == JsonArray) {
        jsonWriteNode(writer, reinterpret_cast<JsonNode* const*>(node->payload)[i], depth + 1);
      } else if (type == JsonInt32Array) {
        // Each item is widened to int64, so an Int32 value can never hit the null case in
        // writerPutInt64.
        writerPutInt64(writer, reinterpret_cast<const int32_t*>(node->payload)[i]);
      } else {
        writerPutHexByte(writer, reinterpret_cast<const uint8_t*>(node->payload)[i]);
      }
    }
  }
  writerBreak(writer, node, depth);
  jsonWriterPutChar(writer, ']');
}

// One matrix row: "[", the items as " 0xHH" (bytes) or " 0xHHHH" (words)
// separated by commas, " ]"; written in one piece.
void writeMatrixRow(JsonWriter* writer, const uint8_t* row, uint32_t width, bool words) {
  // The reservation is 3 bytes for '[', the closing blank and ']', plus at most 8 per column: a
  // comma and 7 characters for a word.
  char* start = writerReserve(writer, 3 + size_t{width} * 8);
  char* at = start;
  *at++ = '[';
  for (uint32_t column = 0; column < width; ++column) {
    if (column > 0) *at++ = ',';
    if (words) {
      uint16_t word;
      // memcpy is used because row need not be aligned. The word takes the machine's byte order,
      // and its high byte is printed first.
      std::memcpy(&word, row + 2 * size_t{column}, sizeof word);
      // For example, word 0x12AB gives " 0x12" from entry 0x12 at offset +1, then "AB" from entry
      // 0xAB at offset +4.
      std::memcpy(at, kHexBytes.text[word >> 8] + 1, 5);
      std::memcpy(at + 5, kHexBytes.text[word & 0xFF] + 4, 2);
      at += 7;
    } else {
      std::memcpy(at, kHexBytes.text[row[column]] + 1, 5);
      at += 5;
    }
  }
  *at++ = ' ';
  *at++ = ']';
  // fill moves once for the whole row, after all of its bytes are in place.
  writer->fill += static_cast<size_t>(at - start);
}

void writeMatrix(JsonWriter* writer, const JsonNode* node, int depth) {
  const auto* body = reinterpret_cast<const JsonMatrixBody*>(node->payload);
  bool words = jsonType(node) == JsonWordMatrix;
  // Rows are packed one after another, and row * rowBytes is computed in size_t.
  size_t rowBytes = size_t{body->width} * (words ? 2 : 1);
  jsonWriterPutChar(writer, '[');
  for (uint32_t row = 0; row < body->height; ++row) {
    if (row > 0) jsonWriterPutChar(writer, ',');
    writerBreak(writer, node, depth + 1);
    writeMatrixRow(writer, static_cast<const uint8_t*>(body->data) + row * rowBytes, body->width, words);
  }
  writerBreak(writer, node, depth);
  jsonWriterPutChar(writer, ']');
}

}  // namespace

// The buffer starts at the first size and grows only inside writerMakeRoom.
void jsonWriterInit(JsonWriter* writer, FILE* file) {
  writer->file = file;
  writer->buffer = static_cast<char*>(std::malloc(kJsonWriterFirstBufferSize));
  if (writer->buffer == nullptr) throw std::bad_alloc();
  writer->fill = 0;
  writer->capacity = kJsonWriterFirstBufferSize;
}

// Resetting buffer to null and capacity to 0 means any later write reaches writerMakeRoom, whose
// realloc of a null pointer allocates a fresh buffer.
void jsonWriterClose(JsonWriter* writer) {
  jsonWriterFlush(writer);
  std::free(writer->buffer);
  writer->buffer = nullptr;
  writer->capacity = 0;
}

void jsonWriterFlush(JsonWriter* writer) {
  if (writer->fill > 0) std::fwrite(writer->buffer, 1, writer->fill, writer->file);
  writer->fill = 0;
}

void jsonWriterPutChar(JsonWriter* writer, char c) {
  // The buffer grows or is flushed only when it is exactly full.
  if (writer->fill == writer->capacity) writerMakeRoom(writer, 1);
  writer->buffer[writer->fill++] = c;
}

void jsonWriterPutText(JsonWriter* writer, const char* text) {
  // Copies bytes as they are up to the terminator, one jsonWriterPutChar per byte.
  for (; *text != '\0'; ++text) jsonWriterPutChar(writer, *text);
}

void jsonWriterPutSpaces(JsonWriter* writer, size_t n) {
  while (n > 0) {
    // Pieces are capped at the largest buffer size so that flushing can always satisfy
    // writerReserve; for example, 10 MiB of blanks go out as 4, 4 and 2 MiB.
    size_t piece = std::min(n, kJsonWriterBufferSize);
    std::memset(writerReserve(writer, piece), ' ', piece);
    writer->fill += piece;
    n -= piece;
  }
}

void jsonWriterPrintf(JsonWriter* writer, const char* format, ...) {
  // The printed text bypasses the buffer, so it never counts toward fill.
  jsonWriterFlush(writer);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(writer->file, format, arguments);
  va_end(arguments);
}

void jsonWriteNode(JsonWriter* writer, const JsonNode* node, int depth) {
  // A null node prints null wherever it sits, whether as the root, an array item or an object
  // value.
  if (node == nullptr) {
    writerAppend(writer, "null", 4);
    return;
  }
  // Nothing is written for a type not listed here.
  switch (jsonType(node)) {
    case JsonObject:
      writeObject(writer, node, depth);
      break;
    case JsonArray:
    case JsonInt32Array:
    case JsonByteArray:
      writeList(writer, node, depth);
      break;
    case JsonByteMatrix:
    case JsonWordMatrix:
      writeMatrix(writer, node, depth);
      break;
    case JsonString:
      jsonWriterPutChar(writer, '"');
      jsonWriterPutText(writer, reinterpret_cast<const char*>(node->payload));
      jsonWriterPutChar(writer, '"');
      break;
    case JsonInt64:
      // Scalars keep their value in payload itself: the Int64, the bool, or a float's bit pattern
      // in the low 32 bits.
      writerPutInt64(writer, static_cast<int64_t>(node->payload));
      break;
    case JsonBool:
      if (node->payload != 0) {
        writerAppend(writer, "true", 4);
      } else {
        writerAppend(writer, "false", 5);
      }
      break;
    case JsonFloat32:
      writerPutFloat(writer, static_cast<uint32_t>(node->payload));
      break;
    default:
      break;
  }
}

void jsonDump(FILE* file, const JsonNode* root) {
  JsonWriter writer;
  jsonWriterInit(&writer, file);
  jsonWriteNode(&writer, root, 0);
  // jsonWriteNode leaves no line end after the root, so one is added here before the buffer is
  // written out.
  jsonWriterPutChar(&writer, '\n');
  jsonWriterClose(&writer);
}

}  // namespace dumpkit
