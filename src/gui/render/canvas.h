// The canvas: the immediate drawing API of the toolkit. Controls paint in their own logical
// coordinates; the canvas adds the current origin, clips on the CPU against the current clip rectangle
// and appends coloured, textured triangles to the draw list being recorded. Untextured shapes sample
// the glyph atlas's white block so that shapes and text share batches.
#pragma once

#include <vector>

#include "gui/core/draw_list.h"
#include "gui/core/renderer.h"
#include "gui/render/fonts.h"
#include "gui/render/glyph_atlas.h"

namespace zp {

// How the rectangle form of DrawText lays text out.
enum TZDTextFlag : Byte { ztfWordWrap, ztfEllipsis, ztfSingleLine, ztfNoClip, ztfPrefix, ztfHidePrefix };
using TZDTextFlags = TZDSet<TZDTextFlag>;
enum TZDHAlign : Byte { zhaLeft, zhaCenter, zhaRight };
enum TZDVAlign : Byte { zvaTop, zvaCenter, zvaBottom };

// Corner segments of a rounded rectangle of the given radius.
LongInt RoundSegments(Single radius);
// The outline of a rounded rectangle, clockwise on screen from the left end of the top-left arc;
// points must hold 80 entries. segments < 1 picks them from the radius.
void BuildRoundRectOutline(const TZDRect& r, Single radius, TZDPoint* points, LongInt& count,
                           LongInt segments);

// Whether new recordings start anti-aliased.
extern bool ZDAntialias;

class TZDCanvas : public TBetterObject {
  ZP_CLASS(TZDCanvas, TBetterObject)
 public:
  void Init() override;

  void Begin(TZDDrawList* list, TZDGlyphAtlas* atlas, TZDRenderer* renderer, const TZDRect& bounds);
  void PushOrigin(Single dx, Single dy);
  void PopOrigin();
  TZDRect PushClip(const TZDRect& r);
  TZDRect PushClipAbsolute(const TZDRect& r);
  void PopClip();
  TZDRect LocalClipRect() const { return ClipRect.Offset(-OriginX, -OriginY); }
  static TZDVertex MakeVertex(Single x, Single y, Single u, Single v, TZDColor color) {
    return {x, y, 0, color, u, v};
  }

  void FillRect(const TZDRect& r, TZDColor color) { FillRect(r.Left, r.Top, r.Right, r.Bottom, color); }
  void FillRect(Single left, Single top, Single right, Single bottom, TZDColor color);
  void FillRectGradient(const TZDRect& r, TZDColor cTopLeft, TZDColor cTopRight, TZDColor cBottomLeft,
                        TZDColor cBottomRight);
  void FillRectVGradient(const TZDRect& r, TZDColor cTop, TZDColor cBottom) {
    FillRectGradient(r, cTop, cTop, cBottom, cBottom);
  }
  void FrameRect(const TZDRect& r, TZDColor color, Single width);
  void DrawTexture(TZDTexture* tex, const TZDRect& dest, TZDColor color) {
    DrawTexture(tex, dest, ZDRect(0, 0, 1, 1), color);
  }
  // src is in normalised texture coordinates. A texture made by another renderer than the canvas's
  // is skipped: it cannot be drawn by this one.
  void DrawTexture(TZDTexture* tex, const TZDRect& dest, const TZDRect& src, TZDColor color);
  void DrawMesh(TZDMesh* mesh, LongInt first, LongInt count, Single scaleX, Single scaleY, Single x, Single y,
                TZDColor tint);

  // Emitters take absolute coordinates (origin already added), except EmitFan's local points.
  void EmitClippedQuad(TZDTexture* texture, TZDColor c0, TZDColor c1, TZDColor c2, TZDColor c3, Single x0,
                       Single y0, Single x1, Single y1, Single uLeft, Single vTop, Single uRight,
                       Single vBottom);
  void EmitClippedTriangle(TZDTexture* texture, const TZDVertex& va, const TZDVertex& vb,
                           const TZDVertex& vc);
  void EmitFan(TZDTexture* texture, const TZDPoint* points, LongInt count, TZDColor color);

