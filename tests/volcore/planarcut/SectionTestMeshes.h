// Closed solids for the section and parts tests (tubes, a torus, an
// octahedron), triangle shuffling, and a section made the way the cut makes
// it: the mesh and a plane mesh given as JS would give them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "CutTestMeshes.h"
#include "planarcut/InputMesh.h"
#include "planarcut/SlicePlane.h"
#include "planarcut/Slices.h"

namespace volcore::cut_test {

// The solid between two regular n-gons of radii inner < outer around the z
// axis, from z0 to z1: outer wall, inner wall, top and bottom rings, facing
// outward.
inline TestMesh Tube(float inner, float outer, float z0, float z1, int n) {
  TestMesh tube;
  // Rings 0 .. 3: inner bottom, outer bottom, inner top, outer top.
  for (const auto& [radius, z] : {std::pair{inner, z0}, {outer, z0}, {inner, z1}, {outer, z1}}) {
    for (int i = 0; i < n; ++i) {
      const double angle = 2 * std::numbers::pi * i / n;
      tube.AddVertex({float(radius * std::cos(angle)), float(radius * std::sin(angle)), z});
    }
  }
  const auto at = [n](int ring, int i) { return ring * n + i % n; };
  for (int i = 0; i < n; ++i) {
    const int32_t ib0 = at(0, i), ib1 = at(0, i + 1), ob0 = at(1, i), ob1 = at(1, i + 1);
    const int32_t it0 = at(2, i), it1 = at(2, i + 1), ot0 = at(3, i), ot1 = at(3, i + 1);
    tube.AddTriangle(ob0, ob1, ot1);
    tube.AddTriangle(ob0, ot1, ot0);
    tube.AddTriangle(ib0, it1, ib1);
    tube.AddTriangle(ib0, it0, it1);
    tube.AddTriangle(it0, ot0, ot1);
    tube.AddTriangle(it0, ot1, it1);
    tube.AddTriangle(ib0, ob1, ob0);
    tube.AddTriangle(ib0, ib1, ob1);
  }
  return tube;
}

// A torus around the z axis (ring radius R, tube radius r), nu steps around
// the ring and nv around the tube, facing outward.
inline TestMesh Torus(int nu, int nv, float R, float r) {
  TestMesh torus;
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) {
      const double u = 2 * std::numbers::pi * i / nu, v = 2 * std::numbers::pi * j / nv;
      torus.AddVertex({float((R + r * std::cos(v)) * std::cos(u)), float((R + r * std::cos(v)) * std::sin(u)),
                       float(r * std::sin(v))});
    }
  }
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) {
      const int32_t a = i * nv + j, b = ((i + 1) % nu) * nv + j, c = ((i + 1) % nu) * nv + (j + 1) % nv,
                    d = i * nv + (j + 1) % nv;
      torus.AddTriangle(a, b, c);
      torus.AddTriangle(a, c, d);
    }
  }
  return torus;
}

// The octahedron with corners at distance `radius` from center on each axis,
// facing outward; its four equator corners lie at center.z.
inline TestMesh Octahedron(const MVec3f& center, float radius) {
  TestMesh octahedron;
  for (const MVec3f& offset : {MVec3f{radius, 0, 0}, MVec3f{0, radius, 0}, MVec3f{-radius, 0, 0}, MVec3f{0, -radius, 0},
                               MVec3f{0, 0, radius}, MVec3f{0, 0, -radius}}) {
    octahedron.AddVertex(center + offset);
  }
  for (int32_t i = 0; i < 4; ++i) {
    octahedron.AddTriangle(i, (i + 1) % 4, 4);
    octahedron.AddTriangle((i + 1) % 4, i, 5);
  }
  return octahedron;
}

// The same triangles in a random order, each starting at a random corner.
inline TestMesh ShuffledTriangles(const TestMesh& mesh, std::mt19937& random) {
  std::vector<int32_t> order(mesh.indices.size() / 3);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), random);
  TestMesh shuffled;
  shuffled.positions = mesh.positions;
  for (int32_t t : order) {
    const int first = std::uniform_int_distribution<int>(0, 2)(random);
    shuffled.AddTriangle(mesh.indices[3 * t + first], mesh.indices[3 * t + (first + 1) % 3],
                         mesh.indices[3 * t + (first + 2) % 3]);
  }
  return shuffled;
}

// The square center ± u ± v (u, v orthogonal, of equal length), two
// triangles counter-clockwise seen from the side u × v points to.
inline TestMesh PlaneSquare(const MVec3f& center, const MVec3f& u, const MVec3f& v) {
  TestMesh square;
  square.AddVertex(center - u - v);
  square.AddVertex(center + u - v);
  square.AddVertex(center + u + v);
  square.AddVertex(center - u + v);
  square.AddTriangle(0, 1, 2);
  square.AddTriangle(0, 2, 3);
  return square;
}

// A section of a model by a plane mesh, made as the cut makes it.
struct Section {
  TestMesh model;
  TestMesh planeMesh;
  InputMesh input;
  SlicePlane plane;
  Slices slices;
  std::vector<MVec3f> planePositions;

  Section(TestMesh modelMesh, TestMesh planeOf) : model(std::move(modelMesh)), planeMesh(std::move(planeOf)) {
    input.Initialize(model.View(), MMat4fBase::s_identity);
    plane.BuildFromMesh(planeMesh.View());
    slices.Update(input, plane, planePositions);
  }

  int32_t CapCount() const { return static_cast<int32_t>(slices.groups.size()) - 1; }
  // Twice the signed area of an outline in plane coordinates: negative when
  // it runs clockwise.
  double SignedArea(int32_t outline) const {
    const SliceOutline& range = slices.outlines[outline];
    double area = 0;
    for (int32_t v = range.firstVertex; v < range.endVertex; ++v) {
      const MVec2f a = slices.vertices[v].planePoint;
      const MVec2f b = slices.vertices[v + 1 < range.endVertex ? v + 1 : range.firstVertex].planePoint;
      area += double(a.x) * b.y - double(b.x) * a.y;
    }
    return area;
  }
};

}  // namespace volcore::cut_test
