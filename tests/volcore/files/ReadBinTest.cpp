// The binary mesh format: writeBin's layout, both layouts read back, and one
// malformed file per failure message.
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "MeshBytes.h"
#include "TempPath.h"
#include "files/readBin.h"
#include "files/readTrvBlob.h"
#include "files/writeBin.h"
#include "frame/log.h"
#include "kernels/MeshMatrices.h"

namespace volcore {

namespace {

// Console logging is switched off before each test and switched back on in TearDown. TearDown
// still runs when an assertion fails partway through a test, so later tests always start with
// logging on.
class ReadBinTest : public testing::Test {
 protected:
  void SetUp() override { Console::logEnabled = false; }
  void TearDown() override { Console::logEnabled = true; }
};

// Uses istreambuf_iterator in binary mode so every byte is kept, including blanks and line feeds
// that formatted extraction would skip. A file that cannot be opened yields an empty string.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes V and F with writeBin and returns the file's bytes.
std::string writtenBytes(const kernels::MatrixX3f& V, const kernels::MatrixX3i& F, uint32_t value) {
  // The bytes are read back from disk and the file is removed, so no file is left behind. If
  // writeBin returns false, the test fails, but the bytes found are still returned.
  const std::string path = uniqueTempPath("writeBin.trvmesh");
  EXPECT_TRUE(writeBin(std::fopen(path.c_str(), "wb"), V, F, value));
  const std::string bytes = readWholeFile(path);
  std::remove(path.c_str());
  return bytes;
}

// The claimed size is passed separately from the bytes. Several tests give a size the bytes do not
// have, to choose how the reader takes them.
bool readBinBytes(const MeshBytes& bytes, uint64_t size, SharedJSMesh& mesh) {
  return readBin(bytes.open(), size, &mesh, nullptr);
}

kernels::MatrixX3f oneTriangleVertices() {
  kernels::MatrixX3f V(3, 3);
  V << 0, 0, 0, 1, 0, 0, 0, 1, 0;
  return V;
}

kernels::MatrixX3i oneTriangle() { return kernels::MatrixX3i{{0, 1, 2}}; }

// The 68 bytes are the version 2, the header length 12, a 12-byte header, three indices and nine
// floats: 4 + 4 + 12 + 12 + 36 = 68. The header holds the index count 3, the float count 9 and the
// caller value 7.
TEST_F(ReadBinTest, OneTriangleIsWrittenIn68BytesAndReadBackUnchanged) {
  const std::string bytes = writtenBytes(oneTriangleVertices(), oneTriangle(), 7);
  const MeshBytes expected = MeshBytes().putInts({2, 12, 3, 9, 7, 0, 1, 2}).putFloats({0, 0, 0, 1, 0, 0, 0, 1, 0});
  EXPECT_EQ(bytes, expected.str());

  SharedJSMesh mesh;
  ASSERT_TRUE(readBinBytes(expected, 68, mesh));
  EXPECT_EQ(mesh.V, oneTriangleVertices());
  EXPECT_EQ(mesh.F, oneTriangle());
}

// Claiming 72 bytes instead of the 68 that the version-2 counts add up to makes the reader take
// the leading 2 as a legacy count. Those 68 bytes then run out before two triangles' corners,
// giving (9).
TEST_F(ReadBinTest, AWrongSizeMakesTheSameBytesALegacyMeshOfTwoTrianglesThatIsTooShort) {
  const std::string bytes = writtenBytes(oneTriangleVertices(), oneTriangle(), 7);
  SharedJSMesh mesh;
  EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(readBinBytes(MeshBytes(bytes), 72, mesh)); }), "IOError: bad format (9).\n");
}

