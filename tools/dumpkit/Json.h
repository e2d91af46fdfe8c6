// The JSON tree of the dump programs: nodes and texts cut from a chained
// arena, objects and arrays built while a file is parsed, printed once at the
// end by the writer (JsonWriter.h). The text made from it is meant for reading
// and diffing, not for strict parsers: strings are raw, byte data hexadecimal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dumpkit {

// The type codes (bits 16-27 of the flags, exactly one set).
enum JsonNodeType : uint32_t {
  JsonObject = 0x10000,
  JsonArray = 0x20000,
  JsonInt32Array = 0x40000,
  JsonString = 0x80000,
  JsonInt64 = 0x100000,
  JsonBool = 0x200000,
  JsonByteArray = 0x400000,
  JsonByteMatrix = 0x800000,
  JsonWordMatrix = 0x1000000,
  JsonFloat32 = 0x2000000,
};

constexpr uint32_t kJsonTypeBits = 0x0FFF0000u;
// Printing flags: the whole container on one line; then no blank after each
// comma; a line break before every eighth item only.
constexpr uint32_t kJsonSingleLine = 1u << 28;
constexpr uint32_t kJsonNoSeparator = 1u << 29;
constexpr uint32_t kJsonEighthItemBreaks = 1u << 30;

// One value. The payload is the value itself (Int64, Bool, Float32 bits in
// the low half) or a pointer to the node's body. The item count lives beside
// the flags, whole: containers of 65,536 entries and more print every entry.
struct JsonNode {
  uint64_t payload;
  uint32_t flags;
  uint32_t count;
};

// The body of an Object: parallel key and value lists. Until the object is
// finalised both lists and the keys live on the heap (capacity entries);
// afterwards they live in the arena. A removed entry keeps its slot with a
// null key.
struct JsonObjectBody {
  char** keys;
  JsonNode** values;
  uint32_t capacity;
};

// The body of a ByteMatrix or WordMatrix: width × height items, row after row.
struct JsonMatrixBody {
  const void* data;
  uint16_t width;
  uint16_t height;
};

// One pool of an arena: the list of its blocks, the position in the current
// block, the bytes left there and the size of the next block. Blocks start at
// 64 KiB and double up to the arena's block size, so that a small file does
// not take a block sized for the largest.
struct JsonPool {
  uint8_t** blocks;
  uint8_t* position;
  size_t blockCount;
  size_t left;
  size_t nextBlockSize;
};

// A chained bump allocator: node records and byte data in the node pool,
// texts in the text pool. Requests larger than a block get a block of their
// own; node-pool requests keep 8-byte alignment. Objects and arrays whose
// lists still live on the heap are remembered, so that destroying the arena
// frees them also when a parse stopped before finalising them. Every
// allocation is checked: a failure of the heap throws std::bad_alloc.
struct JsonArena {
  JsonPool nodes;
  JsonPool texts;
  size_t nodeBlockSize;
  size_t textBlockSize;
  JsonArena* next;
  JsonNode** heapListOwners;
  size_t heapListOwnerCount;
  size_t heapListOwnerCapacity;
};

constexpr size_t kJsonNodeBlockSize = 0x20000;
constexpr size_t kJsonBigNodeBlockSize = 0x2000000;
constexpr size_t kJsonTextBlockSize = 4096;
constexpr size_t kJsonBigTextBlockSize = 0x100000;

void jsonArenaInit(JsonArena* arena, bool big);
void* arenaAlloc(JsonPool* pool, size_t blockSize, size_t n);
void* jsonArenaAllocNode(JsonArena* arena, size_t n);
void* jsonArenaAllocNodeZeroed(JsonArena* arena, size_t n);
void* jsonArenaCopyNode(JsonArena* arena, const void* src, size_t n);
char* jsonArenaAllocText(JsonArena* arena, size_t n);
char* jsonArenaCopyText(JsonArena* arena, const char* src, size_t n);
JsonArena* jsonArenaNext(JsonArena* arena, bool big, size_t index);
void jsonArenaDestroy(JsonArena* arena);

JsonNode* jsonNewObject(JsonArena* arena);
int jsonObjectAdd(JsonNode* object, const char* key, JsonNode* value);
int jsonObjectRemove(JsonNode* object, const char* key);
JsonNode* jsonObjectGet(const JsonNode* object, const char* key);
int jsonObjectFinalize(JsonArena* arena, JsonNode* object);

JsonNode* jsonNewArray(JsonArena* arena);
int jsonArrayAppend(JsonNode* array, JsonNode* item);
int jsonArrayFinalize(JsonArena* arena, JsonNode* array);
JsonNode* jsonNewSizedArray(JsonArena* arena, uint32_t n);
JsonNode* jsonNewNullArray(JsonArena* arena, uint32_t n);
int jsonArraySet(JsonNode* array, uint32_t i, JsonNode* item);
JsonNode* jsonArrayGet(const JsonNode* array, uint32_t i);

uint32_t jsonCount(const JsonNode* node);
void jsonSetCount(JsonNode* node, uint32_t n);
uint64_t jsonNodeValue(const JsonNode* node);
inline uint32_t jsonType(const JsonNode* node) { return node->flags & kJsonTypeBits; }

JsonNode* jsonNewString(JsonArena* arena, const char* text);
// A String of the n bytes up to the first NUL among them (all n when they
// hold none): the text fields of printer files.
JsonNode* jsonNewStringBytes(JsonArena* arena, const uint8_t* bytes, size_t n);
JsonNode* jsonNewInt64(JsonArena* arena, int64_t value);
JsonNode* jsonNewFloat(JsonArena* arena, float value);
JsonNode* jsonNewByteArray(JsonArena* arena, const uint8_t* bytes, uint32_t n);
JsonNode* jsonNewByteMatrix(JsonArena* arena, uint16_t width, uint16_t height, const void* data);
JsonNode* jsonNewWordMatrix(JsonArena* arena, uint16_t width, uint16_t height, const void* data);

// Owns one big arena and builds through it.
class JsonDocument {
 public:
  JsonDocument();
  ~JsonDocument() noexcept;
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  JsonArena* arena() { return &arena_; }
  JsonNode* newObject() { return jsonNewObject(&arena_); }
  void add(JsonNode* object, const char* key, JsonNode* value) { jsonObjectAdd(object, key, value); }
  JsonNode* get(const JsonNode* object, const char* key) const { return jsonObjectGet(object, key); }
  void finalize(JsonNode* object) { jsonObjectFinalize(&arena_, object); }
  JsonNode* newNullArray(uint32_t n) { return jsonNewNullArray(&arena_, n); }
  JsonNode* arrayGet(const JsonNode* array, uint32_t i) const { return jsonArrayGet(array, i); }
  int arraySet(JsonNode* array, uint32_t i, JsonNode* item) { return jsonArraySet(array, i, item); }
  JsonNode* newString(const char* text) { return jsonNewString(&arena_, text); }
  JsonNode* newInt64(int64_t value) { return jsonNewInt64(&arena_, value); }
  JsonNode* newFloatBits(uint32_t bits);

 private:
  JsonArena arena_;
};

}  // namespace dumpkit
