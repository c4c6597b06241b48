// Plane geometry of the bitmap layer: single-precision point and vector records, distances and angles,
// rectangle and triangle tests, text forms of the platform's points and rectangles, and absolute
// values. Everything is a pure function or a method of a value record; any thread may call them.
//
// Angles are in radians; "clockwise from up" means measured from the negative y axis towards positive x,
// as seen on a screen. A Single function carries out each step in Double and rounds each stored result
// to Single. Integer coordinates are 32-bit; their sums and differences wrap.
#pragma once

#include "foundation/base/types.h"
#include "foundation/objects/small_types.h"

namespace zp {

// aoTraditional: y grows upwards; aoRaster: y grows downwards, as on a screen.
enum TAngleOrientation : Byte { aoTraditional = 0, aoRaster = 1 };

struct TSlopeResult {
  Double X = 0, Y = 0;
  bool Valid = false;
};

struct TnativefloatPoint {
  Single x = 0, y = 0;

  void FromFloats(Single ax, Single ay) {
    x = ax;
    y = ay;
  }
  // Exact comparison of both coordinates.
  friend bool operator==(const TnativefloatPoint& a, const TnativefloatPoint& b) {
    return a.x == b.x && a.y == b.y;
  }
  friend TnativefloatPoint operator-(const TnativefloatPoint& a, const TnativefloatPoint& b);
  // sqrt(x^2 + y^2).
  Single Magnitude() const;
  // Both coordinates rounded (ties to even); a coordinate beyond the 32-bit range raises EIntOverflow.
  TPoint ToPoint() const;
  // 1 to 4 clockwise as seen on screen from the upper right; 0 when y = 0.
  LongInt Quadrant(TAngleOrientation orientation) const;
  // The direction of the point seen from the origin, clockwise from up: (1, 0) is pi/2, straight up is
  // 2 pi (not 0), the origin -1. Only aoRaster is supported off the x axis: aoTraditional there raises
  // ECritical.
  Single AngleInRads(TAngleOrientation orientation) const;
  // AngleInRads / 2 pi: the angle as a fraction of a full turn.
  Single AngleInUCS(TAngleOrientation orientation) const;
  // True when the direction of p lies on the clockwise arc from the direction of a to that of b (raster
  // orientation); then balanceA = |p| / |a| and balanceB = |p| / |b| (0.5 for a zero-length a or b).
  // False leaves both outputs untouched.
  static bool GetAngularInterpolated_Balance(const TnativefloatPoint& a, const TnativefloatPoint& b,
                                             const TnativefloatPoint& p, Single& balanceA, Single& balanceB);
};

struct TNativeVector4 {
  Single x = 0, y = 0, z = 0, w = 0;

  void Init() { x = y = z = w = 0; }
  // x and y from p; z and w 0.
  void FromFloatPoint(const TnativefloatPoint& p);
  TnativefloatPoint ToFloatPoint() const { return {x, y}; }
  // sqrt(x^2 + y^2 + z^2); w is not included.
  Single Magnitude() const;