// The file's 52 bytes are a count of 1, nine floats and 12 zero bytes. Stored 3, 2, 1 comes back
// as vertex (1, 2, 3).
TEST_F(ReadBinTest, LegacyCornersAreStoredZYX) {
  const MeshBytes legacy = MeshBytes().putInts({1}).putFloats({3, 2, 1, 6, 5, 4, 9, 8, 7}).zeros(12);
  SharedJSMesh mesh;
  ASSERT_TRUE(readBinBytes(legacy, legacy.size(), mesh));
  kernels::MatrixX3f expected(3, 3);
  expected << 1, 2, 3, 4, 5, 6, 7, 8, 9;
  EXPECT_EQ(mesh.V, expected);
  EXPECT_EQ(mesh.F, oneTriangle());
}

// A header length of 16 makes the 4 bytes holding -1 part of the header, and they are skipped. The
// total is 4 + 4 + 16 + 12 + 36 = 72, which equals bytes.size().
TEST_F(ReadBinTest, HeaderBytesBeyondTheCallerValueAreSkipped) {
  const MeshBytes bytes =
      MeshBytes().putInts({2, 16, 3, 9, 7, -1}).putInts({0, 1, 2}).putFloats({0, 0, 0, 1, 0, 0, 0, 1, 0});
  SharedJSMesh mesh;
  ASSERT_TRUE(readBinBytes(bytes, bytes.size(), mesh));
  EXPECT_EQ(mesh.F, oneTriangle());
  EXPECT_EQ(mesh.V, oneTriangleVertices());
}

// After the seek, the claimed size leaves out the 6 prefix bytes. V(0,0) being 1 shows the legacy
// count was read at offset 6.
TEST_F(ReadBinTest, AMeshAfterOtherBytesIsReadFromTheCurrentPosition) {
  const MeshBytes bytes = MeshBytes().text("prefix").putInts({1}).putFloats({3, 2, 1, 6, 5, 4, 9, 8, 7}).zeros(12);
  FILE* file = bytes.open();
  std::fseek(file, 6, SEEK_SET);
  SharedJSMesh mesh;
  ASSERT_TRUE(readBin(file, bytes.size() - 6, &mesh, nullptr));
  EXPECT_EQ(mesh.V(0, 0), 1);
}

TEST_F(ReadBinTest, LargeMeshesRoundTripThroughTheChunkedReads) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> coordinate(-100, 100);
  const int vertices = 70000;
  kernels::MatrixX3f V(vertices, 3);
  // Filling through data() sets every coefficient whatever the storage order.
  for (Eigen::Index i = 0; i < V.size(); ++i) V.data()[i] = coordinate(random);
  kernels::MatrixX3i F(90001, 3);
  // Taking the value modulo the vertex count keeps each index in 0..69999, so the reader's range
  // check accepts every one.
  for (Eigen::Index i = 0; i < F.size(); ++i) F.data()[i] = static_cast<int32_t>(random() % vertices);

  const std::string bytes = writtenBytes(V, F, 0);
  SharedJSMesh mesh;
  std::vector<int> reports;
  ASSERT_TRUE(readBin(MeshBytes(bytes).open(), bytes.size(), &mesh, [&](int p) { reports.push_back(p); }));
  EXPECT_EQ(mesh.V, V);
  EXPECT_EQ(mesh.F, F);

  // 5, 10, 15, 19, then 20 up to below 60 over the indices, 60 up to below
  // 100 over the floats, one report per 1000 values read.
  ASSERT_GE(reports.size(), 4u);
  EXPECT_EQ(std::vector<int>(reports.begin(), reports.begin() + 4), (std::vector<int>{5, 10, 15, 19}));
  const std::vector<int> reading(reports.begin() + 4, reports.end());
  // The indices are 90001 x 3 = 270003 values, giving ceil(270003 / 3000) = 91 reports; a last
  // partial chunk also reports. The floats are 210000 values, giving exactly 70. That makes 161
  // reports after the four sizing steps.
  EXPECT_EQ(reading.size(), (F.size() + 2999) / 3000 + (V.size() + 2999) / 3000);
  EXPECT_TRUE(std::is_sorted(reading.begin(), reading.end()));
  EXPECT_EQ(reading.front(), 20);
  // The float phase must open at exactly 60, not just somewhere above it.
  EXPECT_EQ(*std::find_if(reading.begin(), reading.end(), [](int p) { return p >= 60; }), 60);
  EXPECT_LT(reading.back(), 100);
}

