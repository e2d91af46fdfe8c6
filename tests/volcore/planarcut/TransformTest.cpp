// The cut's model transform: the inverse of frames with orthogonal axes, and
// the identity kept exact.
#include <gtest/gtest.h>

#include <cmath>

#include "planarcut/Transform.h"

namespace volcore {
namespace {

// Builds a column-major affine matrix: column c fills indices 4c to 4c+3, the three axes then the
// translation, and row 3 keeps the identity's 0, 0, 0, 1.
MOrthoMat4f matrixOf(const MVec3f& xAxis, const MVec3f& yAxis, const MVec3f& zAxis, const MVec3f& translation) {
  MOrthoMat4f m = MMat4fBase::s_identity;
  const MVec3f columns[4] = {xAxis, yAxis, zAxis, translation};
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 3; ++row) m[4 * column + row] = columns[column][row];
  return m;
}

MOrthoMat4f product(const MOrthoMat4f& a, const MOrthoMat4f& b) {
  MOrthoMat4f p;
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      // Sums in double and rounds once, so the reference product carries less rounding than the
      // transform's own float arithmetic.
      for (int k = 0; k < 4; ++k) sum += static_cast<double>(a[4 * k + row]) * b[4 * column + k];
      p[4 * column + row] = static_cast<float>(sum);
    }
  return p;
}

TEST(TransformTest, IdentityStaysExact) {
  Transform transform;
  transform.Initialize(MMat4fBase::s_identity);
  EXPECT_TRUE(IsIdentity(transform.matrix));
  EXPECT_TRUE(IsIdentity(transform.inverse));  // no −0 translation
  // The general inverse of the identity fails IsIdentity, so Initialize has to keep the identity
  // rather than invert it.
  EXPECT_FALSE(IsIdentity(MMat4fBase::s_identity.Inverse()));
}

TEST(TransformTest, UniformScaleWithTranslation) {
  const float s = 4;
  const MVec3f t{2, -6, 10};
  Transform transform;
  transform.Initialize(matrixOf({s, 0, 0}, {0, s, 0}, {0, 0, s}, t));
  for (int axis = 0; axis < 3; ++axis) {
    // Indices 0, 5 and 10 are the diagonal and 12 to 14 the translation: with s = 4 and t = (2,
    // −6, 10) the inverse holds 0.25 and (−0.5, 1.5, −2.5).
    EXPECT_FLOAT_EQ(transform.inverse[5 * axis], 1 / s);
    EXPECT_FLOAT_EQ(transform.inverse[12 + axis], -t[axis] / s);
  }
}

// M · M⁻¹ ≈ I for frames with orthogonal axes of unequal lengths.
TEST(TransformTest, InverseOfOrthogonalFrames) {
  // With r = √0.5 the last frame is a 45° turn whose axes have lengths 2 and 5, with its z axis
  // pointing down.
  const float r = std::sqrt(0.5f);
  const struct {
    MVec3f x, y, z, t;
  } frames[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 6, 7}},
      {{2, 0, 0}, {0, 0.5f, 0}, {0, 0, 3}, {-1, 0, 4}},
      {{0, 3, 0}, {-2, 0, 0}, {0, 0, 0.25f}, {10, -20, 30}},
      {{r * 2, r * 2, 0}, {-r * 5, r * 5, 0}, {0, 0, -1}, {0.5f, 0.25f, -8}},
  };
  for (const auto& frame : frames) {
    Transform transform;
    transform.Initialize(matrixOf(frame.x, frame.y, frame.z, frame.t));
    for (const MOrthoMat4f& p :
         {product(transform.matrix, transform.inverse), product(transform.inverse, transform.matrix)})
      for (int i = 0; i < 16; ++i) EXPECT_NEAR(p[i], MMat4fBase::s_identity[i], 1e-5) << "element " << i;
  }
}

TEST(TransformTest, ComposeSkipsIdentityOperands) {
  // A quarter turn about z whose translation ends in −0: adding the identity's +0 would give +0,
  // so the sign-bit check shows that Compose returns the other operand unchanged.
  const MOrthoMat4f m = matrixOf({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {3, 0, -0.0f});
  const MOrthoMat4f& identity = MMat4fBase::s_identity;
  for (const MOrthoMat4f& composed : {Compose(identity, m), Compose(m, identity)})
    for (int i = 0; i < 16; ++i) EXPECT_EQ(std::signbit(composed[i]), std::signbit(m[i])) << "element " << i;
  const MOrthoMat4f general = Compose(m, m), expected = product(m, m);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(general[i], expected[i]);
}

TEST(TransformTest, ClearGivesIdentity) {
  Transform transform;
  transform.Initialize(matrixOf({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 1}));
  transform.Clear();
  EXPECT_TRUE(IsIdentity(transform.matrix));
  EXPECT_TRUE(IsIdentity(transform.inverse));
}

}  // namespace
}  // namespace volcore
