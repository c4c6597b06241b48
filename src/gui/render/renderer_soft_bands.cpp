// The software renderer's frame and its bands: the frame buffer, the shapes of a list sorted into
// bands of rows, and the helper threads of the master pool that draw bands beside the calling thread.
#include "gui/render/renderer_soft.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/system/systemx.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/thread_pool.h"
#include "gui/render/renderer_soft_coords.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zp {

using softcoords::Finite;
using softcoords::FirstCentreFrom;
using softcoords::HoldCoord;
using softcoords::LastCentreTo;
using softcoords::Snap;

// A helper of a software renderer. The renderer offers a list to each of its helpers, draws bands
// itself meanwhile and withdraws the offers when no band is left: bands are claimed one at a time from
// a shared counter, so whichever thread is free takes the next one. A helper that has not woken by then
// is not waited for (the others drew everything) and finds nothing when it does wake; one that has
// started is waited for. So a busy machine, where helpers get their processors late, costs no more
// than drawing alone.
class TZDSoftBandThread : public TManagedThread {
  ZP_CLASS(TZDSoftBandThread, TManagedThread)
 public:
  void InitFromPool() override {
    inherited::InitFromPool();
    Loop = true;
    evHasWork->Signal(false);
  }
  void Offer(TZDRendererSoft* renderer) {
    {
      std::lock_guard<std::mutex> g(FLock);
      FRenderer = renderer;
      FStarted = false;
      FDone = false;
    }
    if (!Started()) Start();
    SetHasWork(true);
  }
  // Returns once the helper no longer touches the renderer.
  void Withdraw() {
    std::unique_lock<std::mutex> g(FLock);
    if (!FStarted) {
      FRenderer = nullptr;
      return;
    }
    FDoneCond.wait(g, [this] { return FDone; });
  }

 protected:
  void DoExecute() override {
    // The signal is taken before the offer is read, so an offer made meanwhile wakes another cycle.
    SetHasWork(false);
    TZDRendererSoft* renderer;
    {
      std::lock_guard<std::mutex> g(FLock);
      renderer = FRenderer;
      FStarted = renderer != nullptr;
    }
    if (!renderer) return;
    renderer->DrawSharedBands();
    std::lock_guard<std::mutex> g(FLock);
    FRenderer = nullptr;
    FDone = true;
    FDoneCond.notify_all();
  }

 private:
  std::mutex FLock;
  std::condition_variable FDoneCond;
  TZDRendererSoft* FRenderer = nullptr;
  bool FStarted = false;
  bool FDone = true;
};

void TZDRendererSoft::Init() {
  inherited::Init();
  Resize(FInitialW, FInitialH);
}

void TZDRendererSoft::BeginDetach() {
  for (TZDSoftBandThread* helper : FHelpers)
    if (TPM()) TPM()->NoNeedThread(helper);
  FHelpers.clear();
  inherited::BeginDetach();
}

LongInt TZDRendererSoft::WantedBandThreads() const {
  if (!ParallelDraw) return 1;
  const LongInt wanted = BandThreads > 0 ? BandThreads : XGetProcessorCount();
  return std::clamp<LongInt>(wanted, 1, kMaxBandThreads);
}

TZDTexture* TZDRendererSoft::CreateTexture(LongInt w, LongInt h) {
  auto* t = New<TZDTextureSoft>();
  t->Renderer = this;
  t->RendererSerial = Serial;
  t->Reallocate(w, h);
  return t;
}

void TZDRendererSoft::Resize(LongInt w, LongInt h) {
  w = std::max(1, w);
  h = std::max(1, h);
  if (w != Width || h != Height) FHoldsFrame = false;
  Width = w;
  Height = h;
  FPixels.resize(size_t(Width) * size_t(Height));
}

void TZDRendererSoft::BeginFrame(TZDColor clearColor) {
  FInFrame = IsReady();
  FPartialFrame = false;
  if (!FInFrame) return;
  FClearColor = clearColor | 0xFF000000u;
  FRow0 = FCol0 = 0;
  FRow1 = Height;
  FCol1 = Width;
  ZDSoftFill(FPixels.data(), FPixels.size(), FClearColor);
}

