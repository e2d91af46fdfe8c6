/*
 * Joins boxes and tori into one mesh and checks what FindBodyRoles decides for each of its bodies.
 * Each part is first turned inward or given one defect by withDefect, then appended by modelOf
 * with its face indices moved past the rows before it, and rolesOf builds an AABB tree over that
 * mesh before asking for the roles. The first suite appends two overlapping boxes so that the
 * model must be united, then checks the role and nesting level of each body it lists. The second
 * suite checks only the unite flag.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "../kernels/TestMeshes.h"
#include "kernels/AABB.h"
#include "slicing/BodyRoles.h"

namespace volcore {

namespace {

using testmeshes::TestMesh;

// Each defect touches face 0 only: kFaceMissing drops it, kFaceTurned swaps two of its corners,
// and kTJunction splits one of its edges in that face alone.
enum class Defect { kNone, kFaceMissing, kFaceTurned, kTJunction };

// A body of a model: a box from lo to hi or a torus around the z axis,
// facing outward or inward, with at most one defect.
struct Part {
  TestMesh mesh;
  // Inward parts get every face's winding reversed in withDefect, before any defect is applied.
  bool inward = false;
  Defect defect = Defect::kNone;
};

// Each vertex row v becomes lo + v·(hi − lo) per axis, so a coordinate of 0 lands on lo and one of
// 1 lands on hi. For example, with lo (2, 2, 2) and hi (8, 8, 8), a 1 maps to 8.
Part box(Eigen::RowVector3f lo, Eigen::RowVector3f hi, bool inward = false, Defect defect = Defect::kNone) {
  TestMesh cube = testmeshes::unitCube();
  for (Eigen::Index v = 0; v < cube.V.rows(); ++v) cube.V.row(v) = lo + cube.V.row(v).cwiseProduct(hi - lo);
  return {cube, inward, defect};
}

// R and r go straight to torusMesh along with the fixed 48 and 24, and a torus never takes a
// defect.
Part torus(float R, float r, bool inward) { return {testmeshes::torusMesh(48, 24, R, r), inward}; }

// Splits the edge from corner 0 to corner 1 of face 0 at its middle in that
// face alone: the face across the edge keeps it whole.
void addTJunction(TestMesh& mesh) {
  // The face is copied before row 0 is overwritten, because both new faces are built from its old
  // corners.
  const Eigen::Vector3i face = mesh.F.row(0).transpose();
  // The new vertex gets the index of the next row, which equals the old row count.
  const auto middle = static_cast<int32_t>(mesh.V.rows());
  mesh.V.conservativeResize(middle + 1, Eigen::NoChange);
  mesh.V.row(middle) = (mesh.V.row(face(0)) + mesh.V.row(face(1))) / 2;
  mesh.F.conservativeResize(mesh.F.rows() + 1, Eigen::NoChange);
  // Face 0 becomes (a, middle, c) and the appended face (middle, b, c). Both keep the original
  // winding, but the face across a–b still holds that edge whole, so middle lies on one side of
  // the edge only.
  mesh.F.row(0) << face(0), middle, face(2);
  mesh.F.row(mesh.F.rows() - 1) << middle, face(1), face(2);
}

// The part is taken by value, so the edits fall on a copy and a shared constant such as
// kHollowedBox stays intact.
TestMesh withDefect(Part part) {
  TestMesh& mesh = part.mesh;
  // Swapping columns 1 and 2 reverses every face. Because this comes before the defect,
  // kFaceTurned on an inward part turns face 0 back to outward winding, which is still opposite to
  // its neighbours.
  if (part.inward) mesh.F.col(1).swap(mesh.F.col(2));
  switch (part.defect) {
    case Defect::kNone:
      break;
    case Defect::kFaceMissing:
      // Dropping row 0 assigns a block of F to F itself, and eval() copies the block first so the
      // resize cannot read rows it has already overwritten.
      mesh.F = mesh.F.bottomRows(mesh.F.rows() - 1).eval();
      break;
    case Defect::kFaceTurned:
      // Only face 0 is turned, so its winding disagrees with each of its neighbours.
      std::swap(mesh.F(0, 1), mesh.F(0, 2));
      break;
    case Defect::kTJunction:
      addTJunction(mesh);
      break;
  }
  return mesh;
}

// The parts as one mesh, each with vertex rows of its own, in order: face
// components are numbered in the order of their lowest face, so body k is
// part k.
TestMesh modelOf(const std::vector<Part>& parts) {
  TestMesh model;
  for (const Part& part : parts) {
    const TestMesh mesh = withDefect(part);
    // The offset is the number of vertex rows already in the model. If the first part has n rows,
    // index 0 of the second part becomes n.
    const auto offset = static_cast<int32_t>(model.V.rows());
    model.V.conservativeResize(offset + mesh.V.rows(), Eigen::NoChange);
    model.V.bottomRows(mesh.V.rows()) = mesh.V;
    model.F.conservativeResize(model.F.rows() + mesh.F.rows(), Eigen::NoChange);
    // Shifting the indices by the offset keeps each part pointing only at its own rows, so no two
    // parts share a vertex.
    model.F.bottomRows(mesh.F.rows()) = mesh.F.array() + offset;
  }
  return model;
}

BodyRoles rolesOf(const std::vector<Part>& parts) {
  const TestMesh model = modelOf(parts);
  kernels::AABB tree;
  // The tree is built over the same V and F that FindBodyRoles receives.
  tree.init(model.V, model.F);
  return FindBodyRoles(model.V, model.F, tree);
}

// Two overlapping boxes far from the rest: a model that holds them is one
// whose bodies must be united, so its roles are kept whatever the rest is.
std::vector<Part> besideOverlappingBoxes(std::vector<Part> parts) {
  // These two boxes overlap in [105, 110]³ and lie far from every other part in the cases, which
  // all sit below 31 on each axis.
  parts.push_back(box({100, 100, 100}, {110, 110, 110}));
  parts.push_back(box({105, 105, 105}, {115, 115, 115}));
  return parts;
}

// A case's name as a test name: its letters and digits, underscores between.
template <class Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
  std::string name;
  // Each character that is not a letter or digit becomes an underscore, so "a part's cavity"
  // becomes "a_part_s_cavity". The cast to unsigned char keeps isalnum defined for negative char
  // values.
  for (const char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

// The roles and levels list only the case's own parts, in part order; the two appended boxes are
// never checked.
struct RoleCase {
  std::string name;
  std::vector<Part> parts;
  std::vector<BodyRole> roles;
  std::vector<int32_t> levels;
};

using BodyRolesTest = testing::TestWithParam<RoleCase>;

TEST_P(BodyRolesTest, EachBodyGetsItsRoleAndLevel) {
  const RoleCase& c = GetParam();
  const BodyRoles roles = rolesOf(besideOverlappingBoxes(c.parts));
  // Without unite the roles could not be checked as this case intends, so the test stops there.
  ASSERT_TRUE(roles.unite);
  // The role list must hold the case's parts plus the two appended boxes.
  ASSERT_EQ(roles.role.size(), c.parts.size() + 2);
  for (size_t b = 0; b < c.parts.size(); ++b) {
    EXPECT_EQ(roles.role[b], c.roles[b]) << "body " << b;
    EXPECT_EQ(roles.level[b], c.levels[b]) << "body " << b;
  }
}

constexpr BodyRole kSolid = BodyRole::kSolid;
constexpr BodyRole kCavity = BodyRole::kCavity;
constexpr BodyRole kInsideOut = BodyRole::kInsideOut;
constexpr BodyRole kOpen = BodyRole::kOpen;

// An outward 10-unit box with an inward box inside it, whose walls sit 2 units in from the outer
// ones on every side.
const Part kHollowedBox[] = {box({0, 0, 0}, {10, 10, 10}), box({2, 2, 2}, {8, 8, 8}, true)};
// A box holding a ring-shaped cavity: a body can lie in the cavity's box
// and yet cross its wall, or lie in the ring's hole, outside it.
const Part kHollowedRing[] = {box({-20, -20, -8}, {20, 20, 8}), torus(10, 4, true)};

// Bodies inside a cavity, even ones resting on its floor or filling its corner, get level 1.
// Bodies that cross its wall, or that sit in the hole of the ring (x within ±2, inside the tube's
// inner radius of 6), get level 0. Bodies with any defect come out kOpen, and inward shells that
// no solid encloses come out kInsideOut.
INSTANTIATE_TEST_SUITE_P(
    Roles, BodyRolesTest,
    testing::Values(
        RoleCase{"a solid", {box({0, 0, 0}, {10, 10, 10})}, {kSolid}, {0}},
        RoleCase{"a cavity", {kHollowedBox[0], kHollowedBox[1]}, {kSolid, kCavity}, {0, 0}},
        RoleCase{"a part standing free in the cavity",
                 {kHollowedBox[0], kHollowedBox[1], box({4, 4, 4}, {6, 6, 6})},
                 {kSolid, kCavity, kSolid},
                 {0, 0, 1}},
        RoleCase{"a part standing on the cavity's floor",
                 {kHollowedBox[0], kHollowedBox[1], box({4, 4, 2}, {6, 6, 4})},
                 {kSolid, kCavity, kSolid},
                 {0, 0, 1}},
        RoleCase{"a part filling a corner of the cavity",
                 {kHollowedBox[0], kHollowedBox[1], box({2, 2, 2}, {4, 4, 4})},
                 {kSolid, kCavity, kSolid},
                 {0, 0, 1}},
        RoleCase{"a part crossing the cavity's wall into the solid",
                 {kHollowedBox[0], kHollowedBox[1], box({4, 4, 1}, {6, 6, 5})},
                 {kSolid, kCavity, kSolid},
                 {0, 0, 0}},
        RoleCase{"a part in a ring-shaped cavity",
                 {kHollowedRing[0], kHollowedRing[1], box({8, -1, -1}, {12, 1, 1})},
                 {kSolid, kCavity, kSolid},
                 {0, 0, 1}},
        RoleCase{"a part crossing the wall of a ring-shaped cavity within its box",
                 {kHollowedRing[0], kHollowedRing[1], box({4, -1, -1}, {8, 1, 1})},
                 {kSolid, kCavity, kSolid},
                 {0, 0, 0}},
        RoleCase{"a part in the hole of a ring-shaped cavity",
                 {kHollowedRing[0], kHollowedRing[1], box({-2, -2, -2}, {2, 2, 2})},
                 {kSolid, kCavity, kSolid},
                 {0, 0, 0}},
        RoleCase{"a cavity across two overlapping solids, crossing their buried faces",
                 {box({0, 0, 0}, {20, 10, 10}), box({10, 0, 0}, {30, 10, 10}), box({2, 2, 2}, {28, 8, 8}, true)},
                 {kSolid, kSolid, kCavity},
                 {0, 0, 0}},
        RoleCase{"a cavity across a tower standing flush on a block",
                 {box({0, 0, 0}, {20, 10, 10}), box({0, 0, 10}, {20, 10, 20}), box({2, 2, 2}, {18, 8, 18}, true)},
                 {kSolid, kSolid, kCavity},
                 {0, 0, 0}},
        RoleCase{"an inward shell crossing a solid's surface",
                 {box({0, 0, 0}, {10, 10, 10}), box({5, 2, 2}, {15, 8, 8}, true)},
                 {kSolid, kInsideOut},
                 {0, 0}},
        RoleCase{"an inward shell standing alone",
                 {box({0, 0, 0}, {10, 10, 10}), box({20, 0, 0}, {30, 10, 10}, true)},
                 {kSolid, kInsideOut},
                 {0, 0}},
        RoleCase{"a body with a face missing",
                 {box({0, 0, 0}, {10, 10, 10}), box({5, 2, 2}, {15, 8, 8}, false, Defect::kFaceMissing)},
                 {kSolid, kOpen},
                 {0, 0}},
        RoleCase{"a body with a face turned over",
                 {box({0, 0, 0}, {10, 10, 10}), box({5, 2, 2}, {15, 8, 8}, false, Defect::kFaceTurned)},
                 {kSolid, kOpen},
                 {0, 0}},
        RoleCase{"a body with a T-junction",
                 {box({0, 0, 0}, {10, 10, 10}), box({5, 2, 2}, {15, 8, 8}, false, Defect::kTJunction)},
                 {kSolid, kOpen},
                 {0, 0}},
        RoleCase{"a cavity beside a defective body",
                 {kHollowedBox[0], kHollowedBox[1], box({4, 4, 4}, {12, 6, 6}, false, Defect::kFaceMissing)},
                 {kSolid, kCavity, kOpen},
                 {0, 0, 0}}),
    caseName<RoleCase>);

// unite is the only expected result; roles are not looked at here.
struct UnionCase {
  std::string name;
  std::vector<Part> parts;
  bool unite;
};

using BodiesUnitedTest = testing::TestWithParam<UnionCase>;

// Only where nesting the outlines by containment would slice wrong are the
// bodies united.
TEST_P(BodiesUnitedTest, OnlyBodiesThatShareSpaceAreUnited) {
  EXPECT_EQ(rolesOf(GetParam().parts).unite, GetParam().unite);
}

// Overlapping solids, an inward shell crossing a solid, and an open body overlapping a solid are
// united. Separate bodies, nested cavities, and open bodies that are alone, overlap only each
// other, or form a cavity are not.
INSTANTIATE_TEST_SUITE_P(
    Union, BodiesUnitedTest,
    testing::Values(
        UnionCase{"a hollowed box", {kHollowedBox[0], kHollowedBox[1]}, false},
        UnionCase{
            "a part standing free in a cavity", {kHollowedBox[0], kHollowedBox[1], box({4, 4, 4}, {6, 6, 6})}, false},
        UnionCase{"bodies apart", {box({0, 0, 0}, {10, 10, 10}), box({20, 0, 0}, {30, 10, 10})}, false},
        UnionCase{"an open body apart from a solid",
                  {box({0, 0, 0}, {10, 10, 10}), box({20, 0, 0}, {30, 10, 10}, false, Defect::kFaceMissing)},
                  false},
        UnionCase{"two open bodies that overlap",
                  {box({0, 0, 0}, {10, 10, 10}, false, Defect::kFaceMissing),
                   box({5, 0, 0}, {15, 10, 10}, false, Defect::kFaceTurned)},
                  false},
        UnionCase{"one open body", {box({0, 0, 0}, {10, 10, 10}, false, Defect::kFaceMissing)}, false},
        UnionCase{"a cavity with a face missing",
                  {kHollowedBox[0], box({2, 2, 2}, {8, 8, 8}, true, Defect::kFaceMissing)},
                  false},
        UnionCase{"an open body overlapping a solid",
                  {box({0, 0, 0}, {10, 10, 10}), box({5, 0, 0}, {15, 10, 10}, false, Defect::kFaceMissing)},
                  true},
        UnionCase{"two overlapping solids", {box({0, 0, 0}, {10, 10, 10}), box({5, 0, 0}, {15, 10, 10})}, true},
        UnionCase{"an inward shell crossing a solid",
                  {box({0, 0, 0}, {10, 10, 10}), box({5, 2, 2}, {15, 8, 8}, true)},
                  true}),
    caseName<UnionCase>);

}  // namespace

}  // namespace volcore