  friend TNativeVector4 operator+(const TNativeVector4& a, const TNativeVector4& b);
  friend TNativeVector4 operator-(const TNativeVector4& a, const TNativeVector4& b);
  // s added to, multiplied into or divided into each of the four components (w too).
  friend TNativeVector4 operator+(const TNativeVector4& a, Single s);
  friend TNativeVector4 operator*(const TNativeVector4& a, Single s);
  friend TNativeVector4 operator/(const TNativeVector4& a, Single s);
  // Byte for byte: +0 and -0 differ, a NaN equals the same NaN.
  friend bool operator==(const TNativeVector4& a, const TNativeVector4& b);
};

// Four Singles in the order they are printed.
struct TSingleRect {
  Single Left = 0, Top = 0, Right = 0, Bottom = 0;
  // "{" the four values "," separated "}".
  UnicodeString ToString() const;
};

// --- distances and angles on Doubles -----------------------------------------------------------------

// The Euclidean distance; |dx| when dy = 0 and |dy| when dx = 0, without a square root.
Double GetPointDistance(Double x1, Double y1, Double x2, Double y2);
Double GetPointDistanceSq(Double x1, Double y1, Double x2, Double y2);
// (cx + |r| sin a, cy - |r| cos a) with the angle a clockwise from up, first brought into [0, 2 pi).
// An infinite or NaN angle has no direction and gives the centre.
TnativefloatPoint GetAnglePoint(Double cx, Double cy, Double r, Double angle);
// Not implemented: raises Exception "unimplemented".
void GetSlopePoint(Double x, Double y, Double slope, TSlopeResult& result);
// The direction of the line from the first point to the second, clockwise from up: up 0, right pi/2,
// down pi, left 3 pi/2; a zero-length line pi/2.
Double GetLineAngle(Double x1, Double y1, Double x2, Double y2);

// --- plane geometry ----------------------------------------------------------------------------------

// The centroid: the mean of the three edge midpoints.
void GetCenterOfTriangle(Single x1, Single y1, Single x2, Single y2, Single x3, Single y3, Single& cx,
                         Single& cy);
void GetCenterOfTriangle(Double x1, Double y1, Double x2, Double y2, Double x3, Double y3, Double& cx,
                         Double& cy);
// How many of the edges (1-2), (1-3), (2-3) have the point above their infinite line (0 to 3).
LongInt GetTriangleFlops(Single px, Single py, Single x1, Single y1, Single x2, Single y2, Single x3,
                         Single y3);
Single GetPointToPointDistance(Single x1, Single y1, Single x2, Single y2);
// Width and height of the overlap of two rectangles, each given by two opposite corners in any order;
// (0, 0) when they are apart.
TnativefloatPoint GetIntersectedAreaDimensions(Single ax1, Single ay1, Single ax2, Single ay2, Single bx1,
                                               Single by1, Single bx2, Single by2);
Single GetIntersectedArea(Single ax1, Single ay1, Single ax2, Single ay2, Single bx1, Single by1, Single bx2,
                          Single by2);
// The crossing of the infinite line through points 1 and 2 with that through points 3 and 4; false for
// parallel lines, leaving x and y untouched.
bool LinesIntersect(Single x1, Single y1, Single x2, Single y2, Single x3, Single y3, Single x4, Single y4,
                    Single& x, Single& y);
// P within R, edges included; R may be given with Left > Right or Top > Bottom.
bool IsIn(const TPoint& p, const TRect& r);
// A with the band B cut off one of its sides (four fixed rules).
TRect RectMinusRectEdge(const TRect& a, const TRect& b);

// --- helpers on the platform's point and rectangle types ---------------------------------------------

struct Tpointhelper {
  // (X div n, Y div n); n = 0 raises EDivByZero.
  static TPoint Divide(const TPoint& p, NativeInt n);
  // "(3,-4)".
  static UnicodeString ToString(const TPoint& p);
  // Reads "(X,Y" with or without the closing bracket; the numbers are read as 64-bit integers (bad text
  // raises EConvertError) and stored in the 32-bit fields.
  static TPoint FromString(UnicodeStringView s);
};

struct TRectHelper {
  static TPoint Center(const TRect& r);
  // TopLeft "~" BottomRight: "(0,0)~(10,20)".
  static UnicodeString ToString(const TRect& r);
  static TRect FromString(UnicodeStringView s);
};

struct TpointFhelper {
  // Divides X and Y by n in place.
  static void Divide(TPointF& p, Double n);
  static UnicodeString ToString(const TPointF& p);
  static TPointF FromString(UnicodeStringView s);
};

struct TRectFHelper {
  static TPointF Center(const TRectF& r);
  static TPointF LeftCenter(const TRectF& r);
  // When Top is below 1e-8 the rectangle's own Top is first set to 0.
  static TPointF RightCenter(TRectF& r);
  // The X and Y properties: read Left (Top); writing moves that edge only.
  static Double GetX(const TRectF& r) { return static_cast<Double>(r.Left); }
  static void SetX(TRectF& r, Double v) { r.Left = static_cast<Single>(v); }
  static Double GetY(const TRectF& r) { return static_cast<Double>(r.Top); }
  static void SetY(TRectF& r, Double v) { r.Top = static_cast<Single>(v); }
  static UnicodeString ToString(const TRectF& r);
  // Also reads the older form with a dash between the corners, "(1,2)-(3,4)".
  static TRectF FromString(UnicodeStringView s);
};

// --- absolute values ---------------------------------------------------------------------------------

Single Abs(Single v);
Double Abs(Double v);
// The most negative value of the type raises EIntOverflow.
LongInt Abs(LongInt v);
Int64 Abs(Int64 v);
TPointF Abs(const TPointF& p);

}  // namespace zp
