// 3x3 and 4x4 matrices of Singles with the usual builders: translation, scale, rotation, Euler angles,
// look-at, perspective and orthographic projection, adjoint and inverse.
//
// Vectors are row vectors multiplied on the left (v M); a translation lives in the last row, and A * B
// applies A first: v (A B) = (v A) B. The view and projection builders are left-handed: the viewing
// direction is +z and the perspective builders put 1 in M23, so the projected w is the input z.
// Arithmetic follows the rules of vector_math.h; Mij is the element of row i and column j.
#pragma once

#include "foundation/base/types.h"
#include "graphics/vector_math.h"

namespace zp {

struct TMatrix3 {
  // Row-major: Data[i][j] is row i, column j.
  Single Data[3][3] = {};
  // Expanded along the first row.
  Single Determinant() const;
};

struct TMatrix4 {
  Single Data[4][4] = {};
  // a1 (b2 c3 - b3 c2) - b1 (a2 c3 - a3 c2) + c1 (a2 b3 - a3 b2).
  static Single DetSub3(Single a1, Single a2, Single a3, Single b1, Single b2, Single b3, Single c1,
                        Single c2, Single c3);
  // M00 D0 - M01 D1 + M02 D2 - M03 D3, each Dk the minor without row 0 and column k.
  Single Determinant() const;
  // The camera position of a view matrix.
  TVector3 EyePos() const;
  // (M30, M31, M32).
  TVector3 WorldPos() const;
  // Each row as "(" four values "," separated ")" with 4 decimals, rows one after the other.
  UnicodeString ToString() const;
};

bool operator==(const TMatrix3& a, const TMatrix3& b);
bool operator==(const TMatrix4& a, const TMatrix4& b);

TMatrix3 operator+(const TMatrix3& a, const TMatrix3& b);
TMatrix3 operator-(const TMatrix3& a, const TMatrix3& b);
TMatrix3 operator*(const TMatrix3& a, const TMatrix3& b);
TMatrix3 operator*(const TMatrix3& m, Single s);
TMatrix3 operator*(Single s, const TMatrix3& m);
TMatrix3 operator/(const TMatrix3& m, Single s);
// (x M00 + y M10 + M20, x M01 + y M11 + M21); the third column is not used.
TPoint2 operator*(const TPoint2& p, const TMatrix3& m);

TMatrix4 operator+(const TMatrix4& a, const TMatrix4& b);
TMatrix4 operator-(const TMatrix4& a, const TMatrix4& b);
TMatrix4 operator*(const TMatrix4& a, const TMatrix4& b);
TMatrix4 operator*(const TMatrix4& m, Single s);
TMatrix4 operator*(Single s, const TMatrix4& m);
TMatrix4 operator/(const TMatrix4& m, Single s);
// x' = x M00 + y M10 + z M20 + M30 and likewise for columns 1 and 2; no division by w.
TVector3 operator*(const TVector3& v, const TMatrix4& m);
// The full row-vector product.
TVector4 operator*(const TVector4& v, const TMatrix4& m);

inline constexpr TMatrix3 IdentityMtx3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
inline constexpr TMatrix3 ZeroMtx3{};
inline constexpr TMatrix4 IdentityMtx4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
inline constexpr TMatrix4 ZeroMtx4{};
inline constexpr TMatrix4 MirrorMtx4{{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}};
inline constexpr TMatrix4 MoarMirrorMtx4{{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}}};

// --- 3x3 builders ------------------------------------------------------------------------------------

TMatrix3 TranslateMtx3(const TPoint2& p);
TMatrix3 TranslateMtx3(Single x, Single y);
TMatrix3 ScaleMtx3(const TPoint2& p);
TMatrix3 ScaleMtx3(Single x, Single y);
TMatrix3 ScaleMtx3(Single s);
TMatrix3 RotateMtx3(Single a);
TMatrix3 TransposeMtx3(const TMatrix3& m);
// Element (i, j) is the cofactor of element (j, i).
TMatrix3 AdjointMtx3(const TMatrix3& m);
// The adjugate times 1/det; the identity when |det| <= VectorEpsilon.
TMatrix3 InverseMtx3(const TMatrix3& m);

// --- 4x4 builders ------------------------------------------------------------------------------------

TMatrix4 TransposeMtx4(const TMatrix4& m);
TMatrix4 AdjointMtx4(const TMatrix4& m);
// The adjugate times 1/det; the identity when |det| <= VectorEpsilon.
TMatrix4 InvertMtx4(const TMatrix4& m);
// The identity with row 3 = (x, y, z, 1), or (x, y, z, w) for the TVector4 form.
TMatrix4 TranslateMtx4(const TVector3& v);
TMatrix4 TranslateMtx4(Single x, Single y, Single z);
TMatrix4 TranslateMtx4(const TVector4& v);
// The diagonal (x, y, z, 1).
TMatrix4 ScaleMtx4(const TVector3& v);
TMatrix4 ScaleMtx4(Single x, Single y, Single z);
TMatrix4 ScaleMtx4(Single s);
TMatrix4 RotateXMtx4(Single a);
TMatrix4 RotateYMtx4(Single a);
TMatrix4 RotateZMtx4(Single a);
// Rotation by a about the axis, which is used as given (not normalised).
TMatrix4 RotateMtx4(const TVector3& axis, Single a);
// The vector forms take h (y) = v.y, p = v.x and b (r) = v.z.
TMatrix4 HeadingPitchBankMtx4(Single h, Single p, Single b);
TMatrix4 HeadingPitchBankMtx4(const TVector3& v);
TMatrix4 YawPitchRollMtx4(Single y, Single p, Single r);
TMatrix4 YawPitchRollMtx4(const TVector3& v);
// The identity with the upper 3x3 block I - 2 n n^T.
TMatrix4 ReflectMtx4(const TVector3& n);
// A view matrix looking from origin at target with roof as up; EyePos of it gives origin back.
TMatrix4 LookAtMtx4(const TVector3& origin, const TVector3& target, const TVector3& roof);
TMatrix4 PerspectiveFOVYMtx4(Single fov, Single aspect, Single n, Single f);
TMatrix4 PerspectiveFOVXMtx4(Single fov, Single aspect, Single n, Single f);
TMatrix4 PerspectiveOffCenterLHMtx4(Single fov, Single aspect, Single n, Single f);
TMatrix4 PerspectiveVOLMtx4(Single width, Single height, Single n, Single f);
TMatrix4 PerspectiveBDSMtx4(Single left, Single right, Single top, Single bottom, Single n, Single f);
TMatrix4 OrthogonalVOLMtx4(Single width, Single height, Single n, Single f);
TMatrix4 OrthogonalBDSMtx4(Single left, Single right, Single top, Single bottom, Single n, Single f);

}  // namespace zp
