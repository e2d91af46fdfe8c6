/*
 * Allocates JSON nodes and texts from chained bump arenas and builds objects and arrays in them.
 * Each arena has a node pool and a text pool of malloc'd blocks; arenaAlloc cuts requests from the
 * current block and adds larger blocks as needed. An object or array made with jsonNewObject or
 * jsonNewArray grows its lists on the heap, is recorded among the arena's heap-list owners, and is
 * moved into the arena by its finalize call. jsonArenaDestroy frees the lists of owners never
 * finalised, then every block, including those of arenas chained through next.
 */
#include "dumpkit/Json.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dumpkit {

namespace {

// Marks an object or array whose lists still live on the heap (until it is
// finalised).
constexpr uint32_t kJsonHeapLists = 1u << 31;
// Node-pool requests are rounded to this, so every node record, body and pointer list starts
// 8-byte aligned.
constexpr size_t kJsonNodeAlignment = 8;
constexpr size_t kJsonFirstBlockSize = 0x10000;

// realloc may return null for a size of 0 without failing, so only a null for a non-zero size
// throws.
void* jsonCheckedRealloc(void* memory, size_t n) {
  void* grown = std::realloc(memory, n);
  if (grown == nullptr && n > 0) throw std::bad_alloc();
  return grown;
}

void jsonAppendBlock(JsonPool* pool, uint8_t* block) {
  // A failed realloc leaves the old block list intact, and the new block is freed so it is not
  // lost.
  void* blocks = std::realloc(pool->blocks, (pool->blockCount + 1) * sizeof(uint8_t*));
  if (blocks == nullptr) {
    std::free(block);
    throw std::bad_alloc();
  }
  pool->blocks = static_cast<uint8_t**>(blocks);
  pool->blocks[pool->blockCount++] = block;
}

// Resetting the pool to zeros makes the next request start a fresh block.
void jsonFreePool(JsonPool* pool) {
  for (size_t i = 0; i < pool->blockCount; ++i) std::free(pool->blocks[i]);
  std::free(pool->blocks);
  *pool = JsonPool{};
}

void jsonRememberHeapLists(JsonArena* arena, JsonNode* node) {
  if (arena->heapListOwnerCount == arena->heapListOwnerCapacity) {
    // The owner list starts at 64 entries and doubles: 64, 128, 256.
    size_t capacity = arena->heapListOwnerCapacity == 0 ? 64 : arena->heapListOwnerCapacity * 2;
    arena->heapListOwners =
        static_cast<JsonNode**>(jsonCheckedRealloc(arena->heapListOwners, capacity * sizeof(JsonNode*)));
    arena->heapListOwnerCapacity = capacity;
  }
  arena->heapListOwners[arena->heapListOwnerCount++] = node;
  node->flags |= kJsonHeapLists;
}

// Frees the heap lists of an object or array that was never finalised.
void jsonFreeHeapLists(JsonNode* node) {
  // A finalised node's lists already live in the arena, so its entry among the owners is passed
  // over here.
  if ((node->flags & kJsonHeapLists) == 0) return;
  if (jsonType(node) == JsonObject) {
    auto* body = reinterpret_cast<JsonObjectBody*>(node->payload);
    for (uint32_t i = 0; i < node->count; ++i) std::free(body->keys[i]);
    std::free(body->keys);
    std::free(body->values);
    *body = JsonObjectBody{};
  } else {
    // An array keeps its heap item list directly in the payload.
    std::free(reinterpret_cast<void*>(node->payload));
    node->payload = 0;
  }
  node->flags &= ~kJsonHeapLists;
}

// The type goes straight into the flags, so printing flags start clear unless the type passed
// carries them, as with byte arrays.
JsonNode* jsonNewNode(JsonArena* arena, uint32_t type, uint64_t payload, uint32_t count) {
  auto* node = static_cast<JsonNode*>(jsonArenaAllocNode(arena, sizeof(JsonNode)));
  node->payload = payload;
  node->flags = type;
  node->count = count;
  return node;
}

JsonNode* jsonNewMatrix(JsonArena* arena, uint32_t type, uint16_t width, uint16_t height, const void* data,
                        size_t itemSize) {
  auto* body = static_cast<JsonMatrixBody*>(jsonArenaAllocNodeZeroed(arena, sizeof(JsonMatrixBody)));
  body->width = width;
  body->height = height;
  // The size is computed in size_t so that the product of two 16-bit sides cannot overflow: 300 ×
  // 300 words is 180,000 bytes.
  body->data = jsonArenaCopyNode(arena, data, size_t{width} * height * itemSize);
  return jsonNewNode(arena, type, reinterpret_cast<uint64_t>(body), 0);
}

}  // namespace

