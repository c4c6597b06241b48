/*
 * Drives the hint layer with simulated pointer moves and hand-fed frame times. A scene puts the
 * layer over a few controls; the pointer moves, ticks pass, and the tests read the resulting box,
 * text and overlay state. The layer notices a new hover only on a tick, which is why a short tick
 * follows a change of control before the delay is counted. The later tests cover a hint too wide
 * for the surface, which is first offered to the host, and the storing of the delay in a form.
 */
#include "gui/controls/hint_layer.h"

#include <gtest/gtest.h>

#include "gui/controls/form_io.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

// A 300 × 200 surface with two hinted controls, one without a hint and the hint layer.
struct THintScene {
  // The controls are 90 x 40 at x = 0, 100 and 200, so the 10 units between them belong to none of
  // the three. The layer is created last, after the controls it watches.
  explicit THintScene(LongInt w = 300, LongInt h = 200) : f(w, h) {
    A = Add(u"first hint", 0, 0);
    B = Add(u"second", 100, 0);
    Plain = Add(u"", 200, 0);
    Layer = NewControl<TZDHintLayer>(f.Root());
  }
  TZDControl* Add(const UnicodeString& hint, Single x, Single y) {
    TZDControl* c = NewControl<TZDControl>(f.Root());
    c->SetBounds(x, y, 90, 40);
    c->Hint = hint;
    return c;
  }
  void MoveTo(Single x, Single y) { f.Surface->MouseMove(x, y, {}); }
  void Tick(Double ms) { f.Tick(ms); }

  TGuiSurfaceFixture f;
  TZDControl *A, *B, *Plain;
  TZDHintLayer* Layer;
};

TEST(HintLayer, ShowsAfterTheDelayOnTheSameControl) {
  THintScene s;
  EXPECT_EQ(s.Layer->Width, 0.0f);
  // The layer must not take hits itself, or the hover would land on it and not on the hinted
  // control below.
  EXPECT_FALSE(s.Layer->HitTestVisible);
  s.MoveTo(200, 10);  // no hint: the count never starts
  for (int i = 0; i < 5; ++i) s.Tick(300);
  EXPECT_FALSE(s.Layer->IsShown());
  s.MoveTo(10, 10);
  s.Tick(16);  // the hover changed: the count starts from 0
  // The first 16 ms went into noticing the hover, so 584 leaves the count 16 short of the 600 ms
  // delay.
  s.Tick(584);
  EXPECT_FALSE(s.Layer->IsShown());
  s.MoveTo(12, 11);  // moving within the control keeps the count
  s.Tick(16);
  ASSERT_TRUE(s.Layer->IsShown());
  EXPECT_EQ(s.Layer->Text(), u"first hint");
  EXPECT_TRUE(s.f.Surface->OverlayVisible(s.Layer));
  EXPECT_EQ(s.Layer->LastBox().Left, 24.0f);  // pointer + (12, 20)
  EXPECT_EQ(s.Layer->LastBox().Top, 31.0f);
  // Another hinted control hides it at once and restarts the delay.
  s.MoveTo(110, 10);
  s.Tick(16);
  EXPECT_FALSE(s.Layer->IsShown());
  // 599 and then 1 pin the delay from both sides: still hidden just before 600, shown on reaching
  // it.
  s.Tick(599);
  EXPECT_FALSE(s.Layer->IsShown());
  s.Tick(1);
  EXPECT_EQ(s.Layer->Text(), u"second");
  // Watching alone draws no frames.
  s.f.Surface->Render();
  s.Tick(16);
  EXPECT_FALSE(s.f.Surface->NeedsRender());
}

TEST(HintLayer, APressHidesItAndItReturnsOnTheNextFrame) {
  THintScene s;
  s.MoveTo(10, 10);
  s.Tick(16);
  s.Tick(600);
  ASSERT_TRUE(s.Layer->IsShown());
  // (40, 30) is still inside A, so the hovered control stays the same and the hint needs no new
  // 600 ms wait.
  s.f.Click(40, 30);
  EXPECT_FALSE(s.Layer->IsShown());
  EXPECT_FALSE(s.f.Surface->OverlayVisible(s.Layer));
  s.Tick(16);
  EXPECT_TRUE(s.Layer->IsShown());
  EXPECT_EQ(s.Layer->LastBox().Left, 52.0f);  // at the new pointer position
}

