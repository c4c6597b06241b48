// The software renderer: draws draw lists into a frame buffer in main memory with an integer
// edge-function rasteriser (1/256-pixel precision, top-left fill rule), a fast path for axis-aligned
// rectangles, bilinear texture sampling and 8-bit blending. Also the reference the pixel tests use.
#pragma once

#include <array>
#include <atomic>
#include <vector>

#include "gui/core/renderer.h"

namespace zp {

class TZDTextureSoft : public TZDTexture {
  ZP_CLASS(TZDTextureSoft, TZDTexture)
 public:
  // Ignored when data is nil, the size is not positive or the rectangle reaches outside the texture.
  void UploadRect(LongInt x, LongInt y, LongInt w, LongInt h, const void* data, LongInt strideBytes) override;
  // Each side at least 1; all pixels become transparent black.
  void Reallocate(LongInt w, LongInt h) override;
  bool IsValid() override { return !Pixels.empty(); }
  bool ExchangePixels(std::vector<TZDColor>& pixels) override;
  // The pixels to write: the texture no longer counts as opaque.
  TZDColor* PixelPtr() {
    Opaque = false;
    return Pixels.empty() ? nullptr : Pixels.data();
  }

  std::vector<TZDColor> Pixels;
  // Every texel is known to have alpha 255 (uploads find it out; anything else clears it): a picture
  // drawn with an opaque tint then covers what lies below, and its texels are written as sampled.
  bool Opaque = false;
};

class TZDSoftBandThread;

class TZDRendererSoft : public TZDRenderer {
  ZP_CLASS(TZDRendererSoft, TZDRenderer)
 public:
  TZDRendererSoft() = default;
  // Made with zp::New<TZDRendererSoft>(w, h): the size is applied in Init.
  TZDRendererSoft(LongInt w, LongInt h) : FInitialW(w), FInitialH(h) {}
  void Init() override;
  // Gives the band helper thread back to the master pool.
  void BeginDetach() override;

  UnicodeString GetProviderName() override { return u"Software"; }
  TZDTexture* CreateTexture(LongInt w, LongInt h) override;
  void Resize(LongInt w, LongInt h) override;
  void BeginFrame(TZDColor clearColor) override;
  void DrawList(TZDDrawList* list) override;
  void EndFrame() override;
  // The frame buffer keeps its pixels between frames: a partial frame clears and draws the rows and
  // columns of its rectangle alone (the pixels beside it in those rows are put back after drawing).
  bool CanDrawPartialFrames() override { return IsReady() && FHoldsFrame; }
  void BeginPartialFrame(TZDColor clearColor, const TZDRect& deviceRect) override;
  bool IsReady() override { return !FPixels.empty(); }
  // Mesh batches are drawn from their meshes: the canvas records them instead of their triangles.
  bool SupportsMeshes() override { return true; }

  TZDColor* PixelPtr() { return FPixels.empty() ? nullptr : FPixels.data(); }
  LongInt StrideBytes() const { return Width * 4; }
  TZDColor PixelAt(LongInt x, LongInt y) const { return FPixels[size_t(y) * size_t(Width) + size_t(x)]; }
  // The last clear colour, always opaque; the presenter clears with it.
  TZDColor ClearColor() const { return FClearColor; }
  bool InFrame() const { return FInFrame; }

  // Whether a large draw list is shared with helper threads of the master pool (band by band); only
  // while the master pool runs. The pixels are the same either way.
  bool ParallelDraw = true;
  // Threads that draw a large list, the calling one included: 0 takes one per processor, at most
  // kMaxBandThreads; 1 draws alone. Helpers are taken from the master pool as a list first needs them.
  LongInt BandThreads = 0;
  static constexpr LongInt kMaxBandThreads = 4;
  // Rows per band (at least 1): every shape is drawn band by band, clipped to the band's rows. 32 rows
  // of a 1920-pixel frame are 240 KiB, so a band being blended stays in the processor's cache.
  LongInt BandRows = 32;
  // Triangles (a rectangle is two) a list must hold before helpers are asked to sort and draw it.
  static constexpr LongInt kParallelMinShapes = 256;

  // Whether a helper thread has been taken from the master pool, and how many.
  bool HasHelper() const { return !FHelpers.empty(); }
  LongInt HelperCount() const { return LongInt(FHelpers.size()); }
  // Sorts the parts of the list being drawn not yet taken into their bands, waits until every part is
  // sorted, then draws the bands not yet taken, one at a time (the helpers' part too).
  void DrawSharedBands();