void jsonArenaInit(JsonArena* arena, bool big) {
  *arena = JsonArena{};
  // A big arena allows blocks up to 32 MiB for nodes and 1 MiB for texts; a small one 128 KiB and
  // 4 KiB.
  arena->nodeBlockSize = big ? kJsonBigNodeBlockSize : kJsonNodeBlockSize;
  arena->textBlockSize = big ? kJsonBigTextBlockSize : kJsonTextBlockSize;
}

void* arenaAlloc(JsonPool* pool, size_t blockSize, size_t n) {
  if (n > blockSize) {
    // A request larger than a block gets a block of its own; the current
    // block stays current.
    auto* block = static_cast<uint8_t*>(std::malloc(n));
    if (block == nullptr) throw std::bad_alloc();
    jsonAppendBlock(pool, block);
    return block;
  }
  // Taken on the first request, when position is still null, and whenever the current block cannot
  // hold n; the rest of that block is then left unused.
  if (pool->left < n || pool->position == nullptr) {
    // On a small arena's node pool the first block is min(max(0, 64 KiB), 128 KiB) = 64 KiB, the
    // next 128 KiB, and all later ones stay at 128 KiB; a text pool capped at 4 KiB gets 4 KiB
    // blocks from the start.
    size_t size = std::min(std::max(pool->nextBlockSize, kJsonFirstBlockSize), blockSize);
    while (size < n) size *= 2;
    size = std::min(size, blockSize);
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    if (block == nullptr) throw std::bad_alloc();
    jsonAppendBlock(pool, block);
    pool->position = block;
    pool->left = size;
    pool->nextBlockSize = std::min(2 * size, blockSize);
  }
  uint8_t* bytes = pool->position;
  pool->position += n;
  pool->left -= n;
  return bytes;
}

void* jsonArenaAllocNode(JsonArena* arena, size_t n) {
  // Rounds up to a multiple of 8, so 20 becomes 24; a result below n means the rounding wrapped
  // around near SIZE_MAX.
  size_t aligned = (n + kJsonNodeAlignment - 1) & ~(kJsonNodeAlignment - 1);
  if (aligned < n) throw std::bad_alloc();
  return arenaAlloc(&arena->nodes, arena->nodeBlockSize, aligned);
}

void* jsonArenaAllocNodeZeroed(JsonArena* arena, size_t n) {
  void* bytes = jsonArenaAllocNode(arena, n);
  std::memset(bytes, 0, n);
  return bytes;
}

void* jsonArenaCopyNode(JsonArena* arena, const void* src, size_t n) {
  void* bytes = jsonArenaAllocNode(arena, n);
  // A size of 0 skips memcpy, so src may then be null.
  if (n > 0) std::memcpy(bytes, src, n);
  return bytes;
}

char* jsonArenaAllocText(JsonArena* arena, size_t n) {
  return static_cast<char*>(arenaAlloc(&arena->texts, arena->textBlockSize, n));
}

char* jsonArenaCopyText(JsonArena* arena, const char* src, size_t n) {
  char* text = jsonArenaAllocText(arena, n);
  if (n > 0) std::memcpy(text, src, n);
  return text;
}

// Follows index links of next; only one arena is added, at the end of the chain, so an index two
// or more past its end returns null.
JsonArena* jsonArenaNext(JsonArena* arena, bool big, size_t index) {
  JsonArena* current = arena;
  for (size_t step = 0; step < index; ++step) {
    if (current->next == nullptr) {
      if (step + 1 != index) return nullptr;
      // The new arena record sits in the current arena's node pool, so it lives exactly as long as
      // that pool.
      auto* added = static_cast<JsonArena*>(jsonArenaAllocNodeZeroed(current, sizeof(JsonArena)));
      jsonArenaInit(added, big);
      current->next = added;
    }
    current = current->next;
  }
  return current;
}

void jsonArenaDestroy(JsonArena* arena) {
  if (arena->next != nullptr) {
    // Later arenas are destroyed first because their records sit in this arena's node blocks,
    // which are freed below.
    jsonArenaDestroy(arena->next);
    arena->next = nullptr;
  }
  for (size_t i = 0; i < arena->heapListOwnerCount; ++i) jsonFreeHeapLists(arena->heapListOwners[i]);
  std::free(arena->heapListOwners);
  arena->heapListOwners = nullptr;
  arena->heapListOwnerCount = arena->heapListOwnerCapacity = 0;
  jsonFreePool(&arena->nodes);
  jsonFreePool(&arena->texts);
}

JsonNode* jsonNewObject(JsonArena* arena) {
  // The zeroed body has null lists and capacity 0, so the first add allocates room for 8 entries.
  auto* body = static_cast<JsonObjectBody*>(jsonArenaAllocNodeZeroed(arena, sizeof(JsonObjectBody)));
  JsonNode* object = jsonNewNode(arena, JsonObject, reinterpret_cast<uint64_t>(body), 0);
  jsonRememberHeapLists(arena, object);
  return object;
}

