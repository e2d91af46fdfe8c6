/*
 * Writes meshes and a matrix as C header text: floats as their bit patterns in hexadecimal,
 * indices as decimal ints, and after each array a pointer or count declaration.
 * exportInputMeshesToHeader starts the file afresh and exportHoleToHeader appends to whatever it
 * holds.
 */
#include "mesh/HeaderDump.h"

#include <bit>

#include "mesh/TempJSMesh.h"

namespace volcore {

namespace {

constexpr const char* kHexDigits = "0123456789ABCDEF";

// bit_cast keeps the exact bits, so -0, NaN and denormals print as they are stored; 1.0f prints as
// 0x3F800000.
void fprintFloatHexa(FILE* file, float value) { fprintHexa(file, std::bit_cast<uint32_t>(value)); }

void fprintIndices(FILE* file, const char* name, const TempJSMesh& mesh) {
  const int count = static_cast<int>(mesh.intCount);
  std::fprintf(file, "static const int s_%s_indices[%d] = \n{", name, count);
  // Indices print 24 to a line, and a line holds eight triangles: ", " between triangles and ","
  // inside one. For example, 0 1 2 3 4 5 prints as "0,1,2, 3,4,5".
  for (int i = 0; i < count; ++i) {
    if (i == 0) {
      std::fputs("\n\t", file);
    } else if (i % 24 == 0) {
      std::fputs(",\n\t", file);
    } else if (i % 3 == 0) {
      std::fputs(", ", file);
    } else {
      std::fputs(",", file);
    }
    std::fprintf(file, "%d", mesh.indices[i]);
  }
  std::fputs("\n};\n", file);
  std::fprintf(file, "static const int s_%s_indices_count = sizeof(s_%s_indices)/sizeof(int);\n\n", name, name);
}

}  // namespace

void fprintHexa(FILE* file, uint32_t value) {
  char text[11] = "0x";
  // Digit 0 takes bits 28 to 31, so the most significant nibble comes first: 0x1A prints as
  // 0x0000001A. The buffer holds "0x", eight digits and the terminator.
  for (int digit = 0; digit < 8; ++digit) text[2 + digit] = kHexDigits[(value >> (28 - 4 * digit)) & 0xF];
  text[10] = '\0';
  std::fputs(text, file);
}

void fprintMatrix(FILE* file, const char* name, const MOrthoMat4f& matrix) {
  std::fprintf(file, "static const unsigned int s_%s_matrix_data[16] = \n{", name);
  for (int i = 0; i < 16; ++i) {
    if (i > 0) std::fputs(", ", file);
    // The separator comes before the break, so the sixteen entries fall on two lines of eight.
    if (i == 0 || i == 8) std::fputs("\n\t", file);
    fprintFloatHexa(file, matrix[i]);
  }
  std::fputs("\n};\n\n", file);
  std::fprintf(file,
               "static const MOrthoMat4f& s_%s_matrix = * reinterpret_cast<const MOrthoMat4f*>(s_%s_matrix_data);\n\n",
               name, name);
}

void fprintCoordinates(FILE* file, const char* name, int count, const float* floats) {
  std::fprintf(file, "static const unsigned int s_%s_vertex_data[%d] = \n{", name, count);
  for (int i = 0; i < count; ++i) {
    // Each line holds twelve floats, which are four x y z rows. Every entry, the last one too, is
    // followed by ", ", and a C initialiser accepts that trailing comma.
    if (i % 12 == 0) std::fputs("\n\t", file);
    fprintFloatHexa(file, floats[i]);
    std::fputs(", ", file);
  }
  std::fputs("\n};\n", file);
  std::fprintf(file, "static const float* s_%s_vertices = reinterpret_cast<const float*>(s_%s_vertex_data);\n", name,
               name);
  std::fprintf(file, "static const int s_%s_vertices_count = sizeof(s_%s_vertex_data)/sizeof(unsigned int);\n\n", name,
               name);
}

void fprintMesh(FILE* file, const char* name, const TempJSMesh* mesh) {
  // A null mesh, or one without floats, still declares the same names, with null pointers and
  // counts of 0.
  if (mesh != nullptr && mesh->floatCount > 0) {
    fprintCoordinates(file, name, static_cast<int>(mesh->floatCount), mesh->positions);
    fprintIndices(file, name, *mesh);
    return;
  }
  std::fprintf(file, "static const float* s_%s_vertices = NULL;\n", name);
  std::fprintf(file, "static const int s_%s_vertices_count = 0;\n\n", name);
  std::fprintf(file, "static const int* s_%s_indices = NULL;\n", name);
  std::fprintf(file, "static const int s_%s_indices_count = 0;\n\n", name);
}

void exportInputMeshesToHeader(const char* path, const TempJSMesh* outer, const TempJSMesh* inner,
                               const MOrthoMat4f& matrix) {
  // Mode "w" empties an existing file.
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) return;
  std::fputs("#pragma once\n\n", file);
  fprintMesh(file, "outer", outer);
  fprintMesh(file, "inner", inner);
  fprintMatrix(file, "input", matrix);
  std::fclose(file);
}

void exportHoleToHeader(const char* path, const MOrthoMat4f& matrix, int holeType, int resolution) {
  // Mode "a" keeps what the file holds and writes after it.
  FILE* file = std::fopen(path, "a");
  if (file == nullptr) return;
  fprintMatrix(file, "hole", matrix);
  std::fprintf(file, "static const int s_hole_type = %d;\n", holeType);
  std::fprintf(file, "static const int s_hole_resolution = %d;\n\n", resolution);
  std::fclose(file);
}

}  // namespace volcore