 private:
  // Both draw only the rows rowFrom to rowTo - 1 (inside the frame) of the shape.
  // sharedTexel: the texture's colour at the corners' (u, v) where all of them share it (the first three
  // corners of a rectangle), ZDSoftSample's; any value where they do not. snapped: the triangle's
  // finite corners a, b, c snapped to 1/256 pixel (x and y of each).
  void DrawTriangle(const TZDVertex& a, const TZDVertex& b, const TZDVertex& c, const LongInt* snapped,
                    TZDTextureSoft* tex, TZDColor sharedTexel, TZDBlend blend, LongInt rowFrom,
                    LongInt rowTo);
  void DrawRect(const TZDVertex& p, const TZDVertex& q, const TZDVertex& r, const TZDVertex& s,
                TZDTextureSoft* tex, TZDColor sharedTexel, TZDBlend blend, LongInt rowFrom, LongInt rowTo);
  // A tall triangle a few pixels wide (half of a waveform column) is drawn down its pixel columns
  // rather than along its rows. Each column's rows come from its three edges once, when the list is
  // sorted into bands; a band then draws only its part of each column.
  struct TSoftItem;
  struct TSoftPart;
  enum class TColumnsMade { NotColumns, Shape, None };
  // Makes the column shape of a triangle of the list when it is one (the last of part's ColumnShapes):
  // NotColumns when it is not one, None when its columns cover no pixel centre. area: the snapped
  // corners' orientation (not 0); col0 to col1 and row0 to row1: the columns and rows whose centres
  // lie within its extent, inside the frame. row0 and row1 become the first and the last row its
  // columns cover.
  TColumnsMade PrepareColumns(TSoftPart& part, TSoftItem& item, Int64 area, Int64 col0, Int64 col1,
                              LongInt& row0, LongInt& row1);
  // Draws rows rowFrom to rowTo - 1 of part's column shapes first to first + count - 1, in that order.
  void DrawColumns(const TSoftPart& part, LongWord first, LongWord count, bool additive, LongInt rowFrom,
                   LongInt rowTo);
  // Column shapes next to each other in a list that are drawn as one item, at most.
  static constexpr LongInt kColumnGroupShapes = 16;
  // Draws bands first, first + step, … of the list being drawn.
  void DrawBands(LongInt first, LongInt step);
  // The rectangle path for a flat-colour rectangle whose texels fall one to one on its pixels;
  // false (nothing drawn) when they do not.
  bool DrawRectTexelAligned(const TZDVertex& p, const TZDVertex& q, const TZDVertex& r, const TZDVertex& s,
                            TZDTextureSoft* tex, TZDBlend blend, LongInt c0, LongInt c1, LongInt r0,
                            LongInt r1);
  // The texel-aligned path's white, weightless case in the other blends: each pixel takes its one texel
  // (rows copied where the texels are opaque).
  void CopyTexelsAligned(TZDTextureSoft* tex, LongInt dx, LongInt dy, LongInt c0, LongInt c1, LongInt r0,
                         LongInt r1, TZDBlend blend);
  // The texel-aligned path's additive, white, weightless case: each pixel adds its one texel.
  void AddTexelsAligned(TZDTextureSoft* tex, LongInt dx, LongInt dy, LongInt c0, LongInt c1, LongInt r0,
                        LongInt r1);

  // One shape of the list being drawn: its first vertex (a rectangle's six or a triangle's three).
  struct TSoftItem {
    const TZDVertex* First;
    TZDTextureSoft* Texture;
    // The texture's colour where the shape's corners share one (u, v), sampled once for all its bands.
    TZDColor Texel;
    TZDBlend Blend;
    bool Rect;
    // Column shapes: Snapped[1] of them from Snapped[0] in its part's ColumnShapes.
    bool Columns;
    // A triangle's corners snapped to 1/256 pixel (x and y of each), within 2^30.
    std::array<LongInt, 6> Snapped;
  };
  // One pixel column of a column shape: its first and last row and the three edge values (without
  // the fill-rule bias) at the centre of its first pixel.
  struct TSoftColumn {
    LongInt X, Y0, Y1;
    Int64 W[3];
  };
  // A triangle drawn down its columns: the rows its columns reach, its edges' steps per row, the
  // reciprocal of its area, its corners' colours in edge order, and its columns (Count of them from
  // First in its part's Columns).
  struct TSoftColumnShape {
    LongInt Y0, Y1;
    Int64 Sy[3];
    Single InvA;
    TZDColor Colors[3];
    LongWord VaryingMask;
    TZDColor Fixed;
    LongWord First, Count;
  };

