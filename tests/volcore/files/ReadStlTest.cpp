// The STL reader: binary and ASCII told apart, triangles with vertices of
// their own, words as long as a line, every solid of an ASCII file, and one
// malformed file per failure message.
#include <gtest/gtest.h>

#include "MeshBytes.h"
#include "files/ReaderSupport.h"
#include "files/readSTL.h"

namespace volcore {

namespace {

// A binary STL: header, count, then per triangle a normal, three corners
// and an attribute.
MeshBytes binaryStl(const std::string& header, uint32_t count, const std::vector<std::array<float, 9>>& triangles) {
  // The header text is padded with zeros to 80 bytes. The count is passed apart from the triangle
  // list, so it can disagree with the data that follows. Each triangle is 50 bytes: a 12-byte
  // normal, 36 bytes of corners and a 2-byte attribute.
  MeshBytes bytes = MeshBytes().text(header).zeros(80 - header.size()).put(count);
  for (const auto& corners : triangles) {
    bytes.putFloats({0, 0, 1});
    for (float value : corners) bytes.put(value);
    bytes.put(uint16_t{0});
  }
  return bytes;
}

// The two triangles share the corners (1,0,0) and (0,1,0). A welding reader would give fewer than
// six rows.
const std::array<float, 9> kTriangleA = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const std::array<float, 9> kTriangleB = {1, 0, 0, 1, 1, 0, 0, 1, 0};

// std::to_string writes six decimals, which reads back exactly for these corners. The start word
// lets a test open a facet with another word.
std::string asciiFacet(const std::string& start, const std::array<float, 9>& corners) {
  std::string text = start + " normal 0 0 1\n  outer loop\n";
  for (int k = 0; k < 3; ++k) {
    text += "    vertex " + std::to_string(corners[3 * k]) + " " + std::to_string(corners[3 * k + 1]) + " " +
            std::to_string(corners[3 * k + 2]) + "\n";
  }
  return text + "  endloop\nendfacet\n";
}

SharedJSMesh readStlBytes(const MeshBytes& bytes) {
  SharedJSMesh mesh;
  EXPECT_TRUE(readSTL(bytes.open(), &mesh, nullptr));
  return mesh;
}

// Each triangle gives three rows, in the order given.
kernels::MatrixX3f cornersOf(std::initializer_list<std::array<float, 9>> triangles) {
  kernels::MatrixX3f V(3 * triangles.size(), 3);
  Eigen::Index row = 0;
  for (const auto& corners : triangles) {
    for (int k = 0; k < 3; ++k, ++row) V.row(row) << corners[3 * k], corners[3 * k + 1], corners[3 * k + 2];
  }
  return V;
}

TEST(ReadStlTest, BinaryAndAsciiGiveEachTriangleVerticesOfItsOwn) {
  // "solid cube" stays binary because 84 + 2 x 50 = 184 bytes matches the count. "solidworks"
  // stays binary with 7 extra bytes because its first word is not "solid". In the ASCII file, the
  // second facet opens with "faced" and is still read.
  const MeshBytes files[] = {
      binaryStl("", 2, {kTriangleA, kTriangleB}),
      // "solid" in the header with the exact size of the count: binary.
      binaryStl("solid cube", 2, {kTriangleA, kTriangleB}),
      // Another first word: binary whatever the size.
      binaryStl("solidworks", 2, {kTriangleA, kTriangleB}).zeros(7),
      MeshBytes("solid cube\n" + asciiFacet("facet", kTriangleA) + asciiFacet("faced", kTriangleB) + "endsolid cube\n"),
  };
  for (const MeshBytes& file : files) {
    const SharedJSMesh mesh = readStlBytes(file);
    EXPECT_EQ(mesh.V, cornersOf({kTriangleA, kTriangleB}));
    EXPECT_EQ(mesh.F, kernels::MatrixX3i({{0, 1, 2}, {3, 4, 5}}));
  }
}

// A count of 0 in exactly 84 bytes succeeds with no rows.
TEST(ReadStlTest, ABinaryFileWithoutTrianglesIsAnEmptyMesh) {
  const SharedJSMesh mesh = readStlBytes(binaryStl("", 0, {}));
  EXPECT_EQ(mesh.V.rows(), 0);
  EXPECT_EQ(mesh.F.rows(), 0);
}

TEST(ReadStlTest, AsciiWordsAndNumbersAreReadWhole) {
  const std::string longName(10000, 'n');
  const std::string longOne = "1." + std::string(10000, '0');
  const MeshBytes file("solid " + longName + "\nfacet normal 0 0 1 outer loop vertex " + longOne +
                       " 0 0 vertex 0 1 0 vertex 0 0 1 endloop endfacet endsolid " + longName);
  const SharedJSMesh mesh = readStlBytes(file);
  EXPECT_EQ(mesh.V, cornersOf({{1, 0, 0, 0, 1, 0, 0, 0, 1}}));
}

TEST(ReadStlTest, AsciiLinesUpToTheLimitAreReadAndALongerOneFails) {
  const std::string blanksAtLimit(LineReader::kMaxLineBytes, ' ');
  const std::string facetA = asciiFacet("facet", kTriangleA);
  const std::string facetB = asciiFacet("facet", kTriangleB);
  // A blank line of exactly the limit between two facets is accepted.
  const SharedJSMesh mesh = readStlBytes(MeshBytes("solid x\n" + facetA + blanksAtLimit + "\n" + facetB + "endsolid"));
  EXPECT_EQ(mesh.V, cornersOf({kTriangleA, kTriangleB}));
  // One byte more fails with a message of its own wherever the line is: the
  // first line, between facets, inside a facet.
  const std::string pastLimit = blanksAtLimit + " ";
  const std::string files[] = {
      "solid " + pastLimit + "\n" + facetA + "endsolid x\n",
      "solid x\n" + facetA + pastLimit + "\nendsolid x\n",
      "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0" + pastLimit,
  };
  for (const std::string& text : files) {
    SharedJSMesh longer;
    bool read = true;
    // stdout must stay empty on this failure, unlike the missing-endsolid case.
    testing::internal::CaptureStdout();
    EXPECT_EQ(stderrOf([&] { read = readSTL(MeshBytes(text).open(), &longer, nullptr); }), "IOError: line too long.\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(read);
  }
}

// Corners are grouped into triangles in file order, ignoring facet boundaries. The second triangle
// takes (0, 1, 0) from the four-corner facet, then 5 5 5 and 6 6 6.
TEST(ReadStlTest, AsciiFacetsOfOtherThanThreeVerticesAddTheirCornersAsTheyCome) {
  const MeshBytes file(
      "solid x\nfacet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 1 1 0 vertex 0 1 0 endloop "
      "endfacet\nfacet normal 0 0 1 outer loop vertex 5 5 5 vertex 6 6 6 endloop endfacet\nendsolid x\n");
  const SharedJSMesh mesh = readStlBytes(file);
  EXPECT_EQ(mesh.V.rows(), 6);
  EXPECT_EQ(mesh.F, kernels::MatrixX3i({{0, 1, 2}, {3, 4, 5}}));
}

TEST(ReadStlTest, AsciiWithoutEndsolidPrintsTheWordsReadAndFails) {
  const MeshBytes file("solid x\n" + asciiFacet("facet", kTriangleA));
  SharedJSMesh mesh;
  testing::internal::CaptureStdout();
  EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(readSTL(file.open(), &mesh, nullptr)); }), "IOError: bad format (1).\n");
  // Besides (1) on stderr, the words "facet: " and "normal: " are printed to stdout.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "facet: \nnormal: \n");
}

