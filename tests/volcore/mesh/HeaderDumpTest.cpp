// The debug dump of input meshes and matrices as C header text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "T3D/MMat4fBase.h"
#include "mesh/HeaderDump.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

namespace {

// Runs a writer on a temporary file and returns what it wrote.
template <class Writer>
std::string written(Writer writer) {
  // ftell after the writer gives the number of bytes written, which sizes the string; rewind must
  // come before fread, or the read starts at the end and returns nothing.
  FILE* file = std::tmpfile();
  writer(file);
  std::string text(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  const size_t read = std::fread(text.data(), 1, text.size(), file);
  // Trimming to what fread returned means a short read leaves no trailing zero characters in the
  // compared text.
  text.resize(read);
  std::fclose(file);
  return text;
}

TEST(HeaderDump, SingleFloatAsUpperCaseHexBits) {
  const float one = 1.0f;
  // One float yields a data array of hex words, a float pointer reinterpreting that array, and a
  // count taken from sizeof; the bits of 1.0f appear as one upper-case word followed by a comma.
  EXPECT_EQ(written([&](FILE* f) { fprintCoordinates(f, "v", 1, &one); }),
            "static const unsigned int s_v_vertex_data[1] = \n{\n\t0x3F800000, \n};\n"
            "static const float* s_v_vertices = reinterpret_cast<const float*>(s_v_vertex_data);\n"
            "static const int s_v_vertices_count = sizeof(s_v_vertex_data)/sizeof(unsigned int);\n\n");
  EXPECT_EQ(written([](FILE* f) { fprintHexa(f, 0xDEADBEEFu); }), "0xDEADBEEF");
}

TEST(HeaderDump, MatrixBreaksBeforeTheFirstAndNinthWord) {
  const std::string text = written([](FILE* f) { fprintMatrix(f, "hole", MMat4fBase::s_identity); });
  // Sixteen words, eight per line, with a break before the first and the ninth; the last word has
  // no trailing comma.
  EXPECT_EQ(
      text,
      "static const unsigned int s_hole_matrix_data[16] = \n{"
      "\n\t0x3F800000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x3F800000, 0x00000000, 0x00000000, "
      "\n\t0x00000000, 0x00000000, 0x3F800000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x3F800000"
      "\n};\n\n"
      "static const MOrthoMat4f& s_hole_matrix = * reinterpret_cast<const MOrthoMat4f*>(s_hole_matrix_data);\n\n");
}

TEST(HeaderDump, MeshIndicesAndAbsentMesh) {
  float positions[3] = {0, 0, 0};
  int32_t indices[27];
  for (int i = 0; i < 27; ++i) indices[i] = i;
  TempJSMesh mesh;
  mesh.positions = positions;
  mesh.floatCount = 3;
  mesh.indices = indices;
  mesh.intCount = 27;
  const std::string text = written([&](FILE* f) { fprintMesh(f, "m", &mesh); });
  // Only the index block is checked, with find, so the positions block may hold anything; indices
  // come in triples and the line breaks after eight triples, so 24,25,26 start a new line.
  EXPECT_NE(text.find("static const int s_m_indices[27] = \n{\n\t0,1,2, 3,4,5, 6,7,8, 9,10,11, 12,13,14, 15,16,17, "
                      "18,19,20, 21,22,23,\n\t24,25,26\n};\n"
                      "static const int s_m_indices_count = sizeof(s_m_indices)/sizeof(int);\n\n"),
            std::string::npos)
      << text;
  // A null mesh gives NULL pointers and zero counts, with no data arrays at all.
  EXPECT_EQ(written([](FILE* f) { fprintMesh(f, "inner", nullptr); }),
            "static const float* s_inner_vertices = NULL;\nstatic const int s_inner_vertices_count = 0;\n\n"
            "static const int* s_inner_indices = NULL;\nstatic const int s_inner_indices_count = 0;\n\n");
}

}  // namespace

}  // namespace volcore
