// The dump programs' JSON tree and writer: exact text of every node kind and
// printing flag, objects with removed and repeated keys, containers past
// 65,535 entries, requests larger than an arena block, and the arena's
// alignment and chain.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dumpkit/Json.h"
#include "dumpkit/JsonWriter.h"

namespace dumpkit {
namespace {

// Runs print on a writer or a file over memory and returns the text.
std::string captured(const std::function<void(FILE*)>& print) {
  // open_memstream hands out its buffer and length through text and size, and these hold the full
  // text only after the fclose below. So the string is copied after closing, and the buffer is
  // then freed by the caller.
  char* text = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&text, &size);
  print(file);
  std::fclose(file);
  std::string result(text, size);
  std::free(text);
  return result;
}

// jsonDump ends its output with a newline, which is why every expectation in these tests ends in
// "\n".
std::string dumped(const JsonNode* root) {
  return captured([&](FILE* file) { jsonDump(file, root); });
}

class JsonTest : public ::testing::Test {
 protected:
  // Each test gets a fresh arena made with the flag set to true. The chain test shows that true,
  // passed to jsonArenaNext, gives links of kJsonBigNodeBlockSize.
  void SetUp() override { jsonArenaInit(&arena, true); }
  // Destroying the first arena frees every node, string and link of its chain, so no test frees
  // nodes one by one.
  void TearDown() override { jsonArenaDestroy(&arena); }

  // The flags are overwritten with the type plus only the chosen flags, replacing the
  // constructor's defaults. For example, bytes({13, 10}, 0) prints on several lines, while a plain
  // jsonNewByteArray prints "[ 0x0D, 0x0A ]".
  JsonNode* bytes(std::vector<uint8_t> values, uint32_t flags) {
    JsonNode* node = jsonNewByteArray(&arena, values.data(), static_cast<uint32_t>(values.size()));
    node->flags = JsonByteArray | flags;
    return node;
  }

  // Fills the node by field order (payload, type and flags, count), so a test can build kinds with
  // no constructor. For the int32 array, the payload is the address of a static table.
  JsonNode* handMade(uint32_t type, uint64_t payload, uint32_t count) {
    auto* node = static_cast<JsonNode*>(jsonArenaAllocNode(&arena, sizeof(JsonNode)));
    *node = JsonNode{payload, type, count};
    return node;
  }