TEST(ReadStlTest, AsciiSolidsAreReadToTheEndOfTheFile) {
  const std::array<float, 9> kTriangleC = {0, 0, 1, 1, 0, 1, 0, 1, 1};
  const std::string solidA = "solid a\n" + asciiFacet("facet", kTriangleA) + "endsolid a\n";
  const std::string solidB = "solid b\n" + asciiFacet("facet", kTriangleB) + "endsolid b\n";
  const std::string solidC = "solid\n" + asciiFacet("facet", kTriangleC) + "endsolid";
  // Blank lines after the last endsolid are accepted. The third solid has a bare "solid" and ends
  // in "endsolid" with no line feed.
  const SharedJSMesh two = readStlBytes(MeshBytes(solidA + solidB + "\n \n"));
  EXPECT_EQ(two.V, cornersOf({kTriangleA, kTriangleB}));
  EXPECT_EQ(two.F, kernels::MatrixX3i({{0, 1, 2}, {3, 4, 5}}));
  const SharedJSMesh three = readStlBytes(MeshBytes(solidA + solidB + solidC));
  EXPECT_EQ(three.V, cornersOf({kTriangleA, kTriangleB, kTriangleC}));
  EXPECT_EQ(three.F, kernels::MatrixX3i({{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}));
}

// A solid after the first fails with the messages it would give as the first
// one; so does text after an "endsolid" line that opens no solid.
TEST(ReadStlTest, ABrokenLaterSolidFailsAsABrokenFirstOne) {
  const std::string facetB = asciiFacet("facet", kTriangleB);
  const std::string brokenSolids[] = {
      "solid b\n" + facetB,                                                    // cut after a facet
      "solid b\n" + facetB.substr(0, facetB.find("vertex") + 12),              // cut in a vertex
      "solid b\nfacet normal 0 0 1\nouter space\n" + facetB + "endsolid b\n",  // not outer loop
  };
  // stdout and stderr are joined into one string, so both outputs are compared.
  const auto failure = [](const std::string& text) {
    SharedJSMesh mesh;
    bool read = true;
    testing::internal::CaptureStdout();
    const std::string stderrText = stderrOf([&] { read = readSTL(MeshBytes(text).open(), &mesh, nullptr); });
    EXPECT_FALSE(read) << text;
    return testing::internal::GetCapturedStdout() + stderrText;
  };
  const std::string solidA = "solid a\n" + asciiFacet("facet", kTriangleA) + "endsolid a\n";
  for (const std::string& broken : brokenSolids) {
    // Long enough to be no binary STL of the count its bytes 80 to 83 make.
    const std::string first = broken + std::string(100, ' ');
    EXPECT_EQ(failure(solidA + broken), failure(first)) << broken;
  }
  // A facet after an endsolid, with no new "solid", prints "facet: facet" and fails with (1).
  EXPECT_EQ(failure(solidA + "facet normal 0 0 1\n" + std::string(100, ' ')),
            "facet: facet\nnormal: \nIOError: bad format (1).\n");
}

TEST(ReadStlTest, MalformedFilesFailWithTheirMessage) {
  // In the rows, 70 blanks carry each ASCII file past the 84 bytes of a binary header and count.
  const std::string start = "solid x\nfacet normal 0 0 1\nouter loop\n";
  const MeshBytes twoTriangles = binaryStl("", 2, {kTriangleA, kTriangleB});
  // 84 + 50 + 5 ends 5 bytes into the second triangle's normal. 84 + 30 ends inside the first
  // triangle's corners, and 84 + 49 is one byte short of its attribute. A count of UINT32_MAX
  // would need more than 32-bit vertex numbers.
  const std::string twoTrianglesBytes = twoTriangles.str();
  const struct {
    const char* name;
    MeshBytes bytes;
    const char* message;
  } rows[] = {
      {"header shorter than 80 bytes", MeshBytes(std::string(79, ' ')), "IOError: too short (1).\n"},
      {"solid header without a count", MeshBytes("solid x").zeros(73), "IOError: too short (3).\n"},
      {"facet line of two numbers", MeshBytes("solid x\nfacet normal 0 0\nouter loop\n" + std::string(70, ' ')),
       "IOError: bad format (1).\n"},
      {"not outer loop", MeshBytes("solid x\nfacet normal 0 0 1\ninner loop\n" + std::string(70, ' ')),
       "IOError: bad format (2).\n"},
      {"vertex of two numbers", MeshBytes(start + "vertex 1 2\nendloop\n" + std::string(70, ' ')),
       "IOError: bad format (3).\n"},
      {"other word in a loop", MeshBytes(start + "vertex 1 2 3\nvortex 1 2 3\n" + std::string(70, ' ')),
       "IOError: bad format (4).\n"},
      {"end of file in a loop", MeshBytes(start + "vertex 1 2 3\n" + std::string(70, ' ')),
       "IOError: bad format (4).\n"},
      {"endfacet missing", MeshBytes(start + "vertex 1 2 3\nendloop\nendfacets\n" + std::string(70, ' ')),
       "IOError: bad format (5).\n"},
      {"count missing", MeshBytes(std::string(82, ' ')), "IOError: bad format (7).\n"},
      {"normal missing", MeshBytes(twoTrianglesBytes.substr(0, 84 + 50 + 5)), "IOError: bad format (8). 1\n"},
      {"corner missing", MeshBytes(twoTrianglesBytes.substr(0, 84 + 30)), "IOError: bad format (9).\n"},
      {"attribute missing", MeshBytes(twoTrianglesBytes.substr(0, 84 + 49)), "IOError: bad format (10).\n"},
      // Counts beyond the file fail before anything is allocated.
      {"count beyond the file", binaryStl("", 100000000, {}), "IOError: bad format (8). 0\n"},
      {"count beyond 32-bit vertex numbers", binaryStl("", UINT32_MAX, {}), "IOError: bad format (7).\n"},
  };
  for (const auto& row : rows) {
    SharedJSMesh mesh;
    bool read = true;
    // stdout is captured only to keep it out of the test output, and the captured text is dropped.
    testing::internal::CaptureStdout();
    EXPECT_EQ(stderrOf([&] { read = readSTL(row.bytes.open(), &mesh, nullptr); }), row.message) << row.name;
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(read) << row.name;
  }
}

}  // namespace

}  // namespace volcore
