/*
 * Implements stateless matrix arithmetic that calculates in double and stores Singles, with
 * ElementWise and Product as the loops shared by both sizes. Inversion runs in stages: the
 * determinant decides whether to go on, signed minors form the adjugate, and a reciprocal scales
 * it. Builders start from the identity or zero constant, directly or through another builder, and
 * overwrite the cells that differ. Intermediate sines, minors and determinants are rounded to
 * Single before reuse, so regrouping a formula can change the last bits of a result.
 */
#include "graphics/matrix_math.h"

#include <cmath>

#include "foundation/strings/conversions.h"

namespace zp {

using graphics_detail::D;
using graphics_detail::S;

namespace {
// Sine and cosine of a Single angle, each rounded to Single.
void SinCos(Single a, Single& s, Single& c) {
  s = S(std::sin(D(a)));
  c = S(std::cos(D(a)));
}

// Collects f(value, row, column) in a fresh matrix. As a is not written, f may read other cells of
// the same source, as Transposed and the adjugates do.
template <int N, class M, class F>
M ElementWise(const M& a, F f) {
  M r;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) r.Data[i][j] = f(a.Data[i][j], i, j);
  return r;
}

template <int N, class M>
M Product(const M& a, const M& b) {
  M r;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      double sum = 0;
      for (int k = 0; k < N; ++k) sum += D(a.Data[i][k]) * D(b.Data[k][j]);
      r.Data[i][j] = S(sum);
    }
  return r;
}

template <int N, class M>
M Transposed(const M& m) {
  return ElementWise<N>(m, [&m](Single, int i, int j) { return m.Data[j][i]; });
}

// The determinant of the 2x2 block of a 3x3 matrix without row `row` and column `col`.
Single Minor2(const TMatrix3& m, int row, int col) {
  // r and c list the surviving indices in ascending order: row 1 gives r = {0, 2}. row and col
  // must lie in 0 to 2, or three indices would go into two slots.
  int r[2], c[2];
  for (int i = 0, k = 0; i < 3; ++i)
    if (i != row) r[k++] = i;
  for (int j = 0, k = 0; j < 3; ++j)
    if (j != col) c[k++] = j;
  return S(D(m.Data[r[0]][c[0]]) * D(m.Data[r[1]][c[1]]) - D(m.Data[r[0]][c[1]]) * D(m.Data[r[1]][c[0]]));
}

// The determinant of the 3x3 block of a 4x4 matrix without row `row` and column `col`.
Single Minor3(const TMatrix4& m, int row, int col) {
  int r[3], c[3];
  for (int i = 0, k = 0; i < 4; ++i)
    if (i != row) r[k++] = i;
  for (int j = 0, k = 0; j < 4; ++j)
    if (j != col) c[k++] = j;
  const auto e = [&](int i, int j) { return m.Data[r[i]][c[j]]; };
  return TMatrix4::DetSub3(e(0, 0), e(0, 1), e(0, 2), e(1, 0), e(1, 1), e(1, 2), e(2, 0), e(2, 1), e(2, 2));
}

// Checkerboard sign: (0, 1) negates, (1, 1) keeps. It is symmetric in i and j, so the swapped
// indices of an adjugate don't affect it.
Single Cofactor(Single minor, int i, int j) {
  return (i + j) % 2 == 0 ? minor : -minor;
}
}  // namespace

// --- TMatrix3 ----------------------------------------------------------------------------------------

Single TMatrix3::Determinant() const {
  const auto& m = Data;
  return S(D(m[0][0]) * (D(m[1][1]) * D(m[2][2]) - D(m[1][2]) * D(m[2][1])) -
           D(m[0][1]) * (D(m[1][0]) * D(m[2][2]) - D(m[1][2]) * D(m[2][0])) +
           D(m[0][2]) * (D(m[1][0]) * D(m[2][1]) - D(m[1][1]) * D(m[2][0])));
}

// Exact comparison without a tolerance; a matrix that holds a NaN is unequal even to itself.
bool operator==(const TMatrix3& a, const TMatrix3& b) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (a.Data[i][j] != b.Data[i][j]) return false;
  return true;
}

TMatrix3 operator+(const TMatrix3& a, const TMatrix3& b) {
  return ElementWise<3>(a, [&b](Single v, int i, int j) { return S(D(v) + D(b.Data[i][j])); });
}