  // Text (canvas_text.cpp). Widths are logical units measured with the font's TextWidth.
  void DrawText(TZDFont* font, UnicodeStringView s, Single x, Single y, TZDColor color);
  void DrawText(TZDFont* font, UnicodeStringView s, const TZDRect& rect, TZDColor color, TZDHAlign hAlign,
                TZDVAlign vAlign, TZDTextFlags flags);
  void DrawTextRotated(TZDFont* font, UnicodeStringView s, Single x, Single y, TZDColor color,
                       bool clockwise);
  TZDPoint MeasureText(TZDFont* font, UnicodeStringView s, Single maxWidth, TZDTextFlags flags);
  UnicodeString FitEllipsis(TZDFont* font, UnicodeStringView s, Single maxWidth);
  // The lines of s broken at line breaks and, when maxWidth >= 0, at spaces to fit maxWidth.
  static std::vector<UnicodeString> WrapText(TZDFont* font, UnicodeStringView s, Single maxWidth);

  // Shapes (canvas_shapes.cpp): local coordinates; anti-aliased edges are one device pixel wide.
  void FillRoundRect(const TZDRect& r, Single radius, TZDColor color);
  void FrameRoundRect(const TZDRect& r, Single radius, TZDColor color, Single width);
  void FillCircle(Single cx, Single cy, Single radius, TZDColor color);
  void FillEllipse(const TZDRect& r, TZDColor color);
  void FillTriangle(Single x0, Single y0, Single x1, Single y1, Single x2, Single y2, TZDColor color);
  void FillTriangleGradient(Single x0, Single y0, TZDColor c0, Single x1, Single y1, TZDColor c1, Single x2,
                            Single y2, TZDColor c2);
  void FillPolygon(const TZDPoint* points, LongInt count, TZDColor color);
  void FillGlow(Single cx, Single cy, Single rx, Single ry, TZDColor color);
  void Arc(Single cx, Single cy, Single radius, Single startAngle, Single endAngle, TZDColor color,
           Single width);
  void Line(Single x0, Single y0, Single x1, Single y1, TZDColor color, Single width);
  // Both take local points.
  void EmitConvexAA(TZDTexture* texture, const TZDPoint* points, LongInt count, TZDColor color);
  void EmitPolylineAA(TZDTexture* texture, const TZDPoint* points, LongInt count, bool closed, TZDColor color,
                      Single width);

  TZDTexture* AtlasTexture() const { return Atlas ? Atlas->GetTexture() : nullptr; }
  Single WhiteU() const { return Atlas ? Atlas->WhiteU() : 0.0f; }
  Single WhiteV() const { return Atlas ? Atlas->WhiteV() : 0.0f; }
  LongInt ClipDepth() const { return FClipDepth; }
  LongInt OriginDepth() const { return FOriginDepth; }

  TZDDrawList* List = nullptr;
  TZDGlyphAtlas* Atlas = nullptr;
  TZDRenderer* Renderer = nullptr;
  TZDRect ClipRect;
  Single OriginX = 0, OriginY = 0;
  TZDBlend Blend = zbAlpha;
  bool Antialias = true;
  Single Scale = 1.0f;
  Single InvScale = 1.0f;

 private:
  void CountCulled();
  Single Snap(Single v) const { return Single(ZDRound(v * Scale)) * InvScale; }
  void FillShape(const TZDPoint* points, LongInt count, TZDColor color);

  std::vector<TZDRect> FClipStack;
  LongInt FClipDepth = 0;
  std::vector<TZDPoint> FOriginStack;
  LongInt FOriginDepth = 0;
};

// Sets the canvas's blend mode for a scope and restores the previous one when the scope ends, also by an
// exception.
class TZDBlendScope {
 public:
  TZDBlendScope(TZDCanvas* canvas, TZDBlend blend) : FCanvas(canvas), FOld(canvas->Blend) {
    canvas->Blend = blend;
  }
  ~TZDBlendScope() { FCanvas->Blend = FOld; }
  TZDBlendScope(const TZDBlendScope&) = delete;
  TZDBlendScope& operator=(const TZDBlendScope&) = delete;

 private:
  TZDCanvas* FCanvas;
  TZDBlend FOld;
};

// Pushes a clip rectangle (in the current origin's coordinates) for a scope and pops it when the scope
// ends, also by an exception.
class TZDClipScope {
 public:
  TZDClipScope(TZDCanvas* canvas, const TZDRect& r) : FCanvas(canvas) { canvas->PushClip(r); }
  ~TZDClipScope() { FCanvas->PopClip(); }
  TZDClipScope(const TZDClipScope&) = delete;
  TZDClipScope& operator=(const TZDClipScope&) = delete;

 private:
  TZDCanvas* FCanvas;
};

}  // namespace zp