void TZDRendererSoft::BeginPartialFrame(TZDColor clearColor, const TZDRect& deviceRect) {
  if (!CanDrawPartialFrames()) return BeginFrame(clearColor);
  // Whole pixels the rectangle touches, inside the frame.
  const auto side = [](Single v, LongInt hi) {
    return std::isfinite(v) ? LongInt(std::clamp<Single>(v, 0, Single(hi))) : 0;
  };
  FCol0 = side(std::floor(deviceRect.Left), Width);
  FCol1 = std::max(FCol0, side(std::ceil(deviceRect.Right), Width));
  FRow0 = side(std::floor(deviceRect.Top), Height);
  FRow1 = std::max(FRow0, side(std::ceil(deviceRect.Bottom), Height));
  FInFrame = true;
  FPartialFrame = true;
  FClearColor = clearColor | 0xFF000000u;
  const size_t left = size_t(FCol0), right = size_t(Width - FCol1), w = size_t(Width);
  FBeside.resize((left + right) * size_t(FRow1 - FRow0));
  TZDColor* keep = FBeside.data();
  for (LongInt y = FRow0; y < FRow1; ++y) {
    TZDColor* row = FPixels.data() + size_t(y) * w;
    keep = std::copy_n(row, left, keep);
    keep = std::copy_n(row + FCol1, right, keep);
    ZDSoftFill(row + FCol0, size_t(FCol1 - FCol0), FClearColor);
  }
}

void TZDRendererSoft::EndFrame() {
  if (FInFrame && FPartialFrame) {
    const size_t left = size_t(FCol0), right = size_t(Width - FCol1), w = size_t(Width);
    const TZDColor* keep = FBeside.data();
    for (LongInt y = FRow0; y < FRow1; ++y) {
      TZDColor* row = FPixels.data() + size_t(y) * w;
      std::copy_n(keep, left, row);
      std::copy_n(keep + left, right, row + FCol1);
      keep += left + right;
    }
  } else if (FInFrame) {
    FHoldsFrame = true;
  }
  FPartialFrame = false;
  FInFrame = false;
}

namespace {

// Whether the six vertices from q (n of the batch from q on) are an axis-aligned rectangle drawn as two
// triangles, in the order the draw list writes them.
inline bool IsRectAt(const TZDVertex* q, LongInt n) {
  return n >= 6 && q[0].X == q[2].X && q[0].X == q[5].X && q[1].X == q[3].X && q[1].X == q[4].X &&
         q[1].X > q[0].X && q[0].Y == q[1].Y && q[0].Y == q[3].Y && q[2].Y == q[4].Y && q[2].Y == q[5].Y &&
         q[2].Y > q[0].Y;
}

// The vertices of a batch that make whole triangles (a mesh batch's: of its mesh).
inline LongInt DrawnVertices(const TZDBatch& batch) {
  if (batch.Mesh) return TZDRendererSoft::MeshVertices(batch);
  return batch.Count < 3 ? 0 : batch.Count / 3 * 3;
}

}  // namespace