TMatrix3 operator-(const TMatrix3& a, const TMatrix3& b) {
  return ElementWise<3>(a, [&b](Single v, int i, int j) { return S(D(v) - D(b.Data[i][j])); });
}

TMatrix3 operator*(const TMatrix3& a, const TMatrix3& b) {
  return Product<3>(a, b);
}

TMatrix3 operator*(const TMatrix3& m, Single s) {
  return ElementWise<3>(m, [s](Single v, int, int) { return S(D(v) * D(s)); });
}

TMatrix3 operator*(Single s, const TMatrix3& m) {
  return m * s;
}

TMatrix3 operator/(const TMatrix3& m, Single s) {
  return ElementWise<3>(m, [s](Single v, int, int) { return S(D(v) / D(s)); });
}

TPoint2 operator*(const TPoint2& p, const TMatrix3& m) {
  return {S(D(p.x) * D(m.Data[0][0]) + D(p.y) * D(m.Data[1][0]) + D(m.Data[2][0])),
          S(D(p.x) * D(m.Data[0][1]) + D(p.y) * D(m.Data[1][1]) + D(m.Data[2][1]))};
}

TMatrix3 TranslateMtx3(const TPoint2& p) {
  return TranslateMtx3(p.x, p.y);
}

TMatrix3 TranslateMtx3(Single x, Single y) {
  TMatrix3 r = IdentityMtx3;
  r.Data[2][0] = x;
  r.Data[2][1] = y;
  return r;
}

TMatrix3 ScaleMtx3(const TPoint2& p) {
  return ScaleMtx3(p.x, p.y);
}

TMatrix3 ScaleMtx3(Single x, Single y) {
  TMatrix3 r = IdentityMtx3;
  r.Data[0][0] = x;
  r.Data[1][1] = y;
  return r;
}

TMatrix3 ScaleMtx3(Single s) {
  return ScaleMtx3(s, s);
}

TMatrix3 RotateMtx3(Single a) {
  Single s, c;
  SinCos(a, s, c);
  TMatrix3 r = IdentityMtx3;
  r.Data[0][0] = c;
  r.Data[0][1] = s;
  r.Data[1][0] = -s;
  r.Data[1][1] = c;
  return r;
}

TMatrix3 TransposeMtx3(const TMatrix3& m) {
  return Transposed<3>(m);
}

// Passing (j, i) to Minor2 already does the transposition that turns cofactors into the adjugate,
// so no separate transpose follows.
TMatrix3 AdjointMtx3(const TMatrix3& m) {
  return ElementWise<3>(m, [&m](Single, int i, int j) { return Cofactor(Minor2(m, j, i), j, i); });
}

// For the diagonal 2, 3, 4 the determinant is 24 and the adjugate's diagonal 12, 8, 6, which
// scales to 1/2, 1/3, 1/4. The identity fallback carries no signal, so a caller who must recognise
// a singular matrix has to test Determinant itself. A NaN determinant also ends in the fallback.
TMatrix3 InverseMtx3(const TMatrix3& m) {
  const Single det = m.Determinant();
  if (std::fabs(det) > VectorEpsilon) return AdjointMtx3(m) * S(1.0 / D(det));
  return IdentityMtx3;
}

// --- TMatrix4 ----------------------------------------------------------------------------------------

Single TMatrix4::DetSub3(Single a1, Single a2, Single a3, Single b1, Single b2, Single b3, Single c1,
                         Single c2, Single c3) {
  return S(D(a1) * (D(b2) * D(c3) - D(b3) * D(c2)) - D(b1) * (D(a2) * D(c3) - D(a3) * D(c2)) +
           D(c1) * (D(a2) * D(b3) - D(a3) * D(b2)));
}

Single TMatrix4::Determinant() const {
  const auto& m = Data;
  return S(D(m[0][0]) * D(Minor3(*this, 0, 0)) - D(m[0][1]) * D(Minor3(*this, 0, 1)) +
           D(m[0][2]) * D(Minor3(*this, 0, 2)) - D(m[0][3]) * D(Minor3(*this, 0, 3)));
}