// A row names a malformed file, the size claimed for it and the exact stderr text expected.
struct MalformedMesh {
  const char* name;
  MeshBytes bytes;
  uint64_t size;  // the size handed to the reader
  const char* message;
};

// The size is taken before the bytes are moved into the row, so these rows claim exactly the bytes
// they hold.
MalformedMesh row(const char* name, MeshBytes bytes, const char* message) {
  const uint64_t size = bytes.size();
  return {name, std::move(bytes), size, message};
}

TEST_F(ReadBinTest, MalformedMeshesFailWithTheirMessage) {
  const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const auto floats = [&](MeshBytes bytes) {
    for (float value : triangle) bytes.put(value);
    return bytes;
  };
  // The four rows written out in full claim 68 bytes or more, so the version-2 counts match the
  // claimed size. The reader therefore takes the version-2 path and fails only when a read comes
  // up short. The last row claims 8 + 12 + 4 x 600000000 = 2400000020 bytes, which matches its
  // counts, while holding only 20.
  const std::vector<MalformedMesh> rows = {
      row("empty file", MeshBytes(), "IOError: bad format (7).\n"),
      row("header length missing", MeshBytes().putInts({2}).zeros(3), "IOError: bad format (1).\n"),
      row("index count missing", MeshBytes().putInts({2, 12}), "IOError: bad format (1).\n"),
      row("float count missing", MeshBytes().putInts({2, 12, 3}), "IOError: bad format (2).\n"),
      {"caller value missing", MeshBytes().putInts({2, 12, 3, 9}), 68, "IOError: bad format (2).\n"},
      {"index triple missing", MeshBytes().putInts({2, 12, 3, 9, 0, 0, 1}), 68, "IOError: bad format (9).\n"},
      {"float triple missing", MeshBytes().putInts({2, 12, 3, 9, 0, 0, 1, 2}).putFloats({0, 0, 0, 1, 0}), 68,
       "IOError: bad format (9).\n"},
      row("legacy corner missing", MeshBytes().putInts({1}).putFloats({1, 2, 3, 4}), "IOError: bad format (9).\n"),
      row("legacy trailing bytes missing", floats(MeshBytes().putInts({1})).zeros(4), "IOError: bad format (8).\n"),
      // Indices are vertex numbers of the file's own vertices.
      row("index past the vertices", floats(MeshBytes().putInts({2, 12, 3, 9, 0, 0, 1, 3})),
          "IOError: bad format (9).\n"),
      row("negative index", floats(MeshBytes().putInts({2, 12, 3, 9, 0, 0, -1, 2})), "IOError: bad format (9).\n"),
      // Counts are whole triples, never negative, after a header of at least
      // the two counts.
      row("index count not a multiple of 3", floats(MeshBytes().putInts({2, 12, 4, 9, 0, 0, 1, 2, 0})),
          "IOError: bad format (1).\n"),
      row("float count not a multiple of 3",
          MeshBytes().putInts({2, 12, 3, 8, 0, 0, 1, 2}).putFloats({0, 0, 0, 1, 0, 0, 0, 1}),
          "IOError: bad format (2).\n"),
      row("negative index count", floats(MeshBytes().putInts({2, 12, -3, 12, 0})), "IOError: bad format (1).\n"),
      row("header length below 8", floats(MeshBytes().putInts({2, 4, 3, 9, 0, 1})), "IOError: bad format (1).\n"),
      // 8 + 12 + 4 x (3 + 2^30 - 3) is 20 in 32-bit arithmetic: the counts
      // do not describe these 20 bytes, which are read as a legacy mesh.
      row("counts that wrap 32 bits", MeshBytes().putInts({2, 12, 3, (1 << 30) - 3, 0}), "IOError: bad format (9).\n"),
      // Counts far beyond the file fail before anything is allocated.
      row("legacy count beyond the file", MeshBytes().putInts({100000000}), "IOError: bad format (9).\n"),
      row("legacy count beyond 32-bit vertex numbers", MeshBytes().putInts({INT32_MAX}), "IOError: bad format (7).\n"),
      row("negative legacy count", MeshBytes().putInts({-1}), "IOError: bad format (7).\n"),
      {"version-2 counts beyond the file", MeshBytes().putInts({2, 12, 300000000, 300000000, 0}),
       8 + 12 + 4 * 600000000ull, "IOError: bad format (9).\n"},
  };
  // read starts as true, so EXPECT_FALSE also proves the lambda ran and stored the reader's
  // answer.
  for (const MalformedMesh& mesh : rows) {
    SharedJSMesh out;
    bool read = true;
    EXPECT_EQ(stderrOf([&] { read = readBinBytes(mesh.bytes, mesh.size, out); }), mesh.message) << mesh.name;
    EXPECT_FALSE(read) << mesh.name;
  }
}