int jsonObjectAdd(JsonNode* object, const char* key, JsonNode* value) {
  auto* body = reinterpret_cast<JsonObjectBody*>(object->payload);
  if (object->count == body->capacity) {
    // Capacity doubles from 8: 8, 16, 32; both lists grow together so they stay parallel.
    uint32_t capacity = body->capacity == 0 ? 8 : body->capacity * 2;
    body->keys = static_cast<char**>(jsonCheckedRealloc(body->keys, capacity * sizeof(char*)));
    body->values = static_cast<JsonNode**>(jsonCheckedRealloc(body->values, capacity * sizeof(JsonNode*)));
    body->capacity = capacity;
  }
  // The key is copied onto the heap; the caller's string is not kept.
  char* copy = strdup(key);
  if (copy == nullptr) throw std::bad_alloc();
  body->keys[object->count] = copy;
  body->values[object->count] = value;
  ++object->count;
  return 0;
}

// Removes only the first live entry with the key and keeps its slot with a null key, so the count
// is unchanged; -1 when no live key matches.
int jsonObjectRemove(JsonNode* object, const char* key) {
  auto* body = reinterpret_cast<JsonObjectBody*>(object->payload);
  for (uint32_t i = 0; i < object->count; ++i) {
    if (body->keys[i] != nullptr && std::strcmp(body->keys[i], key) == 0) {
      // Finalised keys belong to the arena.
      if ((object->flags & kJsonHeapLists) != 0) std::free(body->keys[i]);
      body->keys[i] = nullptr;
      return 0;
    }
  }
  return -1;
}

JsonNode* jsonObjectGet(const JsonNode* object, const char* key) {
  const auto* body = reinterpret_cast<const JsonObjectBody*>(object->payload);
  for (uint32_t i = 0; i < object->count; ++i) {
    // The first live entry with the key wins, so with duplicate keys the earliest one added is
    // returned.
    if (body->keys[i] != nullptr && std::strcmp(body->keys[i], key) == 0) return body->values[i];
  }
  return nullptr;
}

// Compacts the object into the arena: keys are copied into the text pool and lists into the node
// pool, and removed slots are dropped, so three entries with one removed leave a count of 2. A
// second call returns at once because the flag is cleared.
int jsonObjectFinalize(JsonArena* arena, JsonNode* object) {
  if ((object->flags & kJsonHeapLists) == 0) return 0;
  auto* body = reinterpret_cast<JsonObjectBody*>(object->payload);
  uint32_t live = 0;
  for (uint32_t i = 0; i < object->count; ++i) live += body->keys[i] != nullptr ? 1 : 0;
  char** keys = nullptr;
  JsonNode** values = nullptr;
  // With no live entries both lists stay null and the count becomes 0.
  if (live > 0) {
    keys = static_cast<char**>(jsonArenaAllocNode(arena, live * sizeof(char*)));
    values = static_cast<JsonNode**>(jsonArenaAllocNode(arena, live * sizeof(JsonNode*)));
    uint32_t kept = 0;
    for (uint32_t i = 0; i < object->count; ++i) {
      if (body->keys[i] == nullptr) continue;
      keys[kept] = jsonArenaCopyText(arena, body->keys[i], std::strlen(body->keys[i]) + 1);
      values[kept] = body->values[i];
      ++kept;
    }
  }
  for (uint32_t i = 0; i < object->count; ++i) std::free(body->keys[i]);
  std::free(body->keys);
  std::free(body->values);
  *body = JsonObjectBody{keys, values, 0};
  object->count = live;
  object->flags &= ~kJsonHeapLists;
  return 0;
}

JsonNode* jsonNewArray(JsonArena* arena) {
  JsonNode* array = jsonNewNode(arena, JsonArray, 0, 0);
  jsonRememberHeapLists(arena, array);
  return array;
}

int jsonArrayAppend(JsonNode* array, JsonNode* item) {
  // The list grows by exactly one slot per append; a null payload on the first append makes
  // realloc act like malloc.
  auto* items = static_cast<JsonNode**>(
      jsonCheckedRealloc(reinterpret_cast<void*>(array->payload), (size_t{array->count} + 1) * sizeof(JsonNode*)));
  items[array->count] = item;
  array->payload = reinterpret_cast<uint64_t>(items);
  ++array->count;
  return 0;
}