// Uses the transpose of the upper 3x3 block as its inverse, which holds only while that block is
// orthonormal. With an identity block and row 3 = (-1, -2, -3) the result is (1, 2, 3).
TVector3 TMatrix4::EyePos() const {
  const auto& m = Data;
  return {S(-(D(m[0][0]) * D(m[3][0]) + D(m[0][1]) * D(m[3][1]) + D(m[0][2]) * D(m[3][2]))),
          S(-(D(m[1][0]) * D(m[3][0]) + D(m[1][1]) * D(m[3][1]) + D(m[1][2]) * D(m[3][2]))),
          S(-(D(m[2][0]) * D(m[3][0]) + D(m[2][1]) * D(m[3][1]) + D(m[2][2]) * D(m[3][2])))};
}

TVector3 TMatrix4::WorldPos() const {
  return {Data[3][0], Data[3][1], Data[3][2]};
}

UnicodeString TMatrix4::ToString() const {
  UnicodeString s;
  for (int i = 0; i < 4; ++i) {
    s += u"(";
    for (int j = 0; j < 4; ++j) {
      if (j > 0) s += u",";
      s += FloatPrecision(D(Data[i][j]), 4);
    }
    s += u")";
  }
  return s;
}

bool operator==(const TMatrix4& a, const TMatrix4& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (a.Data[i][j] != b.Data[i][j]) return false;
  return true;
}

TMatrix4 operator+(const TMatrix4& a, const TMatrix4& b) {
  return ElementWise<4>(a, [&b](Single v, int i, int j) { return S(D(v) + D(b.Data[i][j])); });
}

TMatrix4 operator-(const TMatrix4& a, const TMatrix4& b) {
  return ElementWise<4>(a, [&b](Single v, int i, int j) { return S(D(v) - D(b.Data[i][j])); });
}

TMatrix4 operator*(const TMatrix4& a, const TMatrix4& b) {
  return Product<4>(a, b);
}

TMatrix4 operator*(const TMatrix4& m, Single s) {
  return ElementWise<4>(m, [s](Single v, int, int) { return S(D(v) * D(s)); });
}

TMatrix4 operator*(Single s, const TMatrix4& m) {
  return m * s;
}

TMatrix4 operator/(const TMatrix4& m, Single s) {
  return ElementWise<4>(m, [s](Single v, int, int) { return S(D(v) / D(s)); });
}

// w is taken as 1 and column 3 is ignored, so a projection needs the TVector4 overload, which
// keeps w for the divide.
TVector3 operator*(const TVector3& v, const TMatrix4& m) {
  const auto column = [&](int j) {
    return S(D(v.x) * D(m.Data[0][j]) + D(v.y) * D(m.Data[1][j]) + D(v.z) * D(m.Data[2][j]) +
             D(m.Data[3][j]));
  };
  return {column(0), column(1), column(2)};
}

TVector4 operator*(const TVector4& v, const TMatrix4& m) {
  const auto column = [&](int j) {
    return S(D(v.x) * D(m.Data[0][j]) + D(v.y) * D(m.Data[1][j]) + D(v.z) * D(m.Data[2][j]) +
             D(v.w) * D(m.Data[3][j]));
  };
  return {column(0), column(1), column(2), column(3)};
}

TMatrix4 TransposeMtx4(const TMatrix4& m) {
  return Transposed<4>(m);
}

TMatrix4 AdjointMtx4(const TMatrix4& m) {
  return ElementWise<4>(m, [&m](Single, int i, int j) { return Cofactor(Minor3(m, j, i), j, i); });
}

// Minors, determinant and reciprocal are each rounded to Single on the way, so m times its inverse
// is only approximately the identity.
TMatrix4 InvertMtx4(const TMatrix4& m) {
  const Single det = m.Determinant();
  if (std::fabs(det) > VectorEpsilon) return AdjointMtx4(m) * S(1.0 / D(det));
  return IdentityMtx4;
}

// --- 4x4 builders ------------------------------------------------------------------------------------

TMatrix4 TranslateMtx4(const TVector3& v) {
  return TranslateMtx4(v.x, v.y, v.z);
}

TMatrix4 TranslateMtx4(Single x, Single y, Single z) {
  return TranslateMtx4(TVector4(x, y, z, 1));
}