  JsonArena arena;
};

TEST_F(JsonTest, EveryNodeKindPrintsItsExactText) {
  static const int32_t int32s[] = {-7, 0, 123456};
  static const uint16_t words[] = {1, 2, 3, 4};
  auto float32 = [&](float value) { return jsonNewFloat(&arena, value); };
  struct Case {
    const char* name;
    JsonNode* node;
    const char* text;
  };
  // The float rows follow printf's %g with six significant digits: 123456789 prints as
  // 1.23457e+08. The string rows show that quotes and backslashes are written without escapes, and
  // that a byte field stops at its first NUL or at its given length.
  const Case cases[] = {
      {"null node", nullptr, "null"},
      {"smallest Int64", jsonNewInt64(&arena, std::numeric_limits<int64_t>::min()), "null"},
      {"zero", jsonNewInt64(&arena, 0), "0"},
      {"negative", jsonNewInt64(&arena, -5), "-5"},
      {"two digits", jsonNewInt64(&arena, -99), "-99"},
      {"three digits", jsonNewInt64(&arena, 100), "100"},
      {"four digits", jsonNewInt64(&arena, 1234), "1234"},
      {"largest Int64", jsonNewInt64(&arena, std::numeric_limits<int64_t>::max()), "9223372036854775807"},
      {"0.05", float32(0.05f), "0.05"},
      {"1e-7", float32(1e-7f), "1e-07"},
      {"123456789", float32(123456789.0f), "1.23457e+08"},
      {"negative float", float32(-2.5f), "-2.5"},
      {"infinity", float32(std::numeric_limits<float>::infinity()), "inf"},
      {"raw string", jsonNewString(&arena, "a\"b\\c\td"), "\"a\"b\\c\td\""},
      {"empty string", jsonNewString(&arena, ""), "\"\""},
      {"text field with NULs", jsonNewStringBytes(&arena, reinterpret_cast<const uint8_t*>("abc\0\0\0"), 6), "\"abc\""},
      {"text field without NUL", jsonNewStringBytes(&arena, reinterpret_cast<const uint8_t*>("abcdefgh"), 4),
       "\"abcd\""},
      {"single-line bytes", bytes({13, 10}, kJsonSingleLine), "[ 0x0D, 0x0A ]"},
      {"multi-line bytes", bytes({13, 10}, 0), "[\n  0x0D,\n  0x0A\n]"},
      {"bytes without separator", bytes({13, 10, 0xFF}, kJsonSingleLine | kJsonNoSeparator), "[0x0D,0x0A,0xFF]"},
      {"eighth-item breaks", bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, kJsonEighthItemBreaks),
       "[\n  0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,\n  0x08, 0x09\n]"},
      {"empty single-line bytes", bytes({}, kJsonSingleLine), "[ ]"},
      {"empty multi-line bytes", bytes({}, 0), "[\n]"},
      {"word matrix", jsonNewWordMatrix(&arena, 2, 2, words), "[\n  [ 0x0001, 0x0002 ],\n  [ 0x0003, 0x0004 ]\n]"},
      {"byte matrix", jsonNewByteMatrix(&arena, 3, 1, "\x01\xAB\xFF"), "[\n  [ 0x01, 0xAB, 0xFF ]\n]"},
      {"int32 array", handMade(JsonInt32Array | kJsonSingleLine, reinterpret_cast<uint64_t>(int32s), 3),
       "[ -7, 0, 123456 ]"},
      {"true", handMade(JsonBool, 7, 0), "true"},
      {"false", handMade(JsonBool, 0, 0), "false"},
      {"unknown type", handMade(0x4000000, 1, 0), ""},
      {"no type", handMade(0, 1, 0), ""},
      {"empty object", jsonNewObject(&arena), "{\n}"},
      {"empty array", jsonNewNullArray(&arena, 0), "[\n]"},
      {"array of nulls", jsonNewNullArray(&arena, 2), "[\n  null,\n  null\n]"},
  };
  // Each expectation adds the trailing newline and names its case, so a failure shows which row
  // broke.
  for (const Case& c : cases) EXPECT_EQ(dumped(c.node), std::string(c.text) + "\n") << c.name;
}

TEST_F(JsonTest, ObjectsIndentTheirMembersAndKeepSingleLineChildrenOnOneLine) {
  static const uint8_t crlf[] = {13, 10};
  JsonNode* root = jsonNewObject(&arena);
  jsonObjectAdd(root, "ResolutionX", jsonNewInt64(&arena, 1920));
  jsonObjectAdd(root, "CR_LF1", jsonNewByteArray(&arena, crlf, 2));
  const std::string header = "{\n  \"ResolutionX\":1920,\n  \"CR_LF1\":[ 0x0D, 0x0A ]\n}\n";
  // Before finalisation, the object prints the same text it prints afterwards; finalising must not
  // change the output.
  EXPECT_EQ(dumped(root), header) << "before finalisation";
  jsonObjectFinalize(&arena, root);
  EXPECT_EQ(dumped(root), header) << "after finalisation";

  JsonNode* outer = jsonNewObject(&arena);
  JsonNode* inner = jsonNewObject(&arena);
  JsonNode* list = jsonNewNullArray(&arena, 2);
  // Slot 1 of the two-null array becomes an empty object. Its braces are indented to the list's
  // item depth, six spaces, as the expected text shows.
  jsonArraySet(list, 1, jsonNewObject(&arena));
  jsonObjectAdd(outer, "inner", inner);
  jsonObjectAdd(inner, "list", list);
  jsonObjectAdd(inner, "empty", jsonNewNullArray(&arena, 0));
  EXPECT_EQ(
      dumped(outer),
      "{\n  \"inner\":{\n    \"list\":[\n      null,\n      {\n      }\n    ],\n    \"empty\":[\n    ]\n  }\n}\n");
}

