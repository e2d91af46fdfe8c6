// The OBJ and binary STL writers read back by the readers, their failures,
// and the path helpers that pick a format.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>

#include "MeshBytes.h"
#include "TempPath.h"
#include "files/BodySupport.h"
#include "files/readOBJ.h"
#include "files/readSTL.h"
#include "kernels/basename.h"
#include "kernels/per_face_normals.h"
#include "kernels/writeOBJ.h"
#include "kernels/writeSTL.h"

namespace volcore {

namespace {

std::string tempPath(const std::string& name) { return uniqueTempPath(name); }

// Binary mode keeps the bytes exactly as written; a file that cannot be opened yields an empty
// string.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A tetrahedron with awkward coordinates, and one degenerate triangle.
struct Sample {
  kernels::MatrixX3f V;
  kernels::MatrixX3i F;
};

Sample sample() {
  Sample s;
  s.V.resize(5, 3);
  // Rows of three: -0, a subnormal 1e-45, the largest finite float and 1/3 are values that only an
  // exact print keeps.
  s.V << 0.1f, -0.0f, 1e-30f, 3.4028235e38f, 1.0f / 3, -7, 1e-45f, 2, 123456.789f, 0.5f, 0.25f, -1e10f, 1, 1, 1;
  s.F = kernels::MatrixX3i({{0, 1, 2}, {0, 2, 3}, {1, 3, 2}, {4, 4, 4}});
  return s;
}

TEST(WritersTest, ObjKeepsEveryFloatExactlyAndCountsVerticesFromOne) {
  const Sample s = sample();
  const std::string path = tempPath("sample.obj");
  ASSERT_TRUE(kernels::writeOBJ(path, s.V, s.F));
  // The first 17 characters show 0.1 as written, not padded with zeros, and keep the sign of -0.
  EXPECT_EQ(readWholeFile(path).substr(0, 17), "v 0.1 -0 1e-30\nv ");
  // Face lines count vertices from one, so the sample's {0, 1, 2} appears as 1 2 3.
  EXPECT_NE(readWholeFile(path).find("\nf 1 2 3\nf 1 3 4\nf 2 4 3\nf 5 5 5\n"), std::string::npos);

  SharedJSMesh mesh;
  ASSERT_TRUE(readOBJ(std::fopen(path.c_str(), "rb"), &mesh, nullptr));
  EXPECT_EQ(mesh.V, s.V);
  // EXPECT_EQ treats -0 and 0 as equal, so the sign is checked separately.
  EXPECT_TRUE(std::signbit(mesh.V(0, 1)));
  EXPECT_EQ(mesh.F, s.F);
}

TEST(WritersTest, StlIsBinaryWithAZeroHeaderTheNormalsAndTheCorners) {
  const Sample s = sample();
  kernels::MatrixX3f N;
  kernels::per_face_normals(s.V, s.F, N);
  const std::string path = tempPath("sample.stl");
  ASSERT_TRUE(kernels::writeSTL(path, s.V, s.F, N));

  const std::string bytes = readWholeFile(path);
  // 84 bytes of header and triangle count, then 50 bytes per triangle: 84 + 4 × 50 = 284.
  ASSERT_EQ(bytes.size(), 84u + 50 * 4);
  EXPECT_EQ(bytes.substr(0, 80), std::string(80, '\0'));
  EXPECT_EQ(bytes.substr(80, 4), MeshBytes().put(uint32_t{4}).str());
  // The fourth triangle, {4, 4, 4}, starts at 84 + 3 × 50 = 234: a zero normal for its coinciding
  // corners, three copies of (1, 1, 1) and a two-byte zero.
  EXPECT_EQ(bytes.substr(84 + 3 * 50, 50), MeshBytes().putFloats({0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}).zeros(2).str());

  SharedJSMesh mesh;
  ASSERT_TRUE(readSTL(std::fopen(path.c_str(), "rb"), &mesh, nullptr));
  for (Eigen::Index f = 0; f < s.F.rows(); ++f) {
    // The reader gives each triangle three vertices of its own, in face order, so row 3f + k holds
    // corner k of face f.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh.V.row(3 * f + k), s.V.row(s.F(f, k)));
  }
}

TEST(WritersTest, WritersReportFilesThatCannotBeCreatedOrFilled) {
  const Sample s = sample();
  kernels::MatrixX3f N;
  kernels::per_face_normals(s.V, s.F, N);
  const std::string missing = tempPath("no/such/dir/mesh");
  EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(kernels::writeOBJ(missing + ".obj", s.V, s.F)); }),
            "IOError: writeOBJ() could not open " + missing + ".obj\n");
  EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(kernels::writeSTL(missing + ".stl", s.V, s.F, N)); }),
            "IOError: " + missing + ".stl could not be opened for writing.\n");
  // A full disk.
  EXPECT_FALSE(kernels::writeOBJ("/dev/full", s.V, s.F));
  EXPECT_FALSE(kernels::writeSTL("/dev/full", s.V, s.F, N));
}

TEST(WritersTest, StlRejectsTrianglesOutsideTheVertices) {
  const Sample s = sample();
  // Index 5 is one past the sample's five vertices.
  const kernels::MatrixX3i F({{0, 1, 5}});
  const kernels::MatrixX3f N = kernels::MatrixX3f::Zero(1, 3);
  EXPECT_THROW(kernels::writeSTL(tempPath("bad.stl"), s.V, F, N), std::out_of_range);
}

TEST(WritersTest, BasenameAndExtensionTakeTheLastPathComponent) {
  const struct {
    std::string path, basename, extension;
  } rows[] = {
      {"", "", ""},
      {"model.stl", "model.stl", "stl"},
      {"/a/b/Model.STL", "Model.STL", "stl"},
      {"/a.obj/b", "b", ""},
      {"dir/", "dir", ""},
      {"/", "", ""},
      {"x/model.stl.bin", "model.stl.bin", "bin"},
      {"x/model.obj.zip", "model.obj.zip", "zip"},
      {"x/.TrvMesh", ".TrvMesh", "trvmesh"},
      {"x/model.", "model.", ""},
  };
  // The rows show that the extension comes only from the last component, after its last dot, and
  // is lowercased; a leading dot still counts, and a trailing slash is dropped from the basename.
  for (const auto& row : rows) {
    EXPECT_EQ(kernels::basename(row.path), row.basename) << row.path;
    EXPECT_EQ(lowerCaseExtension(row.path), row.extension) << row.path;
  }
}

}  // namespace

}  // namespace volcore