// A TRV scene file: 12 unused bytes, the section length L, the section
// padded to a multiple of 4, `gap` unused bytes, then the blob.
MeshBytes trvScene(int32_t sectionLength, uint32_t gap, const MeshBytes& blob) {
  // Padding rounds a positive length up to a multiple of 4, so 5 becomes 8. A zero or negative
  // length gets no padding bytes.
  const int32_t padded = sectionLength > 0 ? (sectionLength + 3) / 4 * 4 : 0;
  return MeshBytes().zeros(12).putInts({sectionLength}).zeros(size_t(padded) + gap).text(blob.str());
}

// The blob is 52 bytes: count 1, corners stored Z, Y, X, then 12 zero bytes.
const MeshBytes kLegacyBlob = MeshBytes().putInts({1}).putFloats({3, 2, 1, 6, 5, 4, 9, 8, 7}).zeros(12);

TEST_F(ReadBinTest, TrvBlobStartsAfterThePaddedSectionAndTheOffset) {
  const MeshBytes scene = trvScene(5, 3, kLegacyBlob);
  ASSERT_EQ(scene.str().substr(27), kLegacyBlob.str());
  SharedJSMesh mesh;
  // The offset 3 passed here is the gap, so the reader must skip the padded section and then 3
  // more bytes.
  ASSERT_TRUE(readTrvBlob(scene.open(), uint32_t(kLegacyBlob.size()), 3, &mesh, nullptr));
  EXPECT_EQ(mesh.V(0, 0), 1);
  EXPECT_EQ(mesh.V(2, 2), 9);
}

TEST_F(ReadBinTest, TrvFilesWithoutAReachableBlobFailCleanly) {
  // The length field holds only 2 of its 4 bytes in the noLength row.
  const MeshBytes negativeLength = MeshBytes().zeros(12).putInts({-16}).text(kLegacyBlob.str());
  const MeshBytes noLength = MeshBytes().zeros(14);
  const MeshBytes scene = trvScene(5, 0, kLegacyBlob);
  const struct {
    const char* name;
    MeshBytes bytes;
    uint32_t offset;
  } rows[] = {{"negative section length", negativeLength, 0},
              {"length field missing", noLength, 0},
              {"offset past the end", scene, 1000},
              {"offset that would wrap 32 bits", scene, UINT32_MAX - 15}};
  for (const auto& trv : rows) {
    SharedJSMesh mesh;
    bool read = true;
    // 52 is the size of kLegacyBlob. Every row must fail with the same message (7) and return
    // false.
    EXPECT_EQ(stderrOf([&] { read = readTrvBlob(trv.bytes.open(), 52, trv.offset, &mesh, nullptr); }),
              "IOError: bad format (7).\n")
        << trv.name;
    EXPECT_FALSE(read) << trv.name;
  }
}

TEST_F(ReadBinTest, WriteBinReportsAFullDisk) {
  // Writes to /dev/full fail for lack of space, so writeBin's false return covers a failed write.
  // The assertion stops the test where the device cannot be opened.
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(writeBin(full, oneTriangleVertices(), oneTriangle(), 0));
}

}  // namespace

}  // namespace volcore
