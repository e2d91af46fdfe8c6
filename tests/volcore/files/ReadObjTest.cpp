// The OBJ reader: faces and references as files write them, whole lines up
// to the line limit, and one malformed file per failure message.
#include <gtest/gtest.h>

#include "MeshBytes.h"
#include "files/ReaderSupport.h"
#include "files/readOBJ.h"

namespace volcore {

namespace {

// The three vertices form a right triangle. The fourth vertex, (1, 1, 0), completes a square for
// the fan and reference cases.
const std::string kThreeVertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
const std::string kFourVertices = kThreeVertices + "v 1 1 0\n";

// The text is printed if the read fails. The mesh is still returned, so the comparison that
// follows also reports.
SharedJSMesh readObjText(const std::string& text) {
  SharedJSMesh mesh;
  EXPECT_TRUE(readOBJ(MeshBytes::openFile(text), &mesh, nullptr)) << text;
  return mesh;
}

// Each inner list becomes one row of the face matrix.
kernels::MatrixX3i triangles(std::initializer_list<std::initializer_list<int32_t>> rows) {
  return kernels::MatrixX3i(rows);
}

// In the rows, "f 1 2 3 4" fans out to (0,1,2) and (0,2,3). With three vertices read, -3 counts
// back to the first vertex. Texture and normal parts of an element are passed over, and only the
// vertex number is kept. In the row of ignored lines, only the last face survives, giving (2,1,0).
TEST(ReadObjTest, FacesBecomeTriangleFansWithReferencesFromOneOrBackFromTheLatestVertex) {
  const struct {
    std::string text;
    kernels::MatrixX3i faces;
  } rows[] = {
      {kFourVertices + "f 1 2 3 4\n", triangles({{0, 1, 2}, {0, 2, 3}})},
      {kThreeVertices + "f -3 -2 -1\n", triangles({{0, 1, 2}})},
      {kThreeVertices + "f 1/4 2/5 3/6\n", triangles({{0, 1, 2}})},
      {kThreeVertices + "vn 0 0 1\nf 1//1 2//1 3//1\n", triangles({{0, 1, 2}})},
      {kThreeVertices + "vt 0 0\nf 1/1/1 2/1/1 3/1/1\n", triangles({{0, 1, 2}})},
      // Faces may come before the vertices they use.
      {"f 1 2 3\n" + kThreeVertices, triangles({{0, 1, 2}})},
      // Ignored: a face of two corners, lines starting with a blank, other types.
      {kThreeVertices + "f 1 2\n v 5 5 5\n\tf 1 2 3\n# f 1 2 3\ng part\nusemtl red\nf 3 2 1\n", triangles({{2, 1, 0}})},
      {"v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n", triangles({{0, 1, 2}})},
  };
  for (const auto& row : rows) {
    const SharedJSMesh mesh = readObjText(row.text);
    EXPECT_EQ(mesh.F, row.faces) << row.text;
  }
}

// Numbers after the third on a line are dropped. 1e-50 becomes 0 in a float, and 3.4028235e38 is
// the float maximum. signbit is checked because EXPECT_EQ treats -0 and 0 as equal.
TEST(ReadObjTest, VerticesKeepTheirFirstThreeNumbersInFileOrder) {
  const SharedJSMesh mesh = readObjText("v 1.5 -2e3 +3\nv 4 5 6 1 0.5 0.25\nv\t-0.0 1e-50 3.4028235e38\nf 1 2 3\n");
  kernels::MatrixX3f expected(3, 3);
  expected << 1.5f, -2000, 3, 4, 5, 6, -0.0f, 0, std::numeric_limits<float>::max();
  EXPECT_EQ(mesh.V, expected);
  EXPECT_TRUE(std::signbit(mesh.V(2, 0)));
}

TEST(ReadObjTest, LongLinesAreReadWhole) {
  // Read in pieces, the tail of the comment would be a face line and the
  // padded vertex line would be a vertex of one coordinate.
  const std::string text = kThreeVertices + "#" + std::string(5000, ' ') + "f 9 9 9\n" + "v 1" +
                           std::string(5000, ' ') + "2 3\n" + "f 1 2 4\n";
  const SharedJSMesh mesh = readObjText(text);
  // The face (0,1,3) exists only if the fourth vertex was read from the whole padded line.
  EXPECT_EQ(mesh.F, triangles({{0, 1, 3}}));
  EXPECT_EQ(mesh.V.row(3), Eigen::RowVector3f(1, 2, 3));
}

TEST(ReadObjTest, LinesUpToTheLimitAreReadAndALongerOneFails) {
  const size_t limit = LineReader::kMaxLineBytes;
  // "v 1" (3 bytes) plus limit - 8 blanks plus "2 3.5" (5 bytes) comes to exactly the limit.
  const std::string vertexAtLimit = "v 1" + std::string(limit - 8, ' ') + "2 3.5";
  ASSERT_EQ(vertexAtLimit.size(), limit);
  const SharedJSMesh mesh = readObjText(kThreeVertices + vertexAtLimit + "\nf 1 2 4\n");
  EXPECT_EQ(mesh.V.row(3), Eigen::RowVector3f(1, 2, 3.5f));
  // One byte more fails, whether a line feed follows or the file ends there.
  const std::string commentPastLimit = kThreeVertices + "#" + std::string(limit, ' ');
  for (const std::string& text : {commentPastLimit + "\nf 1 2 3\n", commentPastLimit}) {
    SharedJSMesh longer;
    bool read = true;
    EXPECT_EQ(stderrOf([&] { read = readOBJ(MeshBytes::openFile(text), &longer, nullptr); }),
              "Error: readOBJ() line 4 is too long\n");
    EXPECT_FALSE(read);
  }
}

TEST(ReadObjTest, ReportsTheShareOfBytesReadEvery1000Lines) {
  std::string text;
  for (int i = 0; i < 2500; ++i) text += "v 1 2 3\n";
  text += "f 1 2 3\n";
  std::vector<int> reports;
  SharedJSMesh mesh;
  ASSERT_TRUE(readOBJ(MeshBytes::openFile(text), &mesh, [&](int p) { reports.push_back(p); }));
  const size_t size = text.size();
  EXPECT_EQ(reports, (std::vector<int>{int(8000 * 100 / size), int(16000 * 100 / size)}));
}

TEST(ReadObjTest, MalformedFilesFailWithTheirMessageAndLine) {
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } rows[] = {
      {"vertex of two numbers", "v 0 0 0\nv 1 2\n",
       "Error: readOBJ() vertex on line 2 should have at least 3 coordinates"},
      {"vertex without numbers", "v", "Error: readOBJ() vertex on line 1 should have at least 3 coordinates"},
      {"normal of two numbers", kThreeVertices + "vn 0 1\n",
       "Error: readOBJ() normal on line 4 should have 3 coordinates"},
      {"element in no known form", kThreeVertices + "f 1 x 3\n",
       "Error: readOBJ() face on line 4 has invalid element format\n"},
      {"normals on some corners only", kThreeVertices + "f 1//1 2 3\n",
       "Error: readOBJ() face on line 4 has invalid format parameters\n"},
      // References must name a vertex of the file.
      {"reference 0", kThreeVertices + "f 0 1 2\n", "Error: readOBJ() face on line 4 has invalid element format\n"},
      {"reference past the last vertex", kThreeVertices + "f 1 2 3\nf 1 2 4\n",
       "Error: readOBJ() face on line 5 has invalid element format\n"},
      {"relative reference before the first vertex", kThreeVertices + "f -4 -2 -1\n",
       "Error: readOBJ() face on line 4 has invalid element format\n"},
      {"first of several faces past the end", "f 1 2 5\nf 1 2 9\n" + kThreeVertices + "f 1 2 4\n",
       "Error: readOBJ() face on line 1 has invalid element format\n"},
  };
  for (const auto& row : rows) {
    SharedJSMesh mesh;
    bool read = true;
    EXPECT_EQ(stderrOf([&] { read = readOBJ(MeshBytes::openFile(row.text), &mesh, nullptr); }), row.message)
        << row.name;
    EXPECT_FALSE(read) << row.name;
  }
}

}  // namespace

}  // namespace volcore
