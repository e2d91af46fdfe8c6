// Meshes for the kernel tests and benchmarks: random triangle meshes with
// shared vertices, a flat grid (many equal barycentre coordinates), a torus
// and a unit cube.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "kernels/MeshMatrices.h"

namespace volcore {

namespace testmeshes {

struct TestMesh {
  kernels::MatrixX3f V;
  kernels::MatrixX3i F;
};

// faces triangles over faces / 2 + 3 random vertices in [-10, 10]^3.
inline TestMesh randomMesh(int faces, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
  TestMesh mesh;
  const int vertices = faces / 2 + 3;
  mesh.V.resize(vertices, 3);
  for (int v = 0; v < vertices; ++v) mesh.V.row(v) << coordinate(random), coordinate(random), coordinate(random);
  std::uniform_int_distribution<int> vertex(0, vertices - 1);
  mesh.F.resize(faces, 3);
  for (int f = 0; f < faces; ++f) {
    int a = vertex(random), b = vertex(random), c = vertex(random);
    while (b == a) b = vertex(random);
    while (c == a || c == b) c = vertex(random);
    mesh.F.row(f) << a, b, c;
  }
  return mesh;
}

// A flat grid of nx by ny unit squares in the plane z = 0, two triangles each.
inline TestMesh gridMesh(int nx, int ny) {
  TestMesh mesh;
  mesh.V.resize((nx + 1) * (ny + 1), 3);
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) mesh.V.row(j * (nx + 1) + i) << float(i), float(j), 0.0f;
  mesh.F.resize(2 * nx * ny, 3);
  int f = 0;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int a = j * (nx + 1) + i, b = a + 1, c = a + nx + 2, d = a + nx + 1;
      mesh.F.row(f++) << a, b, c;
      mesh.F.row(f++) << a, c, d;
    }
  return mesh;
}

// A closed torus around the z axis (ring radius R, tube radius r), nu steps
// around the ring and nv around the tube, faces oriented outwards.
inline TestMesh torusMesh(int nu, int nv, float R, float r) {
  TestMesh mesh;
  mesh.V.resize(nu * nv, 3);
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      const double u = 2 * std::numbers::pi * i / nu, v = 2 * std::numbers::pi * j / nv;
      mesh.V.row(i * nv + j) << float((R + r * std::cos(v)) * std::cos(u)), float((R + r * std::cos(v)) * std::sin(u)),
          float(r * std::sin(v));
    }
  mesh.F.resize(2 * nu * nv, 3);
  int f = 0;
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      const int a = i * nv + j, b = ((i + 1) % nu) * nv + j, c = ((i + 1) % nu) * nv + (j + 1) % nv,
                d = i * nv + (j + 1) % nv;
      mesh.F.row(f++) << a, b, c;
      mesh.F.row(f++) << a, c, d;
    }
  return mesh;
}

// The cube [0, 1]^3, twelve triangles oriented outwards.
inline TestMesh unitCube() {
  TestMesh mesh;
  mesh.V.resize(8, 3);
  for (int v = 0; v < 8; ++v) mesh.V.row(v) << float(v & 1), float((v >> 1) & 1), float((v >> 2) & 1);
  mesh.F.resize(12, 3);
  mesh.F << 0, 2, 1, 1, 2, 3,  // z = 0
      4, 5, 6, 5, 7, 6,        // z = 1
      0, 1, 4, 1, 5, 4,        // y = 0
      2, 6, 3, 3, 6, 7,        // y = 1
      0, 4, 2, 2, 4, 6,        // x = 0
      1, 3, 5, 3, 7, 5;        // x = 1
  return mesh;
}

}  // namespace testmeshes

}  // namespace volcore