TMatrix4 TranslateMtx4(const TVector4& v) {
  TMatrix4 r = IdentityMtx4;
  r.Data[3][0] = v.x;
  r.Data[3][1] = v.y;
  r.Data[3][2] = v.z;
  r.Data[3][3] = v.w;
  return r;
}

TMatrix4 ScaleMtx4(const TVector3& v) {
  return ScaleMtx4(v.x, v.y, v.z);
}

TMatrix4 ScaleMtx4(Single x, Single y, Single z) {
  TMatrix4 r = IdentityMtx4;
  r.Data[0][0] = x;
  r.Data[1][1] = y;
  r.Data[2][2] = z;
  return r;
}

TMatrix4 ScaleMtx4(Single s) {
  return ScaleMtx4(s, s, s);
}

TMatrix4 RotateXMtx4(Single a) {
  Single s, c;
  SinCos(a, s, c);
  TMatrix4 r = IdentityMtx4;
  r.Data[1][1] = c;
  r.Data[1][2] = s;
  r.Data[2][1] = -s;
  r.Data[2][2] = c;
  return r;
}

// The minus sign sits in row 0, unlike in the x and z versions, because a positive angle turns +z
// towards +x: a quarter turn takes (0, 0, 1) to (1, 0, 0).
TMatrix4 RotateYMtx4(Single a) {
  Single s, c;
  SinCos(a, s, c);
  TMatrix4 r = IdentityMtx4;
  r.Data[0][0] = c;
  r.Data[0][2] = -s;
  r.Data[2][0] = s;
  r.Data[2][2] = c;
  return r;
}

TMatrix4 RotateZMtx4(Single a) {
  Single s, c;
  SinCos(a, s, c);
  TMatrix4 r = IdentityMtx4;
  r.Data[0][0] = c;
  r.Data[0][1] = s;
  r.Data[1][0] = -s;
  r.Data[1][1] = c;
  return r;
}

// The axis must have length 1, or the block is no longer a pure rotation. Signs match the
// single-axis builders: (0, 0, 1) gives M01 = sin a and M10 = -sin a, as RotateZMtx4 does.
TMatrix4 RotateMtx4(const TVector3& axis, Single a) {
  Single s, c;
  SinCos(a, s, c);
  const double t = D(S(1.0 - D(c)));
  const double x = D(axis.x), y = D(axis.y), z = D(axis.z), cs = D(c), sn = D(s);
  TMatrix4 r = IdentityMtx4;
  r.Data[0][0] = S(x * x * t + cs);
  r.Data[0][1] = S(x * y * t + z * sn);
  r.Data[0][2] = S(x * z * t - y * sn);
  r.Data[1][0] = S(x * y * t - z * sn);
  r.Data[1][1] = S(y * y * t + cs);
  r.Data[1][2] = S(y * z * t + x * sn);
  r.Data[2][0] = S(x * z * t + y * sn);
  r.Data[2][1] = S(y * z * t - x * sn);
  r.Data[2][2] = S(z * z * t + cs);
  return r;
}

// Up to rounding this is RotateYMtx4(-h) * RotateXMtx4(-p) * RotateZMtx4(-b) multiplied out, so
// the h turn acts first. The angles run against the single-axis builders: at p = b = 0, M02 is
// +sin h, where RotateYMtx4(h) has -sin h.
TMatrix4 HeadingPitchBankMtx4(Single h, Single p, Single b) {
  Single sh, ch, sp, cp, sb, cb;
  SinCos(h, sh, ch);
  SinCos(p, sp, cp);
  SinCos(b, sb, cb);
  const double sH = D(sh), cH = D(ch), sP = D(sp), cP = D(cp), sB = D(sb), cB = D(cb);
  TMatrix4 r = IdentityMtx4;
  r.Data[0][0] = S(cH * cB + sH * sP * sB);
  r.Data[0][1] = S(sH * sP * cB - cH * sB);
  r.Data[0][2] = S(sH * cP);
  r.Data[1][0] = S(sB * cP);
  r.Data[1][1] = S(cB * cP);
  r.Data[1][2] = S(-sP);
  r.Data[2][0] = S(cH * sP * sB - sH * cB);
  r.Data[2][1] = S(sB * sH + cH * sP * cB);
  r.Data[2][2] = S(cH * cP);
  return r;
}