TEST(HintLayer, PlacementAtTheEdges) {
  struct TCase {
    const char* Name;
    LongInt W, H;
    Single X, Y;
    std::function<void(const TZDRect&, LongInt, LongInt)> Check;
  } cases[] = {
      {"right edge: moved left to end at the edge", 300, 200, 280, 10,
       [](const TZDRect& b, LongInt w, LongInt) { EXPECT_EQ(b.Right, Single(w)); }},
      {"bottom edge with room above: above the pointer", 300, 200, 10, 190,
       [](const TZDRect& b, LongInt, LongInt) {
         EXPECT_LT(b.Bottom, 190.0f);
         // The usual top is 190 + 20 = 210. With no room there the box moves up by its height plus
         // 24, so its bottom lands at 186, 4 above the pointer.
         EXPECT_EQ(b.Top, 190 + 20 - (b.Height() + 24));
       }},
      {"bottom edge without room above: pushed up to 2 above the bottom", 300, 45, 10, 10,
       [](const TZDRect& b, LongInt, LongInt h) {
         EXPECT_EQ(b.Bottom, Single(h - 2));
         EXPECT_GE(b.Top, 0.0f);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    THintScene s(c.W, c.H);
    // A fills the surface and the other two are hidden, so every tested pointer position hovers A.
    s.A->SetBounds(0, 0, Single(c.W), Single(c.H));
    s.B->SetVisible(false);
    s.Plain->SetVisible(false);
    s.MoveTo(c.X, c.Y);
    s.Tick(16);
    s.Tick(600);
    s.f.Surface->Render();
    ASSERT_TRUE(s.Layer->IsShown());
    const TZDRect b = s.Layer->LastBox();
    EXPECT_GE(b.Left, 0.0f);
    c.Check(b, c.W, c.H);
  }
}

TEST(HintLayer, TooWideHintGoesToTheHostOrIsRemeasured) {
  for (bool hostShows : {true, false}) {
    SCOPED_TRACE(hostShows);
    THintScene s;
    s.A->SetBounds(0, 0, 300, 200);
    s.B->SetVisible(false);
    s.Plain->SetVisible(false);
    s.A->Hint = u"a long hint that wraps at three hundred and twenty units and then some more words follow";
    TZDFont* font = s.Layer->ThemeFont(s.f.Surface->Theme->FontSizeSmall, {});
    // Guards the premise: the text wrapped at 320 plus 16 of padding must exceed the 300 wide
    // surface, or the host would never be asked.
    ASSERT_GT(s.f.Surface->Canvas->MeasureText(font, s.A->Hint, 320, {ztfWordWrap}).X + 16, 300.0f);
    LongInt asked = 0, closed = 0;
    s.Layer->OnHintPopup = [&](TZDHintLayer*, const UnicodeString& text, Single x, Single y) {
      ++asked;
      EXPECT_EQ(text, s.A->Hint);
      EXPECT_EQ(x, 22.0f);
      EXPECT_EQ(y, 30.0f);
      return hostShows;
    };
    s.Layer->OnHintPopupClose = [&](TZDControl*) { ++closed; };
    s.MoveTo(10, 10);
    s.Tick(16);
    s.Tick(600);
    s.f.Surface->Render();  // finds it does not fit
    EXPECT_EQ(s.f.Surface->OverlayList->VertexCount, 0);
    s.Tick(16);  // asks the host
    s.Tick(16);  // asks only once per showing
    s.f.Surface->Render();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(s.Layer->IsPopupOpen(), hostShows);
    if (hostShows) {
      EXPECT_EQ(s.f.Surface->OverlayList->VertexCount, 0);
    } else {
      EXPECT_GT(s.f.Surface->OverlayList->VertexCount, 0);
      const TZDRect b = s.Layer->LastBox();
      EXPECT_LE(b.Width(), 300.0f);  // re-measured at 300 - 16
      EXPECT_EQ(b.Right, 300.0f);
      EXPECT_GE(b.Left, 0.0f);
    }
    // (299, 199) is still inside A, which fills the surface. Only x = 350 leaves it, and the next
    // tick notices.
    s.MoveTo(299, 199);  // leaving the control closes the host's popup
    s.MoveTo(350, 10);
    s.Tick(16);
    EXPECT_EQ(closed, hostShows ? 1 : 0);
  }
}

TEST(HintLayer, DelayIsStreamedWhenNotTheDefault) {
  RegisterClasses({&TZDHintLayer::StaticClass()});
  for (Double delay : {600.0, 250.0}) {
    TOwned<TComponent> form(New<TComponent>());
    auto* layer = NewComponent<TZDHintLayer>(form.get());
    layer->SetName(u"Hints");
    layer->DelayMs = delay;
    TBinaryObjectWriter w;
    WriteControl(w, layer, form.get());
    const std::string bytes(w.Bytes.begin(), w.Bytes.end());
    // The default 600 is left out of the stream, so the read layer must get it from its own
    // construction; 250 has to be written.
    EXPECT_EQ(bytes.find("DelayMs") != std::string::npos, delay != 600.0);
    TOwned<TComponent> other(New<TComponent>());
    TBinaryObjectReader r(w.Bytes);
    auto* read = dynamic_cast<TZDHintLayer*>(ReadControl(r, other.get(), nullptr));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->DelayMs, delay);
    EXPECT_FALSE(read->HitTestVisible);
  }
}

}  // namespace
}  // namespace zp