void TZDRendererSoft::SplitList(LongInt count) {
  if (LongInt(FParts.size()) < count) FParts.resize(size_t(count));
  FPartCount = count;
  Int64 total = 0;
  for (LongInt bi = 0; bi < FList->BatchCount; ++bi) total += DrawnVertices(FList->Batches[size_t(bi)]);
  // A batch's shapes are read from its first vertex on: a rectangle is six vertices, anything else a
  // triangle of three. A part starts at the first shape at or after its share of the vertices. Vertex
  // k (a multiple of 3) starts a shape unless it is the second half of a rectangle starting at k - 3, so
  // the first k whose k - 3 does not start a rectangle's pattern starts one.
  LongInt bi = 0;
  Int64 before = 0;  // vertices of the batches before bi
  FParts[0].FromBatch = 0;
  FParts[0].FromVertex = 0;
  for (LongInt p = 1; p < count; ++p) {
    const Int64 target = total * p / count;
    while (bi < FList->BatchCount && before + DrawnVertices(FList->Batches[size_t(bi)]) <= target)
      before += DrawnVertices(FList->Batches[size_t(bi++)]);
    LongInt from = 0;
    if (bi < FList->BatchCount) {
      const TZDBatch& batch = FList->Batches[size_t(bi)];
      const LongInt n = DrawnVertices(batch);
      const TZDVertex* v = FList->Vertices.data() + batch.First;
      from = target > before ? LongInt((target - before + 2) / 3 * 3) : 0;
      // A part never starts before the one before it.
      if (FParts[size_t(p - 1)].FromBatch == bi) from = std::max(from, FParts[size_t(p - 1)].FromVertex);
      // A mesh batch's triangles are read as the canvas would have written them: transformed, and
      // (wholly inside its clip) as they are.
      auto rectBefore = [&](LongInt k) {
        if (!batch.Mesh) return IsRectAt(v + k - 3, n - k + 3);
        TZDVertex six[6];
        return k + 3 <= n && TransformMesh(batch, k - 3, 6, six) && IsRectAt(six, 6);
      };
      while (from < n && from >= 3 && rectBefore(from)) from += 3;
      if (from >= n) {
        before += n;
        ++bi;
        from = 0;
      }
    }
    FParts[size_t(p)].FromBatch = bi;
    FParts[size_t(p)].FromVertex = from;
  }
  for (LongInt p = 0; p < count; ++p) {
    TSoftPart& part = FParts[size_t(p)];
    part.ToBatch = p + 1 < count ? FParts[size_t(p + 1)].FromBatch : FList->BatchCount;
    part.ToVertex = p + 1 < count ? FParts[size_t(p + 1)].FromVertex : 0;
  }
}

void TZDRendererSoft::DrawList(TZDDrawList* list) {
  if (!FInFrame || !list) return;
  // The shapes are first sorted into bands of rows, in drawing order within each band; the bands are
  // then drawn one after another, so the rows being blended stay in the processor's cache instead of
  // every shape reaching into a different part of the frame. Each pixel still receives the same
  // blends in the same order.
  FBandRows = std::max<LongInt>(1, BandRows);
  FBandCount = (Height + FBandRows - 1) / FBandRows;
  FList = list;
  Int64 triangles = 0;
  for (LongInt bi = 0; bi < list->BatchCount; ++bi) {
    const LongInt n = DrawnVertices(list->Batches[size_t(bi)]);
    if (n == 0) continue;
    triangles += n / 3;
    StatsCountBatch(n, true);
  }
  // A large list is shared with the helpers: each thread sorts parts of the list into bands, and once
  // every part is sorted, draws bands. The bands are disjoint rows, so no two threads write the same
  // pixel, and each band blends its shapes in drawing order.
  const LongInt helpers = std::min(WantedBandThreads(), FBandCount) - 1;
  const bool parallel = helpers > 0 && triangles >= kParallelMinShapes && !ApplicationShutdown && TPM();
  if (!parallel) {
    SplitList(1);
    SortPart(FParts[0]);
    DrawBands(0, 1);
    CountMeshCulled();
    FList = nullptr;
    return;
  }
  while (LongInt(FHelpers.size()) < helpers) {
    auto* helper = TPM()->NeedThread<TZDSoftBandThread>(nullptr);
    helper->SetName(u"Software renderer bands");
    helper->SetRunHot(true);  // ready for the next frame at once, not after a rest
    FHelpers.push_back(helper);
  }
  SplitList((helpers + 1) * kPartsPerThread);
  FNextPart = 0;
  FPartsSorted = 0;
  FNextBand = 0;
  for (LongInt i = 0; i < helpers; ++i) FHelpers[size_t(i)]->Offer(this);
  DrawSharedBands();
  for (LongInt i = 0; i < helpers; ++i) FHelpers[size_t(i)]->Withdraw();
  CountMeshCulled();
  FList = nullptr;
}

