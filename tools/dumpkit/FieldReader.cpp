/*
 * Reads the fixed fields of a printer file from a FileCursor and adds each to a JSON object as a
 * node of its kind. take is the one place bytes are drawn: when the cursor has too few,
 * fileCursorTake returns null without moving, and take turns that into a ParseStop naming the
 * field, its offset and the shortfall. add sizes a field from its FieldSpec, takes the bytes,
 * decodes them by kind and appends the node under the spec's key. requireFits and requireAtLeast
 * check counts and lengths before a parser reads what they describe, and memberValue reads an
 * integer member back.
 */
#include "dumpkit/FieldReader.h"

#include <cstring>

namespace dumpkit {

namespace {

// Builds the value most significant byte first: Big walks the bytes forwards, Little backwards.
// Bytes 01 02 with width 2 give 0x0102 (258) for Big and 0x0201 (513) for Little. add passes
// widths 1, 2 and 4 only.
uint32_t fieldBytesToU32(const uint8_t* bytes, uint32_t width, ByteOrder order) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < width; ++i) {
    uint32_t byte = order == ByteOrder::Big ? bytes[i] : bytes[width - 1 - i];
    value = value << 8 | byte;
  }
  return value;
}

uint32_t fieldWidth(const FieldSpec& spec) {
  switch (spec.kind) {
    case FieldKind::U8:
      return 1;
    case FieldKind::U16:
      return 2;
    case FieldKind::U32:
    case FieldKind::F32:
      return 4;
    case FieldKind::WordSquare:
      // Two bytes per word and width words per side, so a width of 3 takes 18 bytes.
      return 2 * spec.width * spec.width;
    default:
      // Raw and Text take exactly spec.width bytes.
      return spec.width;
  }
}

}  // namespace

const uint8_t* FieldReader::take(const char* field, uint64_t n) {
  // Taken before the read, so the message names where the field starts; a failed take leaves the
  // position there anyway.
  uint64_t at = offset();
  const uint8_t* bytes = fileCursorTake(cursor_, n);
  if (bytes == nullptr) {
    throw ParseStop{std::string(field) + " at offset " + std::to_string(at) + ": the file ends there (" +
                    std::to_string(n) + " bytes needed, " + std::to_string(remaining()) + " left)"};
  }
  return bytes;
}

uint32_t FieldReader::readU32(const char* field, ByteOrder order) { return fieldBytesToU32(take(field, 4), 4, order); }

uint64_t FieldReader::add(JsonNode* object, const FieldSpec& spec, ByteOrder order) {
  uint32_t width = fieldWidth(spec);
  const uint8_t* bytes = take(spec.key, width);
  JsonNode* node = nullptr;
  // Stays 0 for float, byte, text and matrix fields, which is what add returns for them.
  uint64_t value = 0;
  switch (spec.kind) {
    case FieldKind::U8:
    case FieldKind::U16:
    case FieldKind::U32:
      value = fieldBytesToU32(bytes, width, order);
      node = jsonNewInt64(arena_, static_cast<int64_t>(value));
      break;
    case FieldKind::F32: {
      uint32_t bits = fieldBytesToU32(bytes, width, order);
      float number;
      // Copies the bits rather than casting, so the float gets exactly the 32 bits read.
      std::memcpy(&number, &bits, sizeof number);
      node = jsonNewFloat(arena_, number);
      break;
    }
    case FieldKind::Raw:
      node = jsonNewByteArray(arena_, bytes, width);
      break;
    case FieldKind::Text:
      node = jsonNewStringBytes(arena_, bytes, width);
      break;
    case FieldKind::WordSquare:
      // Matrix sides are 16-bit, so spec.width is cast to uint16_t for both sides.
      node = jsonNewWordMatrix(arena_, static_cast<uint16_t>(spec.width), static_cast<uint16_t>(spec.width), bytes);
      break;
  }
  // jsonObjectAdd copies the key onto the heap, so spec.key need not outlive the object.
  jsonObjectAdd(object, spec.key, node);
  return value;
}

// Example: a count of 10 items of 4 bytes each with 2 bytes after needs 42 bytes, so 41 bytes left
// stops the parse.
void FieldReader::requireFits(const char* field, uint64_t value, uint64_t bytesEach, uint64_t bytesAfter) const {
  // value and bytesEach hold at most 32 bits each, so the product fits.
  if (value * bytesEach + bytesAfter > remaining()) {
    throw ParseStop{std::string(field) + " " + std::to_string(value) + " does not fit in the " +
                    std::to_string(remaining()) + " bytes left at offset " + std::to_string(offset())};
  }
}

void FieldReader::requireAtLeast(const char* field, uint64_t value, uint64_t minimum, const char* what) const {
  if (value < minimum) {
    throw ParseStop{std::string(field) + " " + std::to_string(value) + " is below the " + std::to_string(minimum) +
                    " bytes of " + what + " at offset " + std::to_string(offset())};
  }
}

uint64_t memberValue(const JsonNode* object, const char* key) {
  const JsonNode* node = jsonObjectGet(object, key);
  // A missing member reads as 0; for an Int64 node the payload is the integer itself.
  return node != nullptr ? jsonNodeValue(node) : 0;
}

}  // namespace dumpkit