TMatrix4 HeadingPitchBankMtx4(const TVector3& v) {
  return HeadingPitchBankMtx4(v.y, v.x, v.z);
}

// Up to rounding this is RotateYMtx4(r) * RotateXMtx4(p) * RotateZMtx4(-y) multiplied out. Here y
// turns about the z axis and r about the y axis, so the same three numbers give a different matrix
// than in HeadingPitchBankMtx4.
TMatrix4 YawPitchRollMtx4(Single y, Single p, Single r) {
  Single sy, cy, sp, cp, sr, cr;
  SinCos(y, sy, cy);
  SinCos(p, sp, cp);
  SinCos(r, sr, cr);
  const double sY = D(sy), cY = D(cy), sP = D(sp), cP = D(cp), sR = D(sr), cR = D(cr);
  TMatrix4 m = IdentityMtx4;
  m.Data[0][0] = S(cR * cY + sP * sR * sY);
  m.Data[0][1] = S(cY * sP * sR - cR * sY);
  m.Data[0][2] = S(-cP * sR);
  m.Data[1][0] = S(cP * sY);
  m.Data[1][1] = S(cP * cY);
  m.Data[1][2] = S(sP);
  m.Data[2][0] = S(sR * cY - cR * sP * sY);
  m.Data[2][1] = S(-cR * cY * sP - sR * sY);
  m.Data[2][2] = S(cP * cR);
  return m;
}

TMatrix4 YawPitchRollMtx4(const TVector3& v) {
  return YawPitchRollMtx4(v.y, v.x, v.z);
}

// Mirrors in the plane through the origin with normal n, which must have length 1: (0, 0, 1) gives
// the diagonal 1, 1, -1, but (0, 0, 2) would put -7 in M22.
TMatrix4 ReflectMtx4(const TVector3& n) {
  const double x = D(n.x), y = D(n.y), z = D(n.z);
  TMatrix4 r = IdentityMtx4;
  r.Data[0][0] = S(1 - 2 * x * x);
  r.Data[0][1] = r.Data[1][0] = S(-2 * x * y);
  r.Data[0][2] = r.Data[2][0] = S(-2 * x * z);
  r.Data[1][1] = S(1 - 2 * y * y);
  r.Data[1][2] = r.Data[2][1] = S(-2 * y * z);
  r.Data[2][2] = S(1 - 2 * z * z);
  return r;
}

// origin and target must differ and roof must not be parallel to the line between them, or a zero
// vector would be normalised. yAxis needs no Norm3, being the cross product of two perpendicular
// unit vectors.
TMatrix4 LookAtMtx4(const TVector3& origin, const TVector3& target, const TVector3& roof) {
  const TVector3 zAxis = Norm3(target - origin);
  const TVector3 xAxis = Norm3(Cross3(roof, zAxis));
  const TVector3 yAxis = Cross3(zAxis, xAxis);
  TMatrix4 r = IdentityMtx4;
  const TVector3 axes[3] = {xAxis, yAxis, zAxis};
  // The axes become columns, so transforming a point takes its dot product with each axis, and row
  // 3 moves origin to zero. From (0, 0, -5) towards (0, 0, 0) with roof (0, 1, 0), row 3 is (0, 0,
  // 5): the target lies 5 units ahead.
  for (int j = 0; j < 3; ++j) {
    r.Data[0][j] = axes[j].x;
    r.Data[1][j] = axes[j].y;
    r.Data[2][j] = axes[j].z;
    r.Data[3][j] = -Dot3(axes[j], origin);
  }
  r.Data[0][3] = r.Data[1][3] = r.Data[2][3] = 0;
  r.Data[3][3] = 1;
  return r;
}

namespace {
Single Cot(Single a) {
  return S(1.0 / std::tan(D(a)));
}

// Starts from zero because M33 must be 0 for w to equal z. After the divide, depth is q - n q / z,
// which is 0 at z = n and 1 at z = f: n = 1 and f = 101 give q = 1.01 and (102.01 - 1.01) / 101 =
// 1. n and f must differ.
TMatrix4 PerspectiveFromScales(Single xs, Single ys, Single n, Single f) {
  const Single q = S(D(f) / (D(f) - D(n)));
  TMatrix4 r = ZeroMtx4;
  r.Data[0][0] = xs;
  r.Data[1][1] = ys;
  r.Data[2][2] = q;
  r.Data[2][3] = 1;
  r.Data[3][2] = S(-D(n) * D(q));
  return r;
}
}  // namespace