 public:
  // Mesh batches (a retained mesh drawn through a scale and an offset, tinted and clipped) are made
  // into triangles by the thread that sorts a part, not by the canvas: each part's share of a mesh's
  // triangles is transformed, tinted and clipped into the part's own vertices, exactly as the canvas
  // would have made them into the list, and sorted from there like a batch of the list.
  //
  // The vertices of a mesh batch that make whole triangles, within the mesh as it is now.
  static LongInt MeshVertices(const TZDBatch& batch);

 private:
  struct TSoftMeshes {
    // The triangles of the part's mesh batches, one run after another (the array only grows, so it
    // is written in place frame after frame), and each run's first vertex and vertex count, in the
    // order of the batches.
    std::vector<TZDVertex> Verts;
    std::vector<std::array<LongInt, 2>> Runs;
    // Triangles dropped as the canvas counts them (not finite, or clipped away).
    LongInt Culled = 0;
  };
  // Places count of a mesh batch's drawn vertices (whole triangles) from vertex first (within its
  // drawn ones) into out where the canvas would, untinted; whether they all lie inside the batch's
  // clip (then the canvas would have added them as they are).
  static bool TransformMesh(const TZDBatch& batch, LongInt first, LongInt count, TZDVertex* out);
  // Makes the part's share of every mesh batch it reaches into part's Meshes.
  void ExpandMeshes(TSoftPart& part);
  // Adds the mesh triangles the parts dropped to the frame's statistics.
  void CountMeshCulled();
  // A run of the list's shapes, sorted into bands by one thread: its shapes and, per band, the ones
  // reaching into it, in list order (kept between frames). A band draws the parts one after another, so
  // it blends its shapes in list order whichever thread sorted them.
  struct TSoftPart {
    // The first shape (batch and vertex within it) and the shape after the last.
    LongInt FromBatch = 0, FromVertex = 0, ToBatch = 0, ToVertex = 0;
    std::vector<TSoftItem> Items;
    std::vector<std::vector<LongWord>> Bands;
    std::vector<TSoftColumnShape> ColumnShapes;
    std::vector<TSoftColumn> Columns;
    TSoftMeshes Meshes;
  };
  // Parts of a list sorted by each thread that draws it. The parts are claimed one at a time and the
  // bands wait for the last one, so small parts keep a thread from waiting long for another's: a part's
  // shapes may cost several times another's (waveform columns against text), and a helper may start late.
  static constexpr LongInt kPartsPerThread = 8;
  // The threads a large list is drawn with now (the calling one included).
  LongInt WantedBandThreads() const;
  // Splits the list being drawn into count parts of about as many vertices each, every part starting
  // at a shape.
  void SplitList(LongInt count);
  // Sorts the shapes of a part into its bands.
  void SortPart(TSoftPart& part);

  std::vector<TZDColor> FPixels;
  TZDDrawList* FList = nullptr;
  std::vector<TSoftPart> FParts;
  LongInt FPartCount = 0;
  std::atomic<LongInt> FNextPart{0};
  std::atomic<LongInt> FPartsSorted{0};
  LongInt FBandCount = 0;
  LongInt FBandRows = 32;
  std::atomic<LongInt> FNextBand{0};
  // Made as large lists first need them, given back when the renderer goes.
  std::vector<TZDSoftBandThread*> FHelpers;
  bool FInFrame = false;
  // A whole frame was drawn at the present size (the pixels are a frame a partial one can build on).
  bool FHoldsFrame = false;
  // The rows and columns the frame draws (the whole frame but in a partial one), and the pixels of
  // those rows outside the columns, kept while a partial frame draws.
  LongInt FRow0 = 0, FRow1 = 0, FCol0 = 0, FCol1 = 0;
  bool FPartialFrame = false;
  std::vector<TZDColor> FBeside;
  TZDColor FClearColor = 0xFF000000u;
  LongInt FInitialW = 1;
  LongInt FInitialH = 1;
};

// The per-pixel arithmetic of the software renderer, shared with its tests.
TZDColor ZDSoftSample(TZDTextureSoft* tex, Single u, Single v);
TZDColor ZDSoftMulColor(TZDColor a, TZDColor b);
TZDColor ZDSoftLerpColor(TZDColor a, TZDColor b, Single t);
TZDColor ZDSoftBlend(TZDColor dst, TZDColor src, TZDBlend blend);
// Sets n pixels from p on to c (opaque fills and the frame's clear).
void ZDSoftFill(TZDColor* p, size_t n, TZDColor c);

}  // namespace zp