TEST_F(JsonTest, RemovedKeysAreSkippedAndRepeatedKeysKept) {
  JsonNode* object = jsonNewObject(&arena);
  JsonNode* first = jsonNewInt64(&arena, 1);
  jsonObjectAdd(object, "a", first);
  jsonObjectAdd(object, "b", jsonNewInt64(&arena, 2));
  jsonObjectAdd(object, "a", jsonNewInt64(&arena, 3));
  jsonObjectAdd(object, "c", jsonNewInt64(&arena, 4));
  // jsonObjectRemove returns 0 when it removes a key and -1 when the key is absent, including a
  // key already removed.
  EXPECT_EQ(jsonObjectRemove(object, "b"), 0);
  EXPECT_EQ(jsonObjectRemove(object, "b"), -1) << "a removed key is gone";
  EXPECT_EQ(jsonObjectRemove(object, "zz"), -1);
  EXPECT_EQ(jsonObjectGet(object, "a"), first) << "the first of two entries with one key";
  EXPECT_EQ(jsonObjectGet(object, "b"), nullptr);
  // Removal only marks the entry, so the count still covers the three live entries and the removed
  // one until jsonObjectFinalize drops it.
  EXPECT_EQ(jsonCount(object), 4u) << "removal leaves the count";
  const std::string expected = "{\n  \"a\":1,\n  \"a\":3,\n  \"c\":4\n}\n";
  EXPECT_EQ(dumped(object), expected);
  jsonObjectFinalize(&arena, object);
  EXPECT_EQ(jsonCount(object), 3u) << "finalisation keeps the live entries";
  EXPECT_EQ(dumped(object), expected);
  EXPECT_EQ(jsonObjectRemove(object, "c"), 0) << "removal after finalisation";
  EXPECT_EQ(dumped(object), "{\n  \"a\":1,\n  \"a\":3\n}\n");

  JsonNode* removedAll = jsonNewObject(&arena);
  // A null value is accepted. An object whose only entry was removed finalises to count 0 and
  // prints as an empty object.
  jsonObjectAdd(removedAll, "x", nullptr);
  jsonObjectRemove(removedAll, "x");
  jsonObjectFinalize(&arena, removedAll);
  EXPECT_EQ(jsonCount(removedAll), 0u);
  EXPECT_EQ(dumped(removedAll), "{\n}\n");
}

TEST_F(JsonTest, ArraysSetWithinTheirCountAndGrowByAppending) {
  JsonNode* sized = jsonNewNullArray(&arena, 3);
  JsonNode* item = jsonNewInt64(&arena, 42);
  // Index 3 of a three-slot array is one past the end and is refused with -1, leaving the array
  // unchanged.
  EXPECT_EQ(jsonArraySet(sized, 3, item), -1) << "the index equal to the count";
  EXPECT_EQ(jsonArraySet(sized, 2, item), 0);
  EXPECT_EQ(jsonArrayGet(sized, 2), item);
  EXPECT_EQ(dumped(sized), "[\n  null,\n  null,\n  42\n]\n");

  JsonNode* grown = jsonNewArray(&arena);
  for (int i = 0; i < 3; ++i) jsonArrayAppend(grown, jsonNewInt64(&arena, i));
  EXPECT_EQ(dumped(grown), "[\n  0,\n  1,\n  2\n]\n");
  jsonArrayFinalize(&arena, grown);
  EXPECT_EQ(dumped(grown), "[\n  0,\n  1,\n  2\n]\n");
  // jsonSetCount shortens the array to its first two items. jsonNodeValue then reads the integer
  // payload of the item at index 1, which is 1.
  jsonSetCount(grown, 2);
  EXPECT_EQ(jsonCount(grown), 2u);
  EXPECT_EQ(jsonNodeValue(jsonArrayGet(grown, 1)), 1u);
  jsonNewArray(&arena);  // never finalised: the arena frees its list
}