void TZDRendererSoft::SortPart(TSoftPart& part) {
  if (LongInt(part.Bands.size()) < FBandCount) part.Bands.resize(size_t(FBandCount));
  for (LongInt b = 0; b < FBandCount; ++b) part.Bands[size_t(b)].clear();
  part.Items.clear();
  part.ColumnShapes.clear();
  part.Columns.clear();
  std::vector<TSoftItem>& items = part.Items;
  std::vector<std::vector<LongWord>>& bands = part.Bands;
  // Shapes that sample one point of a texture (flat shapes sample the atlas's white texel) mostly
  // sample the same one as the shape before: its colour is kept instead of being sampled again.
  const TZDTextureSoft* lastTex = nullptr;
  Single lastU = 0, lastV = 0;
  TZDColor lastTexel = ZDSoftSample(nullptr, 0, 0);
  // The item of column shapes being gathered and the rows they reach; listed in its bands once the
  // next item comes (or the part ends), so the bands keep the list's order.
  LongInt group = -1, groupRow0 = 0, groupRow1 = -1;
  auto listGroup = [&] {
    if (group < 0) return;
    for (LongInt b = groupRow0 / FBandRows; b <= groupRow1 / FBandRows; ++b)
      bands[size_t(b)].push_back(LongWord(group));
    group = -1;
  };
  const TZDDrawList* list = FList;
  const LongInt lastBatch = std::min(part.ToBatch, list->BatchCount - 1);
  // The part's share of each mesh batch is made into triangles first (a run of them per batch); the
  // runs are read as batches of the list.
  ExpandMeshes(part);
  size_t meshRun = 0;
  for (LongInt bi = part.FromBatch; bi <= lastBatch; ++bi) {
    const TZDBatch& batch = list->Batches[size_t(bi)];
    const std::array<LongInt, 2> run = batch.Mesh ? part.Meshes.Runs[meshRun++] : std::array<LongInt, 2>{};
    const LongInt n = batch.Mesh ? run[1] : DrawnVertices(batch);
    if (n == 0) continue;
    auto* tex = dynamic_cast<TZDTextureSoft*>(batch.Texture);
    const TZDVertex* v = batch.Mesh ? part.Meshes.Verts.data() + run[0] : list->Vertices.data() + batch.First;
    LongInt i = bi == part.FromBatch && !batch.Mesh ? part.FromVertex : 0;
    // The part ends at a shape, so a rectangle before its end never reaches past it.
    const LongInt end = bi == part.ToBatch && !batch.Mesh ? part.ToVertex : n;
    while (i < end) {
      const TZDVertex* q = v + i;
      const bool rect = IsRectAt(q, n - i);
      const LongInt used = rect ? 6 : 3;
      i += used;
      // What lies outside the frame or is not finite is dropped here, as drawing would drop it.
      TSoftItem item{q, tex, 0, batch.Blend, rect, false, {}};
      LongInt row0, row1;
      // A triangle's area (twice it, in snapped steps squared) and the columns its extent reaches.
      Int64 area = 0, col0 = 0, col1 = -1;
      if (rect) {
        // Rows the rectangle may touch, one more on each side than it can reach.
        Single top = q[0].Y, bottom = q[0].Y;
        bool finite = true;
        for (LongInt k = 0; k < 6; ++k) {
          finite = finite && Finite(q[k]);
          top = std::min(top, q[k].Y);
          bottom = std::max(bottom, q[k].Y);
        }
        if (!finite) continue;
        row0 = LongInt(std::max(0.0f, std::floor(HoldCoord(top)) - 1.0f));
        row1 = LongInt(std::min(Single(Height - 1), std::ceil(HoldCoord(bottom)) + 1.0f));
      } else {
        // A triangle reaches only the rows and columns whose pixel centres lie within its snapped
        // extent: one without any (a waveform column between two centres) or without area draws
        // nothing, and the others are listed only in the bands of their rows. Its corners are snapped
        // once here for every band it is drawn in.
        if (!Finite(q[0]) || !Finite(q[1]) || !Finite(q[2])) continue;
        const Int64 ax = Snap(q[0].X), ay = Snap(q[0].Y), bx = Snap(q[1].X), by = Snap(q[1].Y),
                    cx = Snap(q[2].X), cy = Snap(q[2].Y);
        area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        if (area == 0) continue;
        col0 = std::max<Int64>(0, FirstCentreFrom(std::min({ax, bx, cx})));
        col1 = std::min<Int64>(Width - 1, LastCentreTo(std::max({ax, bx, cx})));
        if (col0 > col1) continue;
        row0 = LongInt(std::max<Int64>(0, FirstCentreFrom(std::min({ay, by, cy}))));
        row1 = LongInt(std::min<Int64>(Height - 1, LastCentreTo(std::max({ay, by, cy}))));
        item.Snapped = {LongInt(ax), LongInt(ay), LongInt(bx), LongInt(by), LongInt(cx), LongInt(cy)};
      }
      if (row1 < row0) continue;
      if (q[0].U == q[1].U && q[0].U == q[2].U && q[0].V == q[1].V && q[0].V == q[2].V) {
        if (tex != lastTex || !(q[0].U == lastU) || !(q[0].V == lastV)) {
          lastTex = tex;
          lastU = q[0].U;
          lastV = q[0].V;
          lastTexel = ZDSoftSample(tex, lastU, lastV);
        }
        item.Texel = lastTexel;
      }
      if (!rect) {
        // A tall, narrow shaded triangle is drawn down its columns and listed only in the bands its
        // columns' rows reach. Such triangles next to each other in the list (the halves of a
        // waveform column, the columns after it) are one item in the same blend: a band draws their
        // parts one after another, as it would draw them one by one.
        const TColumnsMade made = PrepareColumns(part, item, area, col0, col1, row0, row1);
        if (made == TColumnsMade::None) continue;
        if (made == TColumnsMade::Shape) {
          const LongInt shape = LongInt(part.ColumnShapes.size()) - 1;
          if (group >= 0 && items[size_t(group)].Blend == item.Blend &&
              items[size_t(group)].Snapped[1] < kColumnGroupShapes) {
            ++items[size_t(group)].Snapped[1];
            groupRow0 = std::min(groupRow0, row0);
            groupRow1 = std::max(groupRow1, row1);
            continue;
          }
          listGroup();
          item.Columns = true;
          item.Snapped[0] = shape;
          item.Snapped[1] = 1;
          group = LongInt(items.size());
          groupRow0 = row0;
          groupRow1 = row1;
          items.push_back(item);
          continue;
        }
      }
      listGroup();
      const auto index = LongWord(items.size());
      items.push_back(item);
      for (LongInt b = row0 / FBandRows; b <= row1 / FBandRows; ++b) bands[size_t(b)].push_back(index);
    }
  }
  listGroup();
}