int jsonArrayFinalize(JsonArena* arena, JsonNode* array) {
  if ((array->flags & kJsonHeapLists) == 0) return 0;
  auto* heapItems = reinterpret_cast<JsonNode**>(array->payload);
  JsonNode** items = nullptr;
  if (heapItems != nullptr) {
    // Only the count item pointers are copied into the node pool before the heap list is freed.
    items = static_cast<JsonNode**>(jsonArenaCopyNode(arena, heapItems, array->count * sizeof(JsonNode*)));
    std::free(heapItems);
  }
  array->payload = reinterpret_cast<uint64_t>(items);
  array->flags &= ~kJsonHeapLists;
  return 0;
}

// The item list is in the arena from the start, so the array is not recorded as a heap-list owner;
// its items are uninitialised until set.
JsonNode* jsonNewSizedArray(JsonArena* arena, uint32_t n) {
  void* items = jsonArenaAllocNode(arena, size_t{n} * sizeof(JsonNode*));
  return jsonNewNode(arena, JsonArray, reinterpret_cast<uint64_t>(items), n);
}

JsonNode* jsonNewNullArray(JsonArena* arena, uint32_t n) {
  JsonNode* array = jsonNewSizedArray(arena, n);
  if (n > 0) std::memset(reinterpret_cast<void*>(array->payload), 0, size_t{n} * sizeof(JsonNode*));
  return array;
}

int jsonArraySet(JsonNode* array, uint32_t i, JsonNode* item) {
  // Returns -1 for an index at or past the count and leaves the array as it was.
  if (i >= array->count) return -1;
  reinterpret_cast<JsonNode**>(array->payload)[i] = item;
  return 0;
}

// Expects i below the count; nothing here checks it.
JsonNode* jsonArrayGet(const JsonNode* array, uint32_t i) { return reinterpret_cast<JsonNode**>(array->payload)[i]; }

uint32_t jsonCount(const JsonNode* node) { return node->count; }

void jsonSetCount(JsonNode* node, uint32_t n) { node->count = n; }

// For Int64 and Bool this is the value, for Float32 its bits, for the other types a pointer.
uint64_t jsonNodeValue(const JsonNode* node) { return node->payload; }

JsonNode* jsonNewString(JsonArena* arena, const char* text) {
  char* copy = jsonArenaCopyText(arena, text, std::strlen(text) + 1);
  return jsonNewNode(arena, JsonString, reinterpret_cast<uint64_t>(copy), 0);
}

JsonNode* jsonNewStringBytes(JsonArena* arena, const uint8_t* bytes, size_t n) {
  // The text stops at the first NUL: bytes "AB", 0, "C" with n 4 give "AB"; with no NUL all n
  // bytes are kept, and a NUL is always added.
  const void* nul = n > 0 ? std::memchr(bytes, 0, n) : nullptr;
  size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) : n;
  char* copy = jsonArenaAllocText(arena, length + 1);
  if (length > 0) std::memcpy(copy, bytes, length);
  copy[length] = '\0';
  return jsonNewNode(arena, JsonString, reinterpret_cast<uint64_t>(copy), 0);
}

JsonNode* jsonNewInt64(JsonArena* arena, int64_t value) {
  return jsonNewNode(arena, JsonInt64, static_cast<uint64_t>(value), 0);
}

JsonNode* jsonNewFloat(JsonArena* arena, float value) {
  uint32_t bits;
  // The float's bits go into the payload's low half, so the printed value is exactly the one
  // stored.
  std::memcpy(&bits, &value, sizeof bits);
  return jsonNewNode(arena, JsonFloat32, bits, 0);
}

JsonNode* jsonNewByteArray(JsonArena* arena, const uint8_t* bytes, uint32_t n) {
  void* copy = jsonArenaCopyNode(arena, bytes, n);
  // Byte arrays carry the single-line flag, so they print on one line.
  return jsonNewNode(arena, JsonByteArray | kJsonSingleLine, reinterpret_cast<uint64_t>(copy), n);
}

JsonNode* jsonNewByteMatrix(JsonArena* arena, uint16_t width, uint16_t height, const void* data) {
  return jsonNewMatrix(arena, JsonByteMatrix, width, height, data, 1);
}

JsonNode* jsonNewWordMatrix(JsonArena* arena, uint16_t width, uint16_t height, const void* data) {
  return jsonNewMatrix(arena, JsonWordMatrix, width, height, data, 2);
}

// The document uses a big arena, sized for whole files.
JsonDocument::JsonDocument() { jsonArenaInit(&arena_, true); }

JsonDocument::~JsonDocument() noexcept { jsonArenaDestroy(&arena_); }

JsonNode* JsonDocument::newFloatBits(uint32_t bits) {
  float value;
  // Going through float and back leaves the payload holding the same 32 bits that were passed in.
  std::memcpy(&value, &bits, sizeof value);
  return jsonNewFloat(&arena_, value);
}

}  // namespace dumpkit