// 70,000 entries: past what 16 bits count, every one printed.
TEST_F(JsonTest, ContainersPastSixteenBitCountsPrintEveryEntry) {
  // 70,000 is more than the 65,535 a 16-bit count can hold, so any count kept in 16 bits would
  // show up as a short output.
  constexpr uint32_t kEntries = 70000;
  JsonNode* array = jsonNewNullArray(&arena, kEntries);
  std::vector<uint8_t> data(kEntries);
  std::string arrayText = "[";
  std::string bytesText = "[";
  for (uint32_t i = 0; i < kEntries; ++i) {
    jsonArraySet(array, i, jsonNewInt64(&arena, i));
    // The first entry follows the bracket with "\n  " and each later one with ",\n  ", matching
    // the writer's multi-line layout.
    arrayText += (i > 0 ? ",\n  " : "\n  ") + std::to_string(i);
    // The product is truncated to a byte. For example, i = 40 gives 280, stored as 24 and printed
    // 0x18.
    data[i] = static_cast<uint8_t>(i * 7);
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", data[i]);
    bytesText += (i > 0 ? ", " : " ") + std::string(hex);
  }
  EXPECT_EQ(jsonCount(array), kEntries);
  EXPECT_EQ(dumped(array), arrayText + "\n]\n");
  // A plain byte array prints on one line: a space after "[", ", " between items, and " ]" at the
  // end.
  EXPECT_EQ(dumped(jsonNewByteArray(&arena, data.data(), kEntries)), bytesText + " ]\n");

  JsonNode* object = jsonNewObject(&arena);
  // All 70,000 entries share the key "k" and have null values. Finalisation keeps every one, since
  // repeated keys are not merged.
  for (uint32_t i = 0; i < kEntries; ++i) jsonObjectAdd(object, "k", nullptr);
  jsonObjectFinalize(&arena, object);
  EXPECT_EQ(jsonCount(object), kEntries);
}

TEST_F(JsonTest, RequestsLargerThanABlockGetBlocksOfTheirOwn) {
  // A 40,000,000-byte request, larger than an arena block, which must still come back as one
  // writable region.
  constexpr size_t k40MB = 40 * 1000 * 1000;
  auto* large = static_cast<uint8_t*>(jsonArenaAllocNode(&arena, k40MB));
  std::memset(large, 0x5A, k40MB);  // the whole request is writable
  std::vector<uint8_t> codes(k40MB, 0xC3);
  JsonNode* array = jsonNewByteArray(&arena, codes.data(), static_cast<uint32_t>(codes.size()));
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(array->payload), codes.data(), codes.size()), 0);
  // The last byte of the first request still holds 0x5A. This shows that the byte array's copy
  // went into separate memory rather than overlapping it.
  EXPECT_EQ(large[k40MB - 1], 0x5A) << "the copy landed outside the first request";

  // A string one and a half big text blocks long, so it cannot fit inside one block.
  std::string text(3 * kJsonBigTextBlockSize / 2, 'x');
  JsonNode* string = jsonNewString(&arena, text.c_str());
  EXPECT_EQ(dumped(string), "\"" + text + "\"\n");

  JsonArena small;
  // An arena created with the flag set to false uses the smaller block sizes. The string of three
  // text blocks and the zeroed request of two node blocks both exceed those sizes.
  jsonArenaInit(&small, false);
  std::string smallText(3 * kJsonTextBlockSize, 'y');
  EXPECT_EQ(dumped(jsonNewString(&small, smallText.c_str())), "\"" + smallText + "\"\n");
  auto* node = static_cast<uint8_t*>(jsonArenaAllocNodeZeroed(&small, 2 * kJsonNodeBlockSize));
  EXPECT_EQ(node[2 * kJsonNodeBlockSize - 1], 0);
  jsonArenaDestroy(&small);
}

