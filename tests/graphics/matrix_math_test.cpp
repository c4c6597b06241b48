/*
 * Checks the 3x3 and 4x4 matrix builders, products, inverses and projections against values worked
 * out by hand. Vectors are rows multiplied from the left, so a translation sits in the last row
 * and the left factor of a product acts first; most expected values depend on this. Results that
 * are exact in single precision are compared with ==, and those involving angles or inverses go
 * through ExpectNear with a tolerance.
 */
#include "graphics/matrix_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zp {
namespace {

// Rounding to Single leaves this slightly off a quarter turn: its cosine is about -4e-8, not 0, so
// rotations by it are mostly compared with a tolerance.
constexpr Single kHalfPi = static_cast<Single>(std::numbers::pi / 2);

// A tolerance of 0 asks for equal values in every element. A failure names the element by row and
// column, such as M12.
void ExpectNear(const TMatrix4& a, const TMatrix4& b, double tolerance) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.Data[i][j], b.Data[i][j], tolerance) << "M" << i << j;
}

void ExpectNear(const TVector3& a, const TVector3& b, double tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(MatrixMath, SingularInverseGivesIdentity) {
  // A matrix without an inverse yields the identity and no error, so a caller that needs to tell
  // the two apart must test the determinant itself.
  EXPECT_EQ(InvertMtx4(ZeroMtx4), IdentityMtx4);
  const TMatrix3 twoEqualRows{{{1, 2, 3}, {1, 2, 3}, {4, 5, 6}}};
  EXPECT_EQ(twoEqualRows.Determinant(), 0.0f);
  EXPECT_EQ(InverseMtx3(twoEqualRows), IdentityMtx3);
  TMatrix4 equalRows4 = IdentityMtx4;
  // Gives rows 0 and 1 the same values 1, 2, 3, 4, which makes the determinant zero although no
  // row is empty.
  for (int j = 0; j < 4; ++j) equalRows4.Data[1][j] = equalRows4.Data[0][j] = static_cast<Single>(j + 1);
  EXPECT_EQ(InvertMtx4(equalRows4), IdentityMtx4);
}

TEST(MatrixMath, InverseUndoesTheMatrix) {
  const TMatrix3 m{{{2, 0, 1}, {1, 3, 0}, {0, 1, 4}}};
  // 2 * (3 * 4 - 0 * 1) + 1 * (1 * 1 - 3 * 0) = 24 + 1 = 25.
  EXPECT_EQ(m.Determinant(), 25.0f);
  const TMatrix3 p = m * InverseMtx3(m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(p.Data[i][j], IdentityMtx3.Data[i][j], 1e-6);
  const TMatrix4 t = RotateMtx4(Norm3({1, 2, 3}), 0.7f) * TranslateMtx4(5, -3, 2) * ScaleMtx4(2);
  // Rotation and translation have determinant 1, and scaling three axes by 2 gives 2 * 2 * 2 = 8;
  // the fourth diagonal element stays 1.
  EXPECT_NEAR(t.Determinant(), 8.0f, 1e-4);
  ExpectNear(t * InvertMtx4(t), IdentityMtx4, 1e-5);
  ExpectNear(AdjointMtx4(IdentityMtx4), IdentityMtx4, 0);
  EXPECT_EQ(AdjointMtx3(m).Data[0][0], 12.0f);
  // The adjoint is the transposed cofactor matrix, ready to be divided by the determinant. Without
  // the transposition, the 1 here and the -4 below would change places.
  EXPECT_EQ(AdjointMtx3(m).Data[0][1], 1.0f);
  EXPECT_EQ(AdjointMtx3(m).Data[1][0], -4.0f);
}

TEST(MatrixMath, DeterminantsAndTransposes) {
  EXPECT_EQ(TMatrix4::DetSub3(1, 0, 0, 0, 2, 0, 0, 0, 3), 6.0f);
  EXPECT_EQ(ScaleMtx4(2, 3, 4).Determinant(), 24.0f);
  // A determinant of -1 means that this matrix reverses handedness; the next one, with 1, keeps
  // it.
  EXPECT_EQ(MirrorMtx4.Determinant(), -1.0f);
  EXPECT_EQ(MoarMirrorMtx4.Determinant(), 1.0f);
  const TMatrix3 m{{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}};
  EXPECT_EQ(TransposeMtx3(m).Data[0][2], 7.0f);
  EXPECT_EQ(TransposeMtx3(TransposeMtx3(m)), m);
  // The z offset moves from row 3, column 2 to row 2, column 3.
  EXPECT_EQ(TransposeMtx4(TranslateMtx4(1, 2, 3)).Data[2][3], 3.0f);
}

TEST(MatrixMath, ProductsAndRowVectors) {
  // A acts first: v (A B) = (v A) B.
  const TMatrix4 a = TranslateMtx4(1, 0, 0), b = ScaleMtx4(2);
  // Translation first gives (2, 1, 1), then doubling gives (4, 2, 2). The other order would give
  // (3, 2, 2).
  ExpectNear(TVector3(1, 1, 1) * (a * b), TVector3(4, 2, 2), 0);
  // The vector's fourth component goes into the corner element, so w becomes 1 * 2 = 2 while x, y
  // and z are shifted as usual.
  const TVector4 w = TVector4(1, 2, 3, 1) * TranslateMtx4(TVector4(10, 20, 30, 2));
  EXPECT_TRUE(w == TVector4(11, 22, 33, 2));
  // The 3-vector product ignores the fourth column and does not divide by w.
  TMatrix4 p = IdentityMtx4;
  p.Data[0][3] = 5;
  ExpectNear(TVector3(1, 2, 3) * p, TVector3(1, 2, 3), 0);
  // A 2D point is multiplied as if it had a third component of 1, which is what lets the last row
  // shift it.
  EXPECT_TRUE(TPoint2(1, 2) * TranslateMtx3(10, 20) == TPoint2(11, 22));
  EXPECT_TRUE(TPoint2(1, 2) * ScaleMtx3(3) == TPoint2(3, 6));
  EXPECT_TRUE(TPoint2(1, 0) * RotateMtx3(kHalfPi) == TPoint2(0, 1));
  EXPECT_EQ(IdentityMtx4 + IdentityMtx4, IdentityMtx4 * 2.0f);
  EXPECT_EQ(2.0f * IdentityMtx3, IdentityMtx3 + IdentityMtx3);
  EXPECT_EQ((IdentityMtx4 * 4.0f) / 2.0f - IdentityMtx4, IdentityMtx4);
  EXPECT_EQ(ScaleMtx3(TPoint2(2, 3)), ScaleMtx3(2, 3));
  EXPECT_EQ(TranslateMtx3(TPoint2(2, 3)).Data[2][1], 3.0f);
}

TEST(MatrixMath, RotateZEqualsAxisRotation) {
  const TMatrix4 z = RotateZMtx4(kHalfPi);
  // Positive angles turn x towards y, y towards z and z towards x, as this check and the last two
  // show.
  ExpectNear(TVector3(1, 0, 0) * z, TVector3(0, 1, 0), 1e-6);
  ExpectNear(RotateMtx4({0, 0, 1}, kHalfPi), z, 1e-6);
  ExpectNear(RotateMtx4({1, 0, 0}, 0.3f), RotateXMtx4(0.3f), 1e-6);
  ExpectNear(RotateMtx4({0, 1, 0}, 0.3f), RotateYMtx4(0.3f), 1e-6);
  ExpectNear(TVector3(0, 1, 0) * RotateXMtx4(kHalfPi), TVector3(0, 0, 1), 1e-6);
  ExpectNear(TVector3(0, 0, 1) * RotateYMtx4(kHalfPi), TVector3(1, 0, 0), 1e-6);
}

TEST(MatrixMath, EulerRotations) {
  ExpectNear(HeadingPitchBankMtx4(0, 0, 0), IdentityMtx4, 0);
  ExpectNear(YawPitchRollMtx4(0, 0, 0), IdentityMtx4, 0);
  // A positive heading turns the opposite way to a positive angle of RotateYMtx4.
  ExpectNear(HeadingPitchBankMtx4(0.4f, 0, 0), RotateYMtx4(-0.4f), 1e-6);
  // The vector form takes pitch from x and heading from y, so the first two numbers change places
  // against the three-argument form. Yaw and pitch below follow the same rule.
  ExpectNear(HeadingPitchBankMtx4(TVector3(0.1f, 0.2f, 0.3f)), HeadingPitchBankMtx4(0.2f, 0.1f, 0.3f), 0);
  ExpectNear(YawPitchRollMtx4(TVector3(0.1f, 0.2f, 0.3f)), YawPitchRollMtx4(0.2f, 0.1f, 0.3f), 0);
  // Both are rotations: determinant 1.
  EXPECT_NEAR(HeadingPitchBankMtx4(0.3f, -0.8f, 1.1f).Determinant(), 1.0f, 1e-5);
  EXPECT_NEAR(YawPitchRollMtx4(0.3f, -0.8f, 1.1f).Determinant(), 1.0f, 1e-5);
}

TEST(MatrixMath, LookAtGivesTheEyeBack) {
  // None of these eyes lies straight above or below the target, since a view direction parallel to
  // the up axis leaves the sideways axis undefined.
  const TVector3 origins[] = {{1, 2, 3}, {-40, 7.5f, 0.25f}, {0, 0, -10}};
  for (const TVector3& o : origins) {
    const TMatrix4 view = LookAtMtx4(o, {5, 5, 5}, AxisYVec3);
    // The tolerance grows with the eye's distance, because the position is recovered from rounded
    // products: for (-40, 7.5, 0.25) it is 1e-4 * 48.75, about 0.005.
    ExpectNear(view.EyePos(), o, 1e-4 * (1 + std::fabs(o.x) + std::fabs(o.y) + std::fabs(o.z)));
    // The target lies straight ahead on +z.
    const TVector3 t = TVector3(5, 5, 5) * view;
    EXPECT_NEAR(t.x, 0, 1e-4);
    EXPECT_NEAR(t.y, 0, 1e-4);
    EXPECT_GT(t.z, 0);
  }
  EXPECT_TRUE(TranslateMtx4(7, 8, 9).WorldPos() == TVector3(7, 8, 9));
}

TEST(MatrixMath, ReflectAndTranslateBuilders) {
  // The argument is the normal of the mirror plane, so y changes sign.
  ExpectNear(TVector3(1, 2, 3) * ReflectMtx4(AxisYVec3), TVector3(1, -2, 3), 0);
  EXPECT_EQ(TranslateMtx4(TVector3(1, 2, 3)), TranslateMtx4(1, 2, 3));
  EXPECT_EQ(TranslateMtx4(1, 2, 3).Data[3][3], 1.0f);
  EXPECT_EQ(ScaleMtx4(TVector3(1, 2, 3)), ScaleMtx4(1, 2, 3));
  // The uniform scale leaves the corner at 1; scaling w as well would cancel the effect after a
  // division by w.
  EXPECT_EQ(ScaleMtx4(5).Data[3][3], 1.0f);
}

TEST(MatrixMath, ToString) {
  EXPECT_EQ(IdentityMtx4.ToString(),
            u"(1.0000,0.0000,0.0000,0.0000)(0.0000,1.0000,0.0000,0.0000)(0.0000,0.0000,1.0000,0.0000)"
            u"(0.0000,0.0000,0.0000,1.0000)");
  // Each identity row prints as 29 characters, so 3 * 29 = 87 skips to the last row, where the
  // offsets stand.
  EXPECT_EQ(TranslateMtx4(-1.5f, 0.12345f, 2).ToString().substr(87), u"(-1.5000,0.1235,2.0000,1.0000)");
}

TEST(MatrixMath, Projections) {
  // Half of the 90 degree angle has tangent 1, so the y scale is 1 and the x scale is 1 / 2 from
  // the aspect. Depth uses 101 / (101 - 1) = 1.01.
  const TMatrix4 p = PerspectiveFOVYMtx4(kHalfPi, 2, 1, 101);
  EXPECT_NEAR(p.Data[1][1], 1.0f, 1e-6);
  EXPECT_NEAR(p.Data[0][0], 0.5f, 1e-6);
  EXPECT_NEAR(p.Data[2][2], 1.01f, 1e-6);
  EXPECT_EQ(p.Data[2][3], 1.0f);
  EXPECT_NEAR(p.Data[3][2], -1.01f, 1e-6);
  EXPECT_EQ(p.Data[3][3], 0.0f);
  // The projected w is the input z; the near plane maps to depth 0 and the far one to 1.
  const TVector4 nearPt = TVector4(0, 0, 1, 1) * p, farPt = TVector4(0, 0, 101, 1) * p;
  EXPECT_EQ(nearPt.w, 1.0f);
  EXPECT_NEAR(nearPt.z / nearPt.w, 0.0f, 1e-6);
  EXPECT_NEAR(farPt.z / farPt.w, 1.0f, 1e-6);
  // The angle now fixes the x scale, and the second argument divides the y scale instead.
  const TMatrix4 px = PerspectiveFOVXMtx4(kHalfPi, 2, 1, 101);
  EXPECT_NEAR(px.Data[0][0], 1.0f, 1e-6);
  EXPECT_NEAR(px.Data[1][1], 0.5f, 1e-6);
  EXPECT_EQ(PerspectiveOffCenterLHMtx4(kHalfPi, 2, 1, 101), px);

  const TMatrix4 vol = PerspectiveVOLMtx4(4, 2, 1, 3);
  EXPECT_EQ(vol.Data[0][0], 0.5f);
  EXPECT_EQ(vol.Data[1][1], 1.0f);
  EXPECT_EQ(vol.Data[2][2], 1.5f);
  EXPECT_EQ(vol.Data[3][2], -2.0f);  // n (n - f)
  const TMatrix4 bds = PerspectiveBDSMtx4(-2, 2, 1, -1, 1, 3);
  EXPECT_EQ(bds.Data[0][0], 0.5f);
  EXPECT_EQ(bds.Data[1][1], 1.0f);
  // Zero because left and right, -2 and 2, lie evenly about the axis.
  EXPECT_EQ(bds.Data[2][0], 0.0f);
  EXPECT_EQ(bds.Data[3][2], -1.5f);  // n f / (n - f)
  const TMatrix4 ov = OrthogonalVOLMtx4(4, 2, 1, 3);
  EXPECT_EQ(ov.Data[0][0], 0.5f);
  EXPECT_EQ(ov.Data[2][2], 0.5f);
  EXPECT_EQ(ov.Data[2][3], -0.5f);
  EXPECT_EQ(ov.Data[3][2], 0.0f);
  EXPECT_EQ(ov.Data[3][3], 1.0f);
  const TMatrix4 ob = OrthogonalBDSMtx4(0, 4, 2, 0, 1, 3);
  // The box runs from 0 to 4 and 0 to 2, off the axis, so the last row must shift it: the point x
  // = 0, y = 0 lands on -1, -1.
  EXPECT_EQ(ob.Data[3][0], -1.0f);
  EXPECT_EQ(ob.Data[3][1], -1.0f);  // (top + bottom) / (bottom - top)
  EXPECT_EQ(ob.Data[3][2], -0.5f);
  // Division by zero is not trapped: n = f gives infinities.
  EXPECT_TRUE(std::isinf(PerspectiveVOLMtx4(4, 2, 1, 1).Data[2][2]));
}

}  // namespace
}  // namespace zp
