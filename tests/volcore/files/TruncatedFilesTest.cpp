// Every prefix of a small valid file of each format, as a file cut short by
// a failed copy would be: the readers answer success with a mesh that
// addresses only its own vertices, or fail cleanly.
#include <gtest/gtest.h>

#include <functional>

#include "MeshBytes.h"
#include "files/readBin.h"
#include "files/readOBJ.h"
#include "files/readSTL.h"
#include "files/readTrvBlob.h"
#include "frame/log.h"

namespace volcore {

namespace {

using Reader = std::function<bool(const std::string& bytes, SharedJSMesh& mesh)>;

// A unit cube's six faces as twelve triangles.
const float kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Each row picks three of kCorners' eight corners by zero-based index; objCube adds one to each,
// while the STL and legacy builders write the picked corners' coordinates instead.
const int32_t kTriangles[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                   {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};

// Five header ints come first, then the twelve index rows, then the eight corners; trvCube embeds
// these same bytes, and its reader case passes their length.
std::string version2Cube() {
  MeshBytes bytes = MeshBytes().putInts({2, 12, 36, 24, 0});
  for (const auto& t : kTriangles) bytes.putInts({t[0], t[1], t[2]});
  for (const auto& c : kCorners) bytes.putFloats({c[0], c[1], c[2]});
  return bytes.str();
}

std::string legacyCube() {
  MeshBytes bytes = MeshBytes().putInts({12});
  for (const auto& t : kTriangles) {
    // Coordinates go out in z, y, x order, and each triangle ends with 12 zero bytes.
    for (int32_t corner : t) bytes.putFloats({kCorners[corner][2], kCorners[corner][1], kCorners[corner][0]});
    bytes.zeros(12);
  }
  return bytes.str();
}

// OBJ face references count from one, hence the +1 below; each also carries a /1 texture reference
// with no vt line in the text, yet the whole-file check still requires twelve faces.
std::string objCube() {
  std::string text = "# cube\n";
  for (const auto& c : kCorners)
    text += "v " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
  for (const auto& t : kTriangles) {
    text +=
        "f " + std::to_string(t[0] + 1) + "/1 " + std::to_string(t[1] + 1) + "/1 " + std::to_string(t[2] + 1) + "/1\n";
  }
  return text;
}

// Normals are written as zeros, and every facet repeats its corners' coordinates, so twelve facets
// give 36 vertex lines.
std::string asciiStlCube() {
  std::string text = "solid cube\n";
  for (const auto& t : kTriangles) {
    text += " facet normal 0 0 0\n  outer loop\n";
    for (int32_t corner : t) {
      text += "   vertex " + std::to_string(kCorners[corner][0]) + " " + std::to_string(kCorners[corner][1]) + " " +
              std::to_string(kCorners[corner][2]) + "\n";
    }
    text += "  endloop\n endfacet\n";
  }
  return text + "endsolid cube\n";
}

std::string binaryStlCube() {
  // The ten characters of "solid cube" plus 70 zeros fill the 80-byte header, so this binary file
  // also starts with the word solid; each triangle is then a zero normal, nine corner floats and a
  // 16-bit zero.
  MeshBytes bytes = MeshBytes().text("solid cube").zeros(70).put(uint32_t{12});
  for (const auto& t : kTriangles) {
    bytes.putFloats({0, 0, 0});
    for (int32_t corner : t) bytes.putFloats({kCorners[corner][0], kCorners[corner][1], kCorners[corner][2]});
    bytes.put(uint16_t{0});
  }
  return bytes.str();
}

// A prefix of zeros around the int 5 comes before a full copy of version2Cube's bytes.
std::string trvCube() { return MeshBytes().zeros(12).putInts({5}).zeros(8 + 3).text(version2Cube()).str(); }

// Runs a reader without letting its diagnostics reach the test output.
bool readQuietly(const std::function<bool()>& read) {
  // Each capture ends only when its text is fetched; the text is dropped, and a capture left open
  // would make the next call's capture fail.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool result = read();
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  return result;
}

struct Format {
  const char* name;
  std::string bytes;
  Reader read;
};

class TruncatedFilesTest : public testing::Test {
 protected:
  // TearDown sets logging back to true, not to whatever value it had before.
  void SetUp() override { Console::logEnabled = false; }
  void TearDown() override { Console::logEnabled = true; }
};

TEST_F(TruncatedFilesTest, EveryPrefixOfAValidFileIsReadOrRejectedCleanly) {
  const std::string v2 = version2Cube();
  // The two binary mesh cases share their bytes but differ in the size the reader is told: the
  // prefix's own length, or the whole mesh's length, which claims more bytes than a cut file
  // holds.
  const Format formats[] = {
      {"binary mesh, size of the prefix", v2,
       [](const std::string& b, SharedJSMesh& m) { return readBin(MeshBytes::openFile(b), b.size(), &m, nullptr); }},
      {"binary mesh, size of the whole mesh", v2,
       [&](const std::string& b, SharedJSMesh& m) { return readBin(MeshBytes::openFile(b), v2.size(), &m, nullptr); }},
      {"legacy mesh", legacyCube(),
       [](const std::string& b, SharedJSMesh& m) { return readBin(MeshBytes::openFile(b), b.size(), &m, nullptr); }},
      {"OBJ", objCube(),
       [](const std::string& b, SharedJSMesh& m) { return readOBJ(MeshBytes::openFile(b), &m, nullptr); }},
      {"ASCII STL", asciiStlCube(),
       [](const std::string& b, SharedJSMesh& m) { return readSTL(MeshBytes::openFile(b), &m, nullptr); }},
      {"binary STL", binaryStlCube(),
       [](const std::string& b, SharedJSMesh& m) { return readSTL(MeshBytes::openFile(b), &m, nullptr); }},
      {"TRV scene", trvCube(),
       [&](const std::string& b, SharedJSMesh& m) {
         return readTrvBlob(MeshBytes::openFile(b), uint32_t(v2.size()), 3, &m, nullptr);
       }},
  };
  for (const Format& format : formats) {
    SharedJSMesh whole;
    // The whole file must read with twelve faces first, so a reader that rejects everything cannot
    // pass by rejecting each prefix.
    ASSERT_TRUE(readQuietly([&] { return format.read(format.bytes, whole); })) << format.name;
    EXPECT_EQ(whole.F.rows(), 12) << format.name;
    // length runs from 0 to one short of the full size, so the empty file and every proper prefix
    // are tried.
    for (size_t length = 0; length < format.bytes.size(); ++length) {
      SharedJSMesh mesh;
      const bool read = readQuietly([&] { return format.read(format.bytes.substr(0, length), mesh); });
      // A rejected prefix only has to not crash; an accepted one must keep every face index within
      // its own vertices.
      if (read) EXPECT_TRUE(indicesInRange(mesh)) << format.name << ", " << length << " bytes";
    }
  }
}

}  // namespace

}  // namespace volcore