TEST_F(JsonTest, NodeRecordsStayAlignedBehindOddSizedBytes) {
  // Byte arrays of 0 to 19 bytes leave the arena at every possible offset. Each node allocated
  // after one must still be aligned for JsonNode and to 8 bytes.
  for (uint32_t size = 0; size < 20; ++size) {
    std::vector<uint8_t> data(size, 1);
    jsonNewByteArray(&arena, data.data(), size);
    JsonNode* node = jsonNewInt64(&arena, size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(node) % alignof(JsonNode), 0u) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(node) % 8, 0u) << size;
  }
  // A three-character string also leaves an odd offset, and the object allocated after it must be
  // aligned to 8 bytes.
  JsonNode* texts = jsonNewString(&arena, "odd");
  JsonNode* after = jsonNewObject(&arena);
  EXPECT_NE(texts, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(after) % 8, 0u);
}

TEST_F(JsonTest, ArenaChainGrowsOneLinkAtATimeAndIsDestroyedWhole) {
  // Link 0 is the arena itself. Link 2 would need two new links at once, so the request is refused
  // with nullptr.
  EXPECT_EQ(jsonArenaNext(&arena, false, 0), &arena);
  EXPECT_EQ(jsonArenaNext(&arena, false, 2), nullptr) << "two links beyond the end";
  JsonArena* second = jsonArenaNext(&arena, false, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->nodeBlockSize, kJsonNodeBlockSize);
  // Asking again for an existing link returns that link instead of adding another one.
  EXPECT_EQ(jsonArenaNext(&arena, false, 1), second) << "an existing link is returned";
  // The chain now has two links, so link 2 is one step past the end and is created, with big
  // blocks because the flag is true.
  JsonArena* third = jsonArenaNext(&arena, true, 2);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->nodeBlockSize, kJsonBigNodeBlockSize);
  // Nodes in every arena of the chain, objects left unfinalised: destroying
  // the first frees them all (the leak checker of the sanitizer build).
  for (JsonArena* link : {&arena, second, third}) {
    JsonNode* object = jsonNewObject(link);
    jsonObjectAdd(object, "key", jsonNewString(link, "value"));
  }
}

TEST_F(JsonTest, WriterKeepsItsOutputInOrderAcrossFlushesAndPrintf) {
  std::string expected;
  std::string text = captured([&](FILE* file) {
    JsonWriter writer;
    // The writer buffers text and writes it to file in pieces, so the test checks that the order
    // survives each flush.
    jsonWriterInit(&writer, file);
    jsonWriterPutText(&writer, "a");
    jsonWriterPrintf(&writer, "[%d]", 5);
    jsonWriterPutSpaces(&writer, 3);
    jsonWriterPutChar(&writer, 'b');
    // More than the 4 MiB buffer in pieces of every kind.
    for (int i = 0; i < 300000; ++i) {
      // 300,000 pieces of 17 bytes come to 5,100,000 bytes, more than 4 MiB (4,194,304). The
      // buffer therefore fills in the middle of both text pieces and space pieces.
      jsonWriterPutText(&writer, "0123456789");
      jsonWriterPutSpaces(&writer, 7);
    }
    // A single run of spaces longer than the entire buffer must still arrive whole.
    jsonWriterPutSpaces(&writer, kJsonWriterBufferSize + 5);
    jsonWriterPutChar(&writer, 'z');
    // The writer is closed before captured closes the file, so the text it still holds reaches the
    // stream before the stream is read.
    jsonWriterClose(&writer);
  });
  expected = "a[5]   b";
  for (int i = 0; i < 300000; ++i) expected += "0123456789       ";
  expected.append(kJsonWriterBufferSize + 5, ' ');
  expected += 'z';
  // The expected string is built in the same order as the writes, so any reordering across flushes
  // or printf would break the equality.
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace dumpkit
