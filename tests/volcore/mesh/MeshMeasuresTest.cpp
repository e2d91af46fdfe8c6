// Volume, triangle normals and bounding box of the owned JS mesh record.
#include <gtest/gtest.h>

#include "mesh/Bounding.h"
#include "mesh/Volume.h"
#include "mesh/getFaceNormal.h"

namespace volcore {

namespace {

// The unit cube [0,1]^3 with its twelve triangles counter-clockwise seen
// from outside.
SharedJSMesh unitCube() {
  SharedJSMesh cube;
  cube.V.resize(8, 3);
  // Rows 0 to 3 are the bottom corners (0,0,0), (1,0,0), (1,1,0) and (0,1,0), and rows 4 to 7 are
  // the same corners at z = 1, so vertex k + 4 sits above vertex k.
  cube.V << 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1;
  cube.F.resize(12, 3);
  // Bottom triangle (0, 2, 1) gives edges (1,1,0) and (1,0,0), whose cross product (0,0,-1) points
  // out of z = 0; every other face keeps that outward winding.
  cube.F << 0, 2, 1, 0, 3, 2,  // z = 0
      4, 5, 6, 4, 6, 7,        // z = 1
      0, 1, 5, 0, 5, 4,        // y = 0
      3, 6, 2, 3, 7, 6,        // y = 1
      0, 4, 7, 0, 7, 3,        // x = 0
      1, 2, 6, 1, 6, 5;        // x = 1
  return cube;
}

SharedJSMesh insideOut(SharedJSMesh mesh) {
  // Swapping the second and third corner of every row reverses each triangle's winding. The
  // vertices stay as they are, and the mesh is taken by value, so the caller's cube keeps its
  // orientation.
  mesh.F.col(1).swap(mesh.F.col(2));
  return mesh;
}

TEST(Volume, UnitCubeIsOneInsideOutMinusOneWithoutTrianglesZero) {
  // The matrix overload and the mesh-pointer overload are both exercised; the inward winding must
  // flip the sign to -1 rather than give the magnitude.
  EXPECT_FLOAT_EQ(Volume(unitCube().V, unitCube().F), 1.0f);
  const SharedJSMesh inverted = insideOut(unitCube());
  EXPECT_FLOAT_EQ(Volume(&inverted), -1.0f);
  SharedJSMesh noTriangles = unitCube();
  noTriangles.F.resize(0, 3);
  // A sum over zero triangles is exactly 0, so an exact comparison is used here instead of a float
  // tolerance.
  EXPECT_EQ(Volume(&noTriangles), 0.0f);
}

TEST(Volume, DoesNotStoreTheVolume) {
  const SharedJSMesh cube = unitCube();
  Volume(&cube);
  // Volume only returns the measure: the mesh's volume field still reads 0 afterwards.
  EXPECT_EQ(cube.volume, 0.0f);
}

TEST(FaceNormal, EveryCubeNormalPointsOutOfItsFace) {
  const SharedJSMesh cube = unitCube();
  const Eigen::Vector3f center(0.5f, 0.5f, 0.5f);
  for (Eigen::Index t = 0; t < cube.F.rows(); ++t) {
    const Eigen::Vector3f n = getFaceNormal(cube.V, cube.F, t);
    const Eigen::Vector3f faceCenter =
        (cube.V.row(cube.F(t, 0)) + cube.V.row(cube.F(t, 1)) + cube.V.row(cube.F(t, 2))).transpose() / 3.0f;
    EXPECT_NEAR(n.norm(), 1.0f, 1e-6f);
    // On a cube, the offset from the cube centre to a face's centroid runs along that face's
    // outward axis, so a positive dot product means the normal points out.
    EXPECT_GT(n.dot(faceCenter - center), 0.0f) << "triangle " << t;
  }
}

TEST(FaceNormal, BorrowedAndOwnedMatricesAgree) {
  const SharedJSMesh cube = unitCube();
  const BorrowedVertices V(cube.V.data(), cube.V.rows(), 3);
  const BorrowedFaces F(cube.F.data(), cube.F.rows(), 3);
  // Exact equality: the borrowed and owned overloads must produce bit-identical normals, not
  // merely close ones.
  for (Eigen::Index t = 0; t < cube.F.rows(); ++t) EXPECT_EQ(getFaceNormal(V, F, t), getFaceNormal(cube.V, cube.F, t));
}

TEST(FaceNormal, KnownTriangleAndCollinearPoints) {
  SharedJSMesh mesh;
  mesh.V.resize(6, 3);
  // Triangle 0 gives (1,0,0) x (0,1,0) = (0,0,1), already of unit length; triangle 1 lies on the
  // line x = y = z, so its normal must come out as the zero vector.
  mesh.V << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2;
  mesh.F.resize(2, 3);
  mesh.F << 0, 1, 2, 3, 4, 5;
  EXPECT_EQ(getFaceNormal(mesh.V, mesh.F, 0), Eigen::Vector3f(0, 0, 1));
  EXPECT_EQ(getFaceNormal(mesh.V, mesh.F, 1), Eigen::Vector3f::Zero());
}

TEST(Bounding, TakesEveryVertexRowAndNothingElse) {
  SharedJSMesh mesh = unitCube();
  mesh.V.conservativeResize(9, 3);
  // This vertex widens the box to x = -2 and z = 7, although no triangle uses it.
  mesh.V.row(8) << -2, 0.5f, 7;  // used by no triangle
  mesh.formerCenter[0] = 3;
  mesh.volume = 4;
  // Bounding must leave formerCenter and volume untouched; they are preset to nonzero values so
  // that any overwrite shows.
  Bounding(&mesh);
  EXPECT_EQ(Eigen::Vector3f(mesh.min[0], mesh.min[1], mesh.min[2]), Eigen::Vector3f(-2, 0, 0));
  EXPECT_EQ(Eigen::Vector3f(mesh.max[0], mesh.max[1], mesh.max[2]), Eigen::Vector3f(1, 1, 7));
  EXPECT_EQ(mesh.formerCenter[0], 3);
  EXPECT_EQ(mesh.volume, 4);
}

TEST(Bounding, AMeshWithoutVerticesKeepsItsBox) {
  SharedJSMesh mesh;
  mesh.min[0] = 5;
  // With no vertex rows there is nothing to take a minimum over, so the preset min value must
  // survive.
  Bounding(&mesh);
  EXPECT_EQ(mesh.min[0], 5);
}

}  // namespace

}  // namespace volcore