void TZDRendererSoft::DrawSharedBands() {
  for (LongInt p = FNextPart++; p < FPartCount; p = FNextPart++) {
    SortPart(FParts[size_t(p)]);
    FPartsSorted.fetch_add(1, std::memory_order_release);
  }
  // A band is drawn from every part: the parts still being sorted (each by a thread that has taken it)
  // are waited for. That is one part's sorting at most.
  for (int spins = 0; FPartsSorted.load(std::memory_order_acquire) < FPartCount; ++spins) {
    if (spins < 64) {
#ifdef __SSE2__
      _mm_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
  for (LongInt b = FNextBand++; b < FBandCount; b = FNextBand++) DrawBands(b, FBandCount);  // band b alone
}

void TZDRendererSoft::DrawBands(LongInt first, LongInt step) {
  for (LongInt b = first; b < FBandCount; b += step) {
    const LongInt y0 = std::max(b * FBandRows, FRow0),
                  y1 = std::min({Height, b * FBandRows + FBandRows, FRow1});
    if (y0 >= y1) continue;
    for (LongInt p = 0; p < FPartCount; ++p) {
      const TSoftPart& part = FParts[size_t(p)];
      for (LongWord index : part.Bands[size_t(b)]) {
        const TSoftItem& it = part.Items[index];
        const TZDVertex* q = it.First;
        if (it.Columns)
          DrawColumns(part, LongWord(it.Snapped[0]), LongWord(it.Snapped[1]), it.Blend == zbAdditive, y0, y1);
        else if (it.Rect)
          DrawRect(q[0], q[1], q[2], q[4], it.Texture, it.Texel, it.Blend, y0, y1);
        else
          DrawTriangle(q[0], q[1], q[2], it.Snapped.data(), it.Texture, it.Texel, it.Blend, y0, y1);
      }
    }
  }
}

}  // namespace zp
