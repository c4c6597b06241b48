#include "gui/controls/surface.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "gui/controls/buttons.h"
#include "gui/controls/list_view.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/tree_view.h"

#include "support/gui_test_surface.h"

namespace zp {
namespace {

// Records the paint calls, overlay closes and animation steps it receives into a shared log.
class TPaintProbe : public TZDControl {
  ZP_CLASS(TPaintProbe, TZDControl)
 public:
  void PaintUnbounded(TZDCanvas*) override { Note("unbounded"); }
  void Paint(TZDCanvas* canvas) override {
    Note("paint");
    inherited::Paint(canvas);
  }
  void OverlayClosed() override { Note("closed"); }
  void Animate(Double ms) override {
    Note("animate" + std::to_string(LongInt(ms)));
    if (OnAnimate) OnAnimate();
  }
  bool AnimationRenders() override { return Renders; }
  void Note(const std::string& what) {
    if (Log) *Log += StringToUTF8(GetName()) + "." + what + " ";
  }
  std::string* Log = nullptr;
  std::function<void()> OnAnimate;
  bool Renders = false;
};

TPaintProbe* Probe(TZDControl* parent, const UnicodeString& name, std::string* log, TZDRect r) {
  auto* c = NewControl<TPaintProbe>(parent);
  c->SetName(name);
  c->Log = log;
  c->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  return c;
}

TEST(Surface, FramesNeedARendererAndASize) {
  std::string log;
  TGuiSurfaceFixture f(0, 0, false);
  TOwned<TZDSurface> empty(NewOwned<TZDSurface>());
  Probe(empty->Root, u"a", &log, ZDRect(0, 0, 10, 10));
  empty->Render();  // no renderer, no size
  empty->SetRenderer(New<TCountingSoftRenderer>(1, 1));
  empty->Render();  // still no size
  EXPECT_EQ(log, "");
  EXPECT_FALSE(empty->ListsBuilt);
  empty->Resize(20, 10);
  EXPECT_TRUE(empty->NeedsRender());
  empty->Render();
  EXPECT_EQ(log, "a.unbounded a.paint ");
  EXPECT_TRUE(empty->ListsBuilt);
  EXPECT_EQ(empty->Renderer->Width, 20);
}

TEST(Surface, SizesAndScales) {
  TGuiSurfaceFixture f;
  TZDSurface* s = f.Surface.get();
  s->SetViewport(1000, 500, 2.0f);
  EXPECT_EQ(s->LogicalWidth, 500);
  EXPECT_EQ(s->LogicalHeight, 250);
  EXPECT_EQ(s->Root->Width, 500.0f);
  EXPECT_EQ(s->Renderer->Width, 1000);
  s->SetViewport(1001, 500, 2.0f);
  EXPECT_EQ(s->LogicalWidth, 501);
  EXPECT_EQ(s->Root->Width, 500.5f);
  EXPECT_EQ(s->DeviceWidth(), 1001);
  EXPECT_EQ(s->FontCache->PixelScale, 2.0f);
  s->SetViewport(0, -3, 0);  // sizes below 1 become 1, a scale of 0 counts as 1
  EXPECT_EQ(s->PixelScale, 1.0f);
  EXPECT_EQ(s->LogicalWidth, 1);
  s->Resize(0, -5);
  EXPECT_EQ(s->LogicalWidth, 1);
  EXPECT_EQ(s->LogicalHeight, 1);
  EXPECT_EQ(s->Root->Width, 1.0f);
  s->Resize(30, 20);
  s->SetPixelScale(1.5f);
  EXPECT_EQ(s->DeviceWidth(), 45);
  EXPECT_EQ(s->Renderer->Height, 30);
  s->SetPixelScale(-1);  // refused
  EXPECT_EQ(s->PixelScale, 1.5f);
}

TEST(Surface, RendersBuildOnceAndDrawTheTree) {
  std::string log;
  TGuiSurfaceFixture f(40, 20);
  f.Surface->Theme->Colors[ztcBackground] = 0xFF000000u;
  TPaintProbe* a = Probe(f.Root(), u"a", &log, ZDRect(10, 5, 20, 15));
  a->Color = 0xFFFF0000u;
  f.Surface->Render();
  f.Surface->Render();
  EXPECT_EQ(log, "a.unbounded a.paint ");
  EXPECT_EQ(f.Renderer()->Frames, 2);
  EXPECT_FALSE(f.Surface->NeedsRender());
  EXPECT_EQ(f.PixelAt(15, 10), 0xFFFF0000u);
  EXPECT_EQ(f.PixelAt(5, 10), 0xFF000000u);
  // An invalidation made while the lists are built leaves the surface dirty for another frame.
  a->OnPaint = [&](TZDControl* c, TZDCanvas*) { c->Invalidate(); };
  a->Invalidate();
  f.Surface->Render();
  EXPECT_TRUE(f.Surface->NeedsRender());
}

TEST(Surface, PaintWalkClipsAndSkips) {
  std::string log;
  TGuiSurfaceFixture f(100, 100);
  TPaintProbe* parent = Probe(f.Root(), u"p", &log, ZDRect(0, 0, 50, 50));
  Probe(parent, u"out", &log, ZDRect(60, 0, 80, 10));  // wholly outside its clipping parent
  Probe(parent, u"in", &log, ZDRect(0, 0, 10, 10));
  Probe(parent, u"flat", &log, ZDRect(0, 0, 10, 0));  // no height: not walked at all
  TPaintProbe* hidden = Probe(parent, u"hidden", &log, ZDRect(0, 0, 10, 10));
  hidden->SetVisible(false);
  f.Surface->Render();
  EXPECT_EQ(log, "p.unbounded p.paint out.unbounded in.unbounded in.paint ");
  // Without ClipChildren the child is clipped by what the parent itself was given.
  log.clear();
  parent->ClipChildren = false;
  parent->Invalidate();
  f.Surface->Render();
  EXPECT_EQ(log, "p.unbounded p.paint out.unbounded out.paint in.unbounded in.paint ");
}

TEST(Surface, APaintThatRaisesLeavesTheFrameToBeBuiltAgain) {
  std::string log;
  TGuiSurfaceFixture f(40, 20);
  TPaintProbe* parent = Probe(f.Root(), u"p", &log, ZDRect(5, 5, 30, 15));
  TPaintProbe* child = Probe(parent, u"c", &log, ZDRect(1, 1, 5, 5));
  bool raise = true;
  child->OnPaint = [&](TZDControl*, TZDCanvas*) {
    if (raise) throw EListError(u"paint failed");
  };
  EXPECT_THROW(f.Surface->Render(), EListError);
  EXPECT_FALSE(f.Surface->ListsBuilt);
  EXPECT_TRUE(f.Surface->NeedsRender());
  EXPECT_EQ(f.Surface->Canvas->OriginDepth(), 0);  // every origin the walk pushed was popped
  EXPECT_EQ(f.Surface->Canvas->ClipDepth(), 0);
  raise = false;
  f.Surface->Render();
  EXPECT_TRUE(f.Surface->ListsBuilt);
}

TEST(Surface, OverlaysOpenAndClose) {
  std::string log;
  TGuiSurfaceFixture f;
  TPaintProbe* a = Probe(f.Root(), u"a", &log, ZDRect(0, 0, 10, 10));
  TPaintProbe* b = Probe(f.Root(), u"b", &log, ZDRect(0, 0, 10, 10));
  f.Surface->ShowOverlay(a);
  f.Surface->ShowOverlay(a);
  f.Surface->ShowOverlay(b);
  EXPECT_EQ(f.Surface->Overlays.size(), 2u);
  f.Surface->HideOverlay(b);
  EXPECT_FALSE(f.Surface->OverlayVisible(b));
  f.Surface->CloseAllOverlays();
  f.Surface->CloseAllOverlays();
  EXPECT_EQ(log, "a.closed ");
  // Hiding a shown overlay takes it off the list without OverlayClosed; showing it again does not
  // bring it back.
  log.clear();
  f.Surface->ShowOverlay(b);
  b->SetVisible(false);
  b->SetVisible(true);
  EXPECT_FALSE(f.Surface->OverlayVisible(b));
  f.Surface->CloseAllOverlays();
  EXPECT_EQ(log, "");
}

TEST(Surface, AnimationSteps) {
  std::string log;
  TGuiSurfaceFixture f;
  TPaintProbe* a = Probe(f.Root(), u"a", &log, ZDRect(0, 0, 10, 10));
  TPaintProbe* b = Probe(f.Root(), u"b", &log, ZDRect(0, 0, 10, 10));
  TPaintProbe* c = Probe(f.Root(), u"c", &log, ZDRect(0, 0, 10, 10));
  a->StartAnimation();
  b->StartAnimation();
  b->StartAnimation();
  f.Surface->Render();
  log.clear();
  EXPECT_FALSE(f.Surface->NeedsRender());  // nothing animating renders
  b->Renders = true;
  EXPECT_TRUE(f.Surface->NeedsRender());
  // a stops b and starts c: b misses this step, c first animates in the next one.
  a->OnAnimate = [&] {
    b->StopAnimation();
    c->StartAnimation();
  };
  f.Surface->Update(16);
  EXPECT_EQ(log, "a.animate16 ");
  log.clear();
  a->OnAnimate = [&] { FreeObject(c); };  // a destroyed control leaves the list at once
  f.Surface->Update(7);
  EXPECT_EQ(log, "a.animate7 ");
  EXPECT_EQ(f.Surface->Animating.size(), 1u);
  a->SetVisible(false);  // hiding stops the animation too
  EXPECT_FALSE(f.Surface->IsAnimating());
}

TEST(Surface, RendererReplacementAndHostServices) {
  TGuiSurfaceFixture f(30, 20);
  f.Surface->Render();
  auto* second = New<TCountingSoftRenderer>(1, 1);
  f.Surface->SetRenderer(second);  // the first is freed, the new one sized and bound to the atlas
  EXPECT_EQ(second->Width, 30);
  EXPECT_EQ(f.Surface->FontCache->Atlas->GetRenderer(), second);
  EXPECT_TRUE(f.Surface->NeedsRender());
  f.Surface->SetRenderer(nullptr);
  f.Surface->Render();  // skipped without a renderer
  EXPECT_EQ(f.Surface->ClipboardGet(), u"");
  UnicodeString clip;
  f.Surface->OnClipboardSet = [&](TZDSurface*, const UnicodeString& s) { clip = s; };
  f.Surface->OnClipboardGet = [&](TZDSurface*) { return clip; };
  f.Surface->ClipboardSet(u"x");
  EXPECT_EQ(f.Surface->ClipboardGet(), u"x");
  LongInt cursors = 0;
  f.Surface->OnCursor = [&](TZDSurface*, TZDCursor) { ++cursors; };
  f.Surface->SetCursor(zcHand);
  f.Surface->SetCursor(zcHand);
  EXPECT_EQ(cursors, 1);
  EXPECT_FALSE(f.Surface->IsValidControl(nullptr));
}

// A renderer that says whether it keeps its last frame and records the partial frames asked of it.
class TPartialRenderer : public TCountingSoftRenderer {
  ZP_CLASS(TPartialRenderer, TCountingSoftRenderer)
 public:
  using TCountingSoftRenderer::TCountingSoftRenderer;
  bool CanDrawPartialFrames() override { return Keeps; }
  void BeginPartialFrame(TZDColor clearColor, const TZDRect& deviceRect) override {
    Parts.push_back(deviceRect);
    Handed = 0;
    inherited::BeginPartialFrame(clearColor, deviceRect);
  }
  void BeginFrame(TZDColor clearColor) override {
    Handed = 0;
    inherited::BeginFrame(clearColor);
  }
  void DrawList(TZDDrawList* list) override {
    Handed += list->VertexCount;
    inherited::DrawList(list);
  }
  bool Keeps = true;
  std::vector<TZDRect> Parts;
  // The vertices the last frame was handed.
  LongInt Handed = 0;
};

// A step of the busy animation asks for a frame of the control's visible rectangle alone (device
// pixels, one more on each side); anything else that changed, or a renderer that does not keep its
// frame, makes the frame whole. The lists are made again either way.
TEST(Surface, ABusyStepAsksForAFrameOfItsControlAlone) {
  struct TCase {
    const char* Name;
    bool Button, Clipped, AlsoInvalidate, Keeps;
    TZDRect Part;  // expected, in device pixels at scale 1.5; empty: a whole frame
  } cases[] = {
      {"label", false, false, false, true, ZDRect(30 * 1.5f - 1, 60 - 1, 70 * 1.5f + 1, 84 * 1.5f + 1)},
      {"button", true, false, false, true, ZDRect(30 * 1.5f - 1, 60 - 1, 70 * 1.5f + 1, 84 * 1.5f + 1)},
      {"clipped by its parent", false, true, false, true,
       ZDRect(30 * 1.5f - 1, 60 - 1, 50 * 1.5f + 1, 84 * 1.5f + 1)},
      {"something else changed too", false, false, true, true, TZDRect()},
      {"a renderer that keeps nothing", false, false, false, false, TZDRect()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TGuiSurfaceFixture f(200, 100, false);
    auto* r = New<TPartialRenderer>(1, 1);
    r->Keeps = c.Keeps;
    f.Surface->SetRenderer(r);
    f.Surface->SetPixelScale(1.5f);
    auto* parent = NewControl<TZDPanel>(f.Root());
    parent->BorderVisible = false;
    parent->PaddingLeft = parent->PaddingTop = parent->PaddingRight = parent->PaddingBottom = 0;
    parent->SetBounds(0, 0, c.Clipped ? 50 : 200, 100);
    TZDControl* busy = nullptr;
    if (c.Button) {
      auto* b = NewControl<TZDButton>(parent);
      b->SetBusy(true);
      busy = b;
    } else {
      auto* l = NewControl<TZDLabel>(parent);
      l->SetBusy(true);
      busy = l;
    }
    busy->SetBounds(30, 40, 40, 44);
    f.Surface->Render();
    const LongInt frames = r->Frames;
    f.Surface->Update(16);
    if (c.AlsoInvalidate) parent->Invalidate();
    ASSERT_TRUE(f.Surface->NeedsRender());
    f.Surface->Render();
    EXPECT_EQ(r->Frames, frames + 1);
    EXPECT_TRUE(f.Surface->ListsBuilt);
    if (c.Part.IsEmpty()) {
      EXPECT_TRUE(r->Parts.empty());
      EXPECT_EQ(f.Surface->PartialFrames, 0);
    } else {
      ASSERT_EQ(r->Parts.size(), 1u);
      EXPECT_EQ(f.Surface->PartialFrames, 1);
      EXPECT_FLOAT_EQ(r->Parts[0].Left, c.Part.Left);
      EXPECT_FLOAT_EQ(r->Parts[0].Top, c.Part.Top);
      EXPECT_FLOAT_EQ(r->Parts[0].Right, c.Part.Right);
      EXPECT_FLOAT_EQ(r->Parts[0].Bottom, c.Part.Bottom);
    }
  }
}

// Changes apart from each other are drawn in one frame as parts of their own rectangles, one after
// another; changes whose rectangles meet as the one rectangle around them; more separate changes than
// the surface keeps apart as the one rectangle around all of them.
TEST(Surface, ChangesApartAreDrawnAsPartsOfTheirOwn) {
  struct TCase {
    const char* Name;
    std::vector<TZDRect> Busy;   // busy labels, in surface units
    std::vector<TZDRect> Parts;  // the parts drawn, before the pixel each side gains
  };
  std::vector<TZDRect> row;
  for (int i = 0; i < int(TZDSurface::kMaxDirtyParts) + 1; ++i)
    row.push_back(ZDRect(5 + 25 * Single(i), 5, 15 + 25 * Single(i), 15));
  const TCase cases[] = {
      {"apart",
       {ZDRect(10, 10, 30, 20), ZDRect(150, 70, 190, 90)},
       {ZDRect(10, 10, 30, 20), ZDRect(150, 70, 190, 90)}},
      {"meeting", {ZDRect(10, 10, 60, 30), ZDRect(50, 20, 90, 40)}, {ZDRect(10, 10, 90, 40)}},
      {"more than the surface keeps apart", row, {ZDRect(5, 5, row.back().Right, 15)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TGuiSurfaceFixture f(200, 100, false);
    auto* r = New<TPartialRenderer>(1, 1);
    f.Surface->SetRenderer(r);
    auto* parent = NewControl<TZDPanel>(f.Root());
    parent->BorderVisible = false;
    parent->SetPadding({0, 0, 0, 0});
    parent->SetBounds(0, 0, 200, 100);
    for (const TZDRect& b : c.Busy) {
      auto* l = NewControl<TZDLabel>(parent);
      l->SetBounds(b.Left, b.Top, b.Width(), b.Height());
      l->SetBusy(true);
    }
    f.Surface->Render();
    const LongInt frames = r->Frames;
    r->Parts.clear();
    f.Surface->Update(16);
    f.Surface->Render();
    EXPECT_EQ(f.Surface->PartialFrames, 1);
    EXPECT_EQ(r->Frames, frames + LongInt(c.Parts.size()));
    ASSERT_EQ(r->Parts.size(), c.Parts.size());
    ASSERT_EQ(f.Surface->LastFrameParts.size(), c.Parts.size());
    for (size_t i = 0; i < c.Parts.size(); ++i) {
      const TZDRect want =
          ZDRect(c.Parts[i].Left - 1, c.Parts[i].Top - 1, c.Parts[i].Right + 1, c.Parts[i].Bottom + 1);
      for (const TZDRect& got : {r->Parts[i], f.Surface->LastFrameParts[i]}) {
        EXPECT_FLOAT_EQ(got.Left, want.Left) << i;
        EXPECT_FLOAT_EQ(got.Top, want.Top) << i;
        EXPECT_FLOAT_EQ(got.Right, want.Right) << i;
        EXPECT_FLOAT_EQ(got.Bottom, want.Bottom) << i;
      }
    }
  }
}

// A partial frame paints only the controls its part can reach, and gives the very pixels a whole
// frame gives; the next frame without a part of its own (an animation that renders every tick)
// records the whole tree again, and so do the parts while that animation runs.
TEST(Surface, APartialFramePaintsOnlyWhatItsPartReachesAndDrawsTheSamePixels) {
  std::string log;
  TGuiSurfaceFixture f(200, 100, false);
  auto* r = New<TPartialRenderer>(1, 1);
  f.Surface->SetRenderer(r);
  auto* parent = NewControl<TZDPanel>(f.Root());
  parent->SetBounds(0, 0, 200, 100);
  auto* label = NewControl<TZDLabel>(parent);
  label->SetCaption(u"before");
  label->SetBounds(20, 20, 60, 20);
  Probe(parent, u"near", &log, ZDRect(70, 25, 110, 60));  // overlaps the label
  TPaintProbe* far = Probe(parent, u"far", &log, ZDRect(150, 60, 190, 90));
  f.Surface->Render();
  log.clear();
  label->SetCaption(u"after, longer");
  f.Surface->Render();
  ASSERT_TRUE(f.Surface->LastFramePartial);
  EXPECT_NE(log.find("near.paint"), std::string::npos) << log;
  EXPECT_EQ(log.find("far.paint"), std::string::npos) << log;
  EXPECT_FALSE(f.Surface->ListsWhole);
  const std::vector<TZDColor> partial(r->PixelPtr(), r->PixelPtr() + 200 * 100);
  f.Surface->Invalidate();
  f.Surface->Render();
  ASSERT_FALSE(f.Surface->LastFramePartial);
  EXPECT_TRUE(partial == std::vector<TZDColor>(r->PixelPtr(), r->PixelPtr() + 200 * 100));

  label->SetCaption(u"again");
  f.Surface->Render();
  ASSERT_TRUE(f.Surface->LastFramePartial);
  log.clear();
  far->Renders = true;
  far->StartAnimation();
  ASSERT_TRUE(f.Surface->NeedsRender());
  f.Surface->Render();
  EXPECT_FALSE(f.Surface->LastFramePartial);
  EXPECT_NE(log.find("far.paint"), std::string::npos) << log;
  EXPECT_TRUE(f.Surface->ListsWhole);

  // While it animates so, a part is drawn from lists of the whole tree: the ticks between parts
  // draw whole frames from them.
  log.clear();
  label->SetCaption(u"once more");
  f.Surface->Render();
  EXPECT_TRUE(f.Surface->LastFramePartial);
  EXPECT_NE(log.find("far.paint"), std::string::npos) << log;
  EXPECT_TRUE(f.Surface->ListsWhole);
}

// Draws a bar above itself, outside its rectangle, once enabled.
class TOutsidePainter : public TZDControl {
  ZP_CLASS(TOutsidePainter, TZDControl)
 public:
  void PaintUnboundedForeground(TZDCanvas* canvas) override {
    if (IsEnabledEffective()) canvas->FillRect(0, -10, Width, -2, 0xFF00FF00u);
  }
};

// A change that shows only in how a control and the controls inside it paint (a caption, the enabled
// state, a tree or list view's rows and the scroll bars it places inside itself) asks for a frame of their
// visible rectangles; a control that paints outside itself, holds an overlay or the focus, or changes
// its size makes it whole; a change nothing shows asks for no frame. Every frame until the surface
// settles is drawn in part where one is.
TEST(Surface, APaintChangeAsksForAFrameOfTheControlsItTouches) {
  using TSetup = std::function<std::function<void()>(TZDControl * parent, TZDSurface * s)>;
  struct TCase {
    const char* Name;
    TSetup Setup;  // makes the controls and answers the change
    TZDRect Part;  // expected, in surface units; empty: a whole frame
    bool NoFrame = false;
  };
  const auto label = [](TZDControl* parent) {
    auto* l = NewControl<TZDLabel>(parent);
    l->SetCaption(u"before");
    l->SetBounds(30, 40, 40, 44);
    return l;
  };
  const TCase cases[] = {
      {"a new caption",
       [&](TZDControl* p, TZDSurface*) -> std::function<void()> {
         TZDLabel* l = label(p);
         return [l] { l->SetCaption(u"after"); };
       },
       ZDRect(30, 40, 70, 84)},
      {"the same caption",
       [&](TZDControl* p, TZDSurface*) -> std::function<void()> {
         TZDLabel* l = label(p);
         return [l] { l->SetCaption(u"before"); };
       },
       TZDRect(), true},
      {"a hidden label's caption",
       [&](TZDControl* p, TZDSurface*) -> std::function<void()> {
         TZDLabel* l = label(p);
         l->SetVisible(false);
         return [l] { l->SetCaption(u"after"); };
       },
       TZDRect(), true},
      {"an auto-sized label's caption",
       [&](TZDControl* p, TZDSurface*) -> std::function<void()> {
         TZDLabel* l = label(p);
         l->SetAutoSize(true);
         return [l] { l->SetCaption(u"a much longer caption"); };
       },
       TZDRect()},
      {"a button's caption",
       [](TZDControl* p, TZDSurface*) -> std::function<void()> {
         auto* b = NewControl<TZDButton>(p);
         b->SetBounds(30, 40, 40, 44);
         return [b] { b->SetCaption(u"after"); };
       },
       ZDRect(30, 40, 70, 84)},
      {"a panel disabled, its child reaching out",
       [&](TZDControl* p, TZDSurface*) -> std::function<void()> {
         auto* panel = NewControl<TZDPanel>(p);
         panel->ClipChildren = false;
         panel->SetPadding({0, 0, 0, 0});
         panel->SetBounds(30, 40, 40, 44);
         TZDLabel* l = label(panel);
         l->SetBounds(30, -20, 60, 20);
         return [panel] { panel->SetEnabled(false); };
       },
       ZDRect(30, 20, 120, 84)},
      {"a focused button disabled",
       [](TZDControl* p, TZDSurface*) -> std::function<void()> {
         auto* b = NewControl<TZDButton>(p);
         b->SetBounds(30, 40, 40, 44);
         b->SetFocus();
         return [b] { b->SetEnabled(false); };
       },
       TZDRect()},
      {"a control that paints outside itself enabled",
       [](TZDControl* p, TZDSurface*) -> std::function<void()> {
         auto* c = NewControl<TOutsidePainter>(p);
         c->SetBounds(30, 40, 40, 44);
         c->SetEnabled(false);
         return [c] { c->SetEnabled(true); };
       },
       TZDRect()},
      {"a control holding an overlay disabled",
       [](TZDControl* p, TZDSurface* s) -> std::function<void()> {
         auto* c = NewControl<TZDPanel>(p);
         c->SetBounds(30, 40, 40, 44);
         s->ShowOverlay(c);
         return [c] { c->SetEnabled(false); };
       },
       TZDRect()},
      {"a tree view's first rows, its scroll bar shown",
       [](TZDControl* p, TZDSurface*) -> std::function<void()> {
         auto* t = NewControl<TZDTreeView>(p);
         t->SetBounds(20, 10, 100, 80);
         return [t] {
           for (LongInt i = 0; i < 20; ++i) t->Items->Add(u"row " + IntToStr(i));
         };
       },
       ZDRect(20, 10, 120, 90)},
      {"a tree view cleared, its scroll bar hidden",
       [](TZDControl* p, TZDSurface*) -> std::function<void()> {
         auto* t = NewControl<TZDTreeView>(p);
         t->SetBounds(20, 10, 100, 80);
         for (LongInt i = 0; i < 20; ++i) t->Items->Add(u"row " + IntToStr(i));
         return [t] { t->Items->Clear(); };
       },
       ZDRect(20, 10, 120, 90)},
      {"a list view's first rows, its scroll bar shown",
       [](TZDControl* p, TZDSurface*) -> std::function<void()> {
         auto* l = NewControl<TZDListView>(p);
         l->SetBounds(20, 10, 100, 80);
         l->Columns->Add()->SetCaption(u"Title");
         return [l] {
           for (LongInt i = 0; i < 20; ++i) l->Items->Add()->SetCaption(u"row " + IntToStr(i));
         };
       },
       ZDRect(20, 10, 120, 90)},
      {"a list view cleared, its scroll bar hidden",
       [](TZDControl* p, TZDSurface*) -> std::function<void()> {
         auto* l = NewControl<TZDListView>(p);
         l->SetBounds(20, 10, 100, 80);
         l->Columns->Add()->SetCaption(u"Title");
         for (LongInt i = 0; i < 20; ++i) l->Items->Add()->SetCaption(u"row " + IntToStr(i));
         return [l] { l->Items->Clear(); };
       },
       ZDRect(20, 10, 120, 90)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TGuiSurfaceFixture f(200, 100, false);
    auto* r = New<TPartialRenderer>(1, 1);
    f.Surface->SetRenderer(r);
    f.Surface->SetPixelScale(1.5f);
    auto* parent = NewControl<TZDPanel>(f.Root());
    parent->BorderVisible = false;
    parent->SetPadding({0, 0, 0, 0});
    parent->SetBounds(0, 0, 200, 100);
    // Far from every change: a partial frame leaves its triangles out.
    auto* elsewhere = NewControl<TZDLabel>(parent);
    elsewhere->SetCaption(u"elsewhere");
    elsewhere->SetBounds(130, 2, 68, 16);
    const std::function<void()> change = c.Setup(parent, f.Surface.get());
    for (LongInt i = 0; i < 3 && f.Surface->NeedsRender(); ++i) f.Surface->Render();
    ASSERT_FALSE(f.Surface->NeedsRender());
    const LongInt frames = r->Frames;
    r->Parts.clear();
    change();
    if (c.NoFrame) {
      EXPECT_FALSE(f.Surface->NeedsRender());
      continue;
    }
    ASSERT_TRUE(f.Surface->NeedsRender());
    for (LongInt i = 0; i < 3 && f.Surface->NeedsRender(); ++i) f.Surface->Render();
    EXPECT_FALSE(f.Surface->NeedsRender());
    const LongInt drawn = r->Frames - frames;
    EXPECT_GE(drawn, 1);
    if (c.Part.IsEmpty()) {
      EXPECT_TRUE(r->Parts.empty());
      continue;
    }
    EXPECT_EQ(LongInt(r->Parts.size()), drawn) << "every frame in part";
    // Less than the whole tree's lists hold (recorded again here to compare).
    const LongInt handed = r->Handed;
    f.Surface->BuildLists();
    EXPECT_LT(handed, f.Surface->BaseList->VertexCount + f.Surface->OverlayList->VertexCount);
    const TZDRect want = ZDRect(c.Part.Left * 1.5f - 1, c.Part.Top * 1.5f - 1, c.Part.Right * 1.5f + 1,
                                c.Part.Bottom * 1.5f + 1);
    for (const TZDRect& got : r->Parts) {
      EXPECT_FLOAT_EQ(got.Left, want.Left);
      EXPECT_FLOAT_EQ(got.Top, want.Top);
      EXPECT_FLOAT_EQ(got.Right, want.Right);
      EXPECT_FLOAT_EQ(got.Bottom, want.Bottom);
    }
  }
}

}  // namespace
}  // namespace zp