// fov is the full vertical opening in radians. A quarter turn with aspect 2 gives a y scale of
// cot(45 degrees) = 1 and an x scale of 0.5.
TMatrix4 PerspectiveFOVYMtx4(Single fov, Single aspect, Single n, Single f) {
  const Single ys = Cot(S(D(fov) / 2));
  return PerspectiveFromScales(S(D(ys) / D(aspect)), ys, n, f);
}

TMatrix4 PerspectiveFOVXMtx4(Single fov, Single aspect, Single n, Single f) {
  const Single xs = Cot(S(D(fov) / 2));
  return PerspectiveFromScales(xs, S(D(xs) / D(aspect)), n, f);
}

TMatrix4 PerspectiveOffCenterLHMtx4(Single fov, Single aspect, Single n, Single f) {
  TMatrix4 r = PerspectiveFOVXMtx4(fov, aspect, n, f);
  r.Data[0][3] = 0;
  r.Data[1][3] = 0;
  return r;
}

TMatrix4 PerspectiveVOLMtx4(Single width, Single height, Single n, Single f) {
  TMatrix4 r = ZeroMtx4;
  // width and height are measured on the near plane: at z = n, x = width / 2 becomes n, and
  // dividing by w = n gives 1.
  r.Data[0][0] = S(2 * D(n) / D(width));
  r.Data[1][1] = S(2 * D(n) / D(height));
  r.Data[2][2] = S(D(f) / (D(f) - D(n)));
  r.Data[2][3] = 1;
  r.Data[3][2] = S(D(n) * (D(n) - D(f)));
  return r;
}

TMatrix4 PerspectiveBDSMtx4(Single left, Single right, Single top, Single bottom, Single n, Single f) {
  TMatrix4 r = ZeroMtx4;
  r.Data[0][0] = S(2 * D(n) / (D(right) - D(left)));
  r.Data[1][1] = S(2 * D(n) / (D(top) - D(bottom)));
  // Brings an off-centre window back to the middle. With left = -1, right = 3 and n = 1, M00 is
  // 0.5 and M20 is -0.5, so at z = 1 x = 3 maps to 1 and x = -1 to -1.
  r.Data[2][0] = S((D(left) + D(right)) / (D(left) - D(right)));
  r.Data[2][1] = S((D(top) + D(bottom)) / (D(bottom) - D(top)));
  r.Data[2][2] = S(D(f) / (D(f) - D(n)));
  r.Data[2][3] = 1;
  r.Data[3][2] = S(D(n) * D(f) / (D(n) - D(f)));
  return r;
}

TMatrix4 OrthogonalVOLMtx4(Single width, Single height, Single n, Single f) {
  TMatrix4 r = ZeroMtx4;
  r.Data[0][0] = S(2 / D(width));
  r.Data[1][1] = S(2 / D(height));
  r.Data[2][2] = S(1 / (D(f) - D(n)));
  r.Data[2][3] = S(D(n) / (D(n) - D(f)));
  r.Data[3][3] = 1;
  return r;
}

TMatrix4 OrthogonalBDSMtx4(Single left, Single right, Single top, Single bottom, Single n, Single f) {
  TMatrix4 r = ZeroMtx4;
  r.Data[0][0] = S(2 / (D(right) - D(left)));
  r.Data[1][1] = S(2 / (D(top) - D(bottom)));
  r.Data[2][2] = S(1 / (D(f) - D(n)));
  r.Data[2][3] = S(D(n) / (D(n) - D(f)));
  // Recentres the box: left = 0 and right = 640 give M00 = 1/320 and M30 = -1, so x = 0 becomes -1
  // and 640 becomes 1. top = 0 with bottom = 480 makes M11 negative, which flips a downward y
  // axis.
  r.Data[3][0] = S((D(left) + D(right)) / (D(left) - D(right)));
  r.Data[3][1] = S((D(top) + D(bottom)) / (D(bottom) - D(top)));
  r.Data[3][2] = S(D(n) / (D(n) - D(f)));
  r.Data[3][3] = 1;
  return r;
}

}  // namespace zp
