// The file cursor (byte orders, floats, bounds, what it loads) and the two
// checksums against zlib's on the same bytes, with the greyscale image file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dumpkit/Checksums.h"
#include "dumpkit/FileCursor.h"

namespace dumpkit {
namespace {

// A scratch directory of its own, removed with what it holds.
class ScratchDirectory {
 public:
  // mkdtemp creates the directory and fills the XXXXXX in place with a unique name; path_ copies
  // the result.
  ScratchDirectory() {
    char pattern[] = "/tmp/dumpkit-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  // Removes the directory and everything in it through the shell, so files a test leaves behind go
  // too.
  ~ScratchDirectory() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name, const std::string& bytes) const {
    std::string path = path_ + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when its path is returned. Binary mode writes the bytes unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // istreambuf_iterator copies every byte, zeros and newlines included, without translation.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// zlib's CRC-32 starts from all ones and inverts its result: starting it
// from all ones over a state of 0 and inverting back gives the raw state.
uint32_t zlibRawCrc(const uint8_t* data, size_t n) {
  return ~static_cast<uint32_t>(::crc32(0xFFFFFFFFul, data, static_cast<uInt>(n)));
}

TEST(FileCursor, ReadsBothByteOrdersAndFloats) {
  // Layout: 0x12 0x34, then 01 02 03 04, then 1.0f big-endian, then 1.0f little-endian, 14 bytes
  // in all.
  static const uint8_t bytes[] = {0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0x3F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F};
  FileCursor cursor;
  fileCursorInitBytes(&cursor, bytes, sizeof bytes);
  EXPECT_EQ(fileCursorReadU16BE(&cursor), 0x1234);
  fileCursorRewind(&cursor);
  EXPECT_EQ(fileCursorReadU16LE(&cursor), 0x3412);
  EXPECT_EQ(fileCursorReadU32BE(&cursor), 0x01020304u);
  fileCursorRewind(&cursor);
  // Skipping 2 bytes puts the cursor at 01 02 03 04, which reads little-endian as 0x04030201. The
  // two floats then end at offset 14.
  fileCursorTake(&cursor, 2);
  EXPECT_EQ(fileCursorReadU32LE(&cursor), 0x04030201u);
  EXPECT_EQ(fileCursorReadF32BE(&cursor), 1.0f);
  EXPECT_EQ(fileCursorReadF32LE(&cursor), 1.0f);
  EXPECT_EQ(fileCursorOffset(&cursor), sizeof bytes);
  EXPECT_EQ(fileCursorRemaining(&cursor), 0u);
  fileCursorRewind(&cursor);
  EXPECT_EQ(fileCursorReadU8(&cursor), 0x12);
  // A cursor over caller bytes reads them in place: after one byte, Here points into the caller's
  // array.
  EXPECT_EQ(fileCursorHere(&cursor), bytes + 1);
}

// Every read and range near the end: what fits is read, what does not yields
// 0 or null and leaves the position where it was.
TEST(FileCursor, NeverReadsOrHandsOutBytesPastTheEnd) {
  static const uint8_t bytes[] = {1, 2, 3};
  struct Read {
    const char* name;
    uint64_t width;
    std::function<uint64_t(FileCursor*)> read;
  };
  const Read reads[] = {
      {"u8", 1, [](FileCursor* c) { return fileCursorReadU8(c); }},
      {"u16be", 2, [](FileCursor* c) { return fileCursorReadU16BE(c); }},
      {"u16le", 2, [](FileCursor* c) { return fileCursorReadU16LE(c); }},
      {"u32be", 4, [](FileCursor* c) { return fileCursorReadU32BE(c); }},
      {"u32le", 4, [](FileCursor* c) { return fileCursorReadU32LE(c); }},
  };
  for (const Read& read : reads) {
    // start runs up to sizeof bytes, so the copy shrinks from 3 bytes to none. For example, u32
    // from 0 and u16 from 2 do not fit.
    for (uint64_t start = 0; start <= sizeof bytes; ++start) {
      // A copy ending at the buffer's end, so that the sanitizer sees any
      // byte read past it.
      std::vector<uint8_t> copy(bytes + start, bytes + sizeof bytes);
      FileCursor cursor;
      fileCursorInitBytes(&cursor, copy.data(), copy.size());
      uint64_t value = read.read(&cursor);
      bool fits = read.width <= copy.size();
      // A read that fits advances by exactly its width; one that does not leaves the offset at 0.
      EXPECT_EQ(fileCursorOffset(&cursor), fits ? read.width : 0) << read.name << " from " << start;
      if (!fits) EXPECT_EQ(value, 0u) << read.name << " from " << start;
    }
  }
  FileCursor cursor;
  fileCursorInitBytes(&cursor, bytes, sizeof bytes);
  EXPECT_EQ(fileCursorTake(&cursor, 4), nullptr);
  // UINT64_MAX must not wrap the end check around to a small length.
  EXPECT_EQ(fileCursorTake(&cursor, UINT64_MAX), nullptr);
  EXPECT_EQ(fileCursorTake(&cursor, 3), bytes);
  EXPECT_EQ(fileCursorRemaining(&cursor), 0u);
  EXPECT_EQ(fileCursorTake(&cursor, 1), nullptr);
  // Taking zero bytes at the end succeeds with a non-null pointer, unlike taking one.
  EXPECT_NE(fileCursorTake(&cursor, 0), nullptr);
}

TEST(FileCursor, LoadsRegularFilesWholeAndRefusesEverythingElse) {
  ScratchDirectory scratch;
  std::string content = "\x00\x01\x02 printer \xFF";
  FileCursor cursor;
  std::string path = scratch.file("a.bin", content);
  fileCursorInit(&cursor, path.c_str());
  ASSERT_TRUE(fileCursorLoad(&cursor));
  EXPECT_EQ(cursor.size, content.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cursor.buffer), cursor.size), content);
  EXPECT_EQ(fileCursorRemaining(&cursor), content.size());

