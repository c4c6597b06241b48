// Zoom steps and wheel zoom, hint placement, hints switched off, and native slots over a host.
#include <gtest/gtest.h>

#include "gui/controls/form_io.h"
#include "gui/host/native_slot.h"

namespace zp {
namespace {

// Gives each test a shown form holding one 400 × 300 host at zoom 1. Where SDL has no video driver
// or makes no window, SetUp skips, so the test bodies can use Form and Host without checking them.
class HostServices : public ::testing::Test {
 protected:
  void SetUp() override {
    ZDSetVideoDriver("offscreen");
    if (!ZDVideoStart()) GTEST_SKIP() << "no SDL video driver";
    Form = NewOwned<TZDHostForm>();
    if (!Form->Window()) GTEST_SKIP() << "SDL made no window";
    Host = NewComponent<TZDHostControl>(Form.get());
    Host->SetBounds(0, 0, 400, 300);
    Host->SetParent(Form.get());
    Host->OnZoomChange = [this](TObject*) { ++ZoomChanges; };
    Form->Show();
  }
  TOwned<TZDHostForm> Form;
  TZDHostControl* Host = nullptr;
  int ZoomChanges = 0;
};

TEST_F(HostServices, ZoomIsClampedAndStepsFollowTheTable) {
  Host->SetZoom(10);
  EXPECT_DOUBLE_EQ(Host->GetZoom(), 4.0);
  Host->SetZoom(0.1);
  EXPECT_DOUBLE_EQ(Host->GetZoom(), 0.25);
  // The clamped 0.1 has already left the zoom at 0.25, so setting 0.25 is a true repeat and the
  // count must stay as it is.
  const int before = ZoomChanges;
  Host->SetZoom(0.25);
  EXPECT_EQ(ZoomChanges, before) << "an equal value fires nothing";
  // Stepping goes to the neighbouring table entry, not by a fixed amount: 1.05 goes in to 1.1. A
  // value just short of an entry counts as being on it, so 1.0995 goes on to 1.25 instead of
  // creeping to 1.1. At 4.0 and 0.25 a further step stays put.
  struct TCase {
    Double From;
    bool In;
    Double To;
  } cases[] = {{4.0, true, 4.0},  {0.25, false, 0.25},  {1.0, false, 0.9},
               {1.05, true, 1.1}, {1.0995, true, 1.25}, {1.0, true, 1.1}};
  for (const TCase& c : cases) {
    Host->SetZoom(c.From);
    c.In ? Host->ZoomIn() : Host->ZoomOut();
    EXPECT_DOUBLE_EQ(Host->GetZoom(), c.To) << c.From << (c.In ? " in" : " out");
  }
  // A plain 4 % notch down from 1.02 would give 0.98; the wheel has to land on 1.0 instead of
  // passing it. The next notch up then gives 1.04.
  Host->SetZoom(1.02);
  Host->ZoomByWheel(-120);
  EXPECT_DOUBLE_EQ(Host->GetZoom(), 1.0);
  Host->ZoomByWheel(120);
  EXPECT_DOUBLE_EQ(Host->GetZoom(), 1.04);
  EXPECT_TRUE(Host->StoredZoom());
  Host->ZoomReset();
  EXPECT_FALSE(Host->StoredZoom());
  // The surface follows: at zoom 2 a 400 × 300 host is 200 × 150 logical units.
  Host->SetZoom(2);
  EXPECT_EQ(Host->GetSurface()->LogicalWidth, 200);
  EXPECT_EQ(Host->GetSurface()->LogicalHeight, 150);
  EXPECT_EQ(Host->ClientToSurface(60, 40).X, 30);
  EXPECT_EQ(Host->SurfaceToClient(ZDPoint(30, 20)), (TPoint{60, 40}));
}

TEST_F(HostServices, HintsArePlacedInsideTheWorkAreaAndOffWhenDisabled) {
  const TRect work{0, 0, 1000, 800};
  // The hint is 200 × 50. Anchored at x 900 it would end at 1100, so it moves left to 800.
  // Anchored at y 780 it would end at 830, past 800, so its bottom goes to 770 - 4 = 766 and its
  // top to 716. With the pointer at y 30 that rule gives a top of -24, which is raised to 0.
  struct TCase {
    TPoint Anchor, Pointer;
    TRect Want;
  } cases[] = {
      {{100, 100}, {100, 90}, {100, 100, 300, 150}},   // fits
      {{900, 100}, {900, 90}, {800, 100, 1000, 150}},  // pulled left
      {{-20, 100}, {0, 90}, {0, 100, 200, 150}},       // pulled right
      {{100, 780}, {100, 770}, {100, 716, 300, 766}},  // bottom 4 pixels above the pointer
      {{100, 780}, {100, 30}, {100, 0, 300, 50}},      // then kept below the top
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ZDPlaceHint({0, 0, 200, 50}, c.Anchor, c.Pointer, work), c.Want)
        << c.Anchor.X << "," << c.Anchor.Y;

  // A fixed work area keeps the popup independent of the size of the display the test runs on.
  Form->WorkAreaOverride = {0, 0, 800, 600};
  ASSERT_TRUE(Host->HintPopup(Host->GetHintLayer(), u"A hint & more", 10, 10));
  ASSERT_NE(Host->HintWindow(), nullptr);
  EXPECT_TRUE(Host->HintWindow()->Showing());
  // The OR sets the alpha byte, so the window's colour is opaque whatever alpha the theme entry
  // carries.
  EXPECT_EQ(Host->HintWindow()->Color, Host->GetSurface()->Theme->Colors[ztcTooltip] | 0xFF000000u);
  EXPECT_EQ(Host->HintWindow()->FontHeight, -Host->GetSurface()->Theme->FontSizeSmall);
  Host->HintPopupClose(Host->GetHintLayer());
  // Closing only hides the hint window; the host still returns it afterwards.
  EXPECT_FALSE(Host->HintWindow()->Showing());
  Host->SetVisible(false);
  EXPECT_FALSE(Host->HintPopup(Host->GetHintLayer(), u"x", 0, 0)) << "a hidden host shows no hint";
  Host->SetVisible(true);

  Host->SetHintsEnabled(false);
  EXPECT_FALSE(Host->GetHintLayer()->Visible);
  EXPECT_FALSE(Host->GetHintLayer()->IsShown());
}

TEST_F(HostServices, SlotsPlaceTheirControlAfterEachFrame) {
  auto* slot = NewControl<TZDNativeSlot>(Host->GetSurface()->Root);
  slot->SetBounds(10, 20, 100, 50);
  auto* native = NewComponent<TZDNativeControl>(Form.get());
  native->SetParent(Form.get());
  slot->SetControl(native);
  // Attaching hides the control at once, because its place over the surface is worked out only
  // when the host renders.
  EXPECT_FALSE(native->Visible()) << "hidden until the next frame";
  Host->SetZoom(1.5);
  Host->RenderNow();
  EXPECT_EQ(native->GetParent(), Host);
  // Slot bounds are logical, the control's are pixels: at zoom 1.5 the edges 10, 20, 110, 70
  // become 15, 30, 165, 105. The frame has also moved the control from the form to the host.
  EXPECT_EQ(native->BoundsRect(), (TRect{15, 30, 165, 105}));
  EXPECT_TRUE(native->Visible());

  // Attaching again changes nothing; a zero-size slot hides it and growing shows it again.
  slot->SetControl(native);
  // Checked with no frame in between: a repeated attach that hid the control again would fail
  // here.
  EXPECT_TRUE(native->Visible());
  slot->SetWidth(0);
  Host->RenderNow();
  EXPECT_FALSE(native->Visible());
  slot->SetWidth(100);
  Host->RenderNow();
  EXPECT_TRUE(native->Visible());

  // Slots of another host are left alone by this host's frames.
  auto* other = NewComponent<TZDHostControl>(Form.get());
  other->SetBounds(0, 0, 50, 50);
  other->SetParent(Form.get());
  auto* otherSlot = NewControl<TZDNativeSlot>(other->GetSurface()->Root);
  otherSlot->SetBounds(1, 1, 10, 10);
  auto* otherNative = NewComponent<TZDNativeControl>(Form.get());
  otherSlot->SetControl(otherNative);
  Host->RenderNow();
  // The other host has not rendered, so its slot's control still has no parent.
  EXPECT_EQ(otherNative->GetParent(), nullptr);

  // A freed control leaves the slot empty.
  native->Free();
  EXPECT_EQ(slot->GetControl(), nullptr);
  // A frame with the emptied slot must pass without touching the freed control.
  Host->RenderNow();
}

TEST_F(HostServices, OwnSurfaceSlotsMakeANestedHostThatFollowsTheOuterOne) {
  auto* slot = NewControl<TZDNativeSlot>(Host->GetSurface()->Root);
  slot->SetBounds(10, 10, 80, 60);
  auto* child = NewControl<TZDPanel>(slot);
  child->SetBounds(0, 0, 20, 20);
  slot->OwnSurface = true;
  // Theme colour, frame interval and zoom are set on the outer host before the frame, and the
  // nested host must show all three after it.
  Host->GetTheme()->SetColor(ztcAccent, 0xFF00FF00u);
  Host->SetFrameInterval(40);
  Host->SetZoom(2);
  Host->RenderNow();
  TZDHostControl* nested = slot->OwnHost();
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(slot->GetControl(), nested);
  // The slot's children move to the nested surface's root, which leaves the slot itself with none.
  EXPECT_EQ(child->Parent, nested->GetSurface()->Root);
  EXPECT_EQ(slot->GetChildCount(), 0);
  EXPECT_EQ(nested->GetTheme()->GetColor(ztcAccent), 0xFF00FF00u);
  EXPECT_DOUBLE_EQ(nested->GetZoom(), 2);
  EXPECT_EQ(nested->GetFrameInterval(), 40);
  // Edges 10, 10, 90, 70 at zoom 2.
  EXPECT_EQ(nested->BoundsRect(), (TRect{20, 20, 180, 140}));
  // The outer frame interval passes straight to a directly placed host, and zoom keys of the nested
  // host act on the outer one.
  Host->SetFrameInterval(25);
  // No frame is rendered between the change and this check.
  EXPECT_EQ(nested->GetFrameInterval(), 25);
  EXPECT_EQ(nested->ZoomTarget(), Host);

  // A slot with an attached control makes no host of its own.
  auto* slot2 = NewControl<TZDNativeSlot>(Host->GetSurface()->Root);
  slot2->SetBounds(0, 0, 10, 10);
  slot2->OwnSurface = true;
  auto* native = NewComponent<TZDNativeControl>(Form.get());
  slot2->SetControl(native);
  Host->RenderNow();
  EXPECT_EQ(slot2->OwnHost(), nullptr);
}

// Runs without the fixture: streaming a slot needs no window or host.
TEST(NativeSlotStreaming, OwnSurfaceIsStoredAndReadBack) {
  // ReadControl is told no type, so the slot's class has to be known before reading.
  RegisterHostClasses();
  TOwned<TComponent> form(New<TComponent>());
  auto* slot = NewComponent<TZDNativeSlot>(form.get());
  slot->SetName(u"Slot1");
  slot->OwnSurface = true;
  TBinaryObjectWriter w;
  WriteControl(w, slot, form.get());
  TBinaryObjectReader r(w.Bytes);
  // A second owner, since the first one still holds a component named Slot1.
  TOwned<TComponent> form2(New<TComponent>());
  auto* back = dynamic_cast<TZDNativeSlot*>(ReadControl(r, form2.get(), nullptr));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->OwnSurface);
  // Never set by this test, so a slot read back has its border off without being told.
  EXPECT_FALSE(back->BorderVisible);
  EXPECT_EQ(back->GetName(), u"Slot1");
}

}  // namespace
}  // namespace zp