  FileCursor empty;
  std::string emptyPath = scratch.file("empty", "");
  fileCursorInit(&empty, emptyPath.c_str());
  // An empty regular file still loads, with size 0.
  ASSERT_TRUE(fileCursorLoad(&empty));
  EXPECT_EQ(empty.size, 0u);
  EXPECT_EQ(fileCursorRemaining(&empty), 0u);

  std::string fifo = scratch.path() + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A directory, a missing path, a FIFO and a character device are each refused, with no buffer
  // left behind.
  for (const std::string& refused : {scratch.path(), scratch.path() + "/missing", fifo, std::string("/dev/null")}) {
    FileCursor other;
    fileCursorInit(&other, refused.c_str());
    EXPECT_FALSE(fileCursorLoad(&other)) << refused;
    EXPECT_EQ(other.buffer, nullptr) << refused;
  }
}

// A file that shrinks while it is read: the bytes past its new end read as
// zeros, no bus error ends the process, and the cursor tells.
TEST(FileCursor, FileShrinkingUnderTheMappingReadsZerosAndIsReported) {
  ScratchDirectory scratch;
  const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::string content(3 * pageSize + 100, 'x');
  std::string path = scratch.file("shrinking.bin", content);
  FileCursor cursor;
  fileCursorInit(&cursor, path.c_str());
  ASSERT_TRUE(fileCursorLoad(&cursor));
  EXPECT_FALSE(fileCursorFileShrank(&cursor));
  // The file drops to 10 bytes after loading, while the cursor still covers 3 pages and 100 bytes.
  ASSERT_EQ(truncate(path.c_str(), 10), 0);
  // 2 pages plus 5 bytes lands in a page lying wholly past the new end.
  fileCursorTake(&cursor, 2 * pageSize + 5);
  EXPECT_EQ(fileCursorReadU8(&cursor), 0) << "a byte past the new end";
  EXPECT_TRUE(fileCursorFileShrank(&cursor));
  fileCursorRewind(&cursor);
  // Byte 0 lies below the new end, so the original content still reads.
  EXPECT_EQ(fileCursorReadU8(&cursor), 'x') << "a byte before the new end";
  EXPECT_EQ(cursor.size, content.size()) << "the cursor keeps its bounds";

  FileCursor other;
  std::string otherPath = scratch.file("steady.bin", content);
  fileCursorInit(&other, otherPath.c_str());
  ASSERT_TRUE(fileCursorLoad(&other));
  fileCursorTake(&other, 2 * pageSize + 5);
  // The same position on a file that was never truncated reads a real byte.
  EXPECT_EQ(fileCursorReadU8(&other), 'x');
  EXPECT_FALSE(fileCursorFileShrank(&other)) << "each file answers for itself";
}

TEST(Checksums, MatchZlibOnRandomBuffersOfEveryShape) {
  // The fixed seed makes the random buffer, and any failure, reproducible.
  std::mt19937 random(27);
  std::vector<uint8_t> data(1 << 20);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  // 5552 is the most bytes zlib's Adler-32 sums before reducing modulo 65521. 5536, 5553 and 65536
  // sit around that limit, and 1 << 20 covers the whole buffer.
  for (size_t n : {1000, 5536, 5552, 5553, 65536, 100003, 1 << 20}) lengths.push_back(n);
  for (size_t n : lengths) {
    // Offsets 1 and 7 start the data unaligned.
    for (size_t offset : {0, 1, 7}) {
      // Only the full-buffer length with a nonzero offset is skipped.
      if (offset + n > data.size()) continue;
      const uint8_t* bytes = data.data() + offset;
      EXPECT_EQ(adler32(bytes, n), ::adler32(1, bytes, static_cast<uInt>(n))) << n << " at " << offset;
      uint32_t state = 0;
      // The CRC state starts at 0 in raw form, and zlibRawCrc brings zlib's result to the same
      // form.
      crc32Update(&state, bytes, n);
      EXPECT_EQ(crc32Value(state), zlibRawCrc(bytes, n)) << n << " at " << offset;
    }
  }
  // All 0xFF bytes drive Adler-32's sums to their largest.
  std::vector<uint8_t> ones(3 << 20, 0xFF);
  // 3 MiB of 0xFF in one call checks that the sums cannot overflow between reductions.
  EXPECT_EQ(adler32(ones.data(), ones.size()), ::adler32(1, ones.data(), static_cast<uInt>(ones.size())));
}

TEST(Checksums, KnownValuesAndChaining) {
  const auto* abc = reinterpret_cast<const uint8_t*>("abc");
  uint32_t state = 0;
  crc32Update(&state, abc, 3);
  EXPECT_EQ(crc32Value(state), 0xCA6598D0u);
  EXPECT_EQ(adler32(abc, 3), 0x024D0127u);
  // Adler-32 of no bytes is its starting value 1, and an empty CRC update leaves state 0.
  EXPECT_EQ(adler32(nullptr, 0), 1u);
  uint32_t none = 0;
  crc32Update(&none, nullptr, 0);
  EXPECT_EQ(crc32Value(none), 0u);

  // The state carries over: pieces give the CRC of the whole.
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 5);
  // Cut 0 leaves the first piece empty and 999 leaves one byte in the second. 63, 64 and 65 sit
  // around a 64-byte boundary.
  for (size_t cut : {0, 1, 63, 64, 65, 500, 999}) {
    uint32_t pieces = 0;
    crc32Update(&pieces, data.data(), cut);
    crc32Update(&pieces, data.data() + cut, data.size() - cut);
    EXPECT_EQ(pieces, zlibRawCrc(data.data(), data.size())) << cut;
  }
}

TEST(PnmFile, WritesTheHeaderAndBytesOrNothing) {
  ScratchDirectory scratch;
  static const uint8_t pixels[] = {0, 128, 255, 7, 8, 9};
  std::string path = scratch.path() + "/frame.ppm";
  // 3 × 2 pixels of one byte each; the call returns 1 once written.
  EXPECT_EQ(writePnmFile(path.c_str(), pixels, sizeof pixels, 3, 2, "P5"), 1);
  // The header holds the magic, the width and height, and a maximum of 255, each followed by a
  // newline, then the raw bytes.
  EXPECT_EQ(readWhole(path), std::string("P5\n3 2\n255\n") + std::string(reinterpret_cast<const char*>(pixels), 6));
  std::string missingDirectory = scratch.path() + "/missing/frame.ppm";
  // With a missing parent directory the write returns 0, and stat confirms that no file was made.
  EXPECT_EQ(writePnmFile(missingDirectory.c_str(), pixels, sizeof pixels, 3, 2, "P5"), 0);
  struct stat status;
  EXPECT_NE(stat(missingDirectory.c_str(), &status), 0);
}

}  // namespace
}  // namespace dumpkit
