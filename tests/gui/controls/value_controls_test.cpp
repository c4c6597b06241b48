#include "gui/controls/value_controls.h"

#include <gtest/gtest.h>

#include "foundation/base/utf.h"
#include "gui/controls/form_stream.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

TEST(Slider, SnapsClampsAndMapsEitherRangeOrder) {
  TOwned<TZDSlider> s(New<TZDSlider>());
  s->Step = 5;
  struct TCase {
    Single In, Out;
  };
  for (const TCase c :
       {TCase{12.4f, 10}, TCase{12.5f, 10}, TCase{13, 15}, TCase{17.5f, 20}, TCase{130, 100}, TCase{-3, 0}}) {
    s->SetValue(c.In);
    EXPECT_EQ(s->GetValue(), c.Out) << c.In;
  }
  TOwned<TZDSlider> rev(New<TZDSlider>());
  rev->SetMin(100);
  rev->SetMax(0);
  rev->SetValue(150);
  EXPECT_EQ(rev->GetValue(), 100);
  EXPECT_FLOAT_EQ(rev->ThumbCenter().X, rev->TrackRect().Left);
  rev->SetValue(-1);
  EXPECT_EQ(rev->GetValue(), 0);
  EXPECT_FLOAT_EQ(rev->ThumbCenter().X, rev->TrackRect().Right);
  // Vertical sliders grow upwards.
  TOwned<TZDSlider> v(New<TZDSlider>());
  v->Orientation = zoVertical;
  v->SetBounds(0, 0, 24, 200);
  v->SetValueFromPos(12, 8);
  EXPECT_EQ(v->GetValue(), 100);
  v->SetValueFromPos(12, 100);  // track 8..192
  EXPECT_FLOAT_EQ(v->GetValue(), 50);
}

TEST(Slider, KeysWheelAndPointer) {
  TGuiSurfaceFixture f;
  TZDSlider* s = NewControl<TZDSlider>(f.Root());
  s->SetBounds(0, 0, 216, 24);  // track 8..208: 2 units per value
  int changes = 0;
  s->OnChange = [&](TZDControl*) { ++changes; };
  s->SetValue(50);
  changes = 0;
  struct TCase {
    Word Key;
    Single Value;
  };
  for (const TCase c : {TCase{ZDKeyHome, 0}, TCase{ZDKeyHome, 0}, TCase{ZDKeyPageUp, 10},
                        TCase{ZDKeyRight, 11}, TCase{ZDKeyDown, 10}, TCase{ZDKeyEnd, 100}}) {
    Word k = c.Key;
    s->KeyDown(k, {});
    EXPECT_EQ(k, 0);
    EXPECT_FLOAT_EQ(s->GetValue(), c.Value);
  }
  EXPECT_EQ(changes, 5);                        // the second Home changed nothing
  EXPECT_TRUE(s->MouseWheel(120, 10, 10, {}));  // at Max: consumed, unchanged
  EXPECT_EQ(s->GetValue(), 100);
  EXPECT_EQ(changes, 5);
  EXPECT_TRUE(s->MouseWheel(-120, 10, 10, {}));
  EXPECT_FLOAT_EQ(s->GetValue(), 98);
  Word other = 65;
  s->KeyDown(other, {});
  EXPECT_EQ(other, 65);

  f.Surface->MouseDown(zmbLeft, 58, 12, {zssLeft});
  EXPECT_FLOAT_EQ(s->GetValue(), 25);
  f.Surface->MouseMove(108, 12, {zssLeft});
  EXPECT_FLOAT_EQ(s->GetValue(), 50);
  f.Surface->MouseMove(400, 12, {zssLeft});
  EXPECT_FLOAT_EQ(s->GetValue(), 100);
  f.Surface->MouseUp(zmbLeft, 400, 12, {});
  f.Surface->MouseMove(8, 12, {});
  EXPECT_FLOAT_EQ(s->GetValue(), 100);
}

TEST(Knob, GeometryAndTooSmallToPaint) {
  TGuiSurfaceFixture f;
  TZDKnob* k = NewControl<TZDKnob>(f.Root());
  TZDFont* font = k->GetFont();
  ASSERT_NE(font, nullptr);
  // The height that leaves a 16-unit text line whatever the surface font's line height.
  k->SetBounds(0, 0, 64, 64 + font->LineHeight);
  f.Tick(0);
  EXPECT_FLOAT_EQ(k->LastRadius(), 28);
  EXPECT_FLOAT_EQ(k->LastCenter().X, 32);
  EXPECT_FLOAT_EQ(k->LastCenter().Y, 32);
  EXPECT_FLOAT_EQ(k->Angle(), 3.0f * 3.14159265f / 2);  // the middle points straight up

  TGuiSurfaceFixture g;
  g.Tick(0);
  const LongInt bare = g.Surface->BaseList->VertexCount;
  TZDKnob* tiny = NewControl<TZDKnob>(g.Root());
  tiny->SetBounds(0, 0, 20, 20);
  g.Tick(0);
  EXPECT_EQ(tiny->LastRadius(), 0);
  EXPECT_EQ(g.Surface->BaseList->VertexCount, bare);
}

TEST(Knob, DragWheelKeysAndDefault) {
  TGuiSurfaceFixture f;
  TZDKnob* k = NewControl<TZDKnob>(f.Root());
  k->SetBounds(0, 0, 64, 80);
  int changes = 0;
  k->OnChange = [&](TZDControl*) { ++changes; };
  struct TCase {
    TZDShiftState Shift;
    Single Delta;
  };
  for (const TCase c : {TCase{{}, 0.1f}, TCase{{zssCtrl}, 0.01f}}) {
    k->SetValue(0.5f);
    f.Surface->MouseDown(zmbLeft, 30, 50, TZDShiftState{zssLeft});
    EXPECT_FLOAT_EQ(k->GetValue(), 0.5f);  // a press alone changes nothing
    TZDShiftState held = c.Shift;
    held.Include(zssLeft);
    f.Surface->MouseMove(30, 35, held);
    EXPECT_NEAR(k->GetValue(), 0.5f + c.Delta, 1e-6);
    f.Surface->MouseMove(30, 50, held);  // back to the start: exactly the start value
    EXPECT_FLOAT_EQ(k->GetValue(), 0.5f);
    f.Surface->MouseUp(zmbLeft, 30, 50, {});
  }
  EXPECT_TRUE(k->WantsCtrlWheel());
  k->SetValue(0.5f);
  EXPECT_TRUE(k->MouseWheel(120, 0, 0, {}));
  EXPECT_FLOAT_EQ(k->GetValue(), 0.52f);
  k->MouseWheel(-120, 0, 0, {zssCtrl});
  EXPECT_FLOAT_EQ(k->GetValue(), 0.518f);
  Word key = ZDKeyPageUp;
  k->KeyDown(key, {});
  EXPECT_EQ(key, ZDKeyPageUp);
  key = ZDKeyHome;
  k->KeyDown(key, {});
  EXPECT_EQ(k->GetValue(), 0);

  k->Default = 0.25f;
  k->SetValue(0.25f);
  changes = 0;
  k->DblClick();
  EXPECT_EQ(changes, 0);
  k->SetValue(0.8f);
  k->DblClick();
  EXPECT_EQ(k->GetValue(), 0.25f);
  EXPECT_EQ(changes, 2);
}

TEST(ScrollBar, PositionRangeAndThumb) {
  TOwned<TZDScrollBar> b(New<TZDScrollBar>());
  int changes = 0;
  b->OnChange = [&](TZDControl*) { ++changes; };
  struct TCase {
    Single In, Out;
  };
  for (const TCase c : {TCase{95, 90}, TCase{-5, 0}, TCase{40, 40}}) {
    b->SetPosition(c.In);
    EXPECT_EQ(b->GetPosition(), c.Out);
  }
  EXPECT_EQ(changes, 3);
  b->SetMax(30);
  EXPECT_EQ(b->GetPosition(), 20);
  b->SetMax(1000);
  EXPECT_FLOAT_EQ(b->ThumbLength(), 18);
  b->SetPageSize(150);
  b->SetMax(100);
  EXPECT_FALSE(b->CanScroll());
  EXPECT_EQ(b->GetPosition(), 0);
  EXPECT_FALSE(b->MouseWheel(-120, 5, 5, {}));
  b->SetPageSize(-4);
  EXPECT_EQ(b->GetPageSize(), 0);
}

TEST(ScrollBar, PagesOnceDragsAndDrawsNoThumbWhenItCannotScroll) {
  TGuiSurfaceFixture f;
  TZDScrollBar* b = NewControl<TZDScrollBar>(f.Root());
  b->SetBounds(0, 0, 12, 104);  // track 100: the thumb at its minimum 18, 82 units free
  int changes = 0;
  b->OnChange = [&](TZDControl*) { ++changes; };
  f.Surface->MouseDown(zmbLeft, 6, 80, {zssLeft});
  EXPECT_EQ(b->GetPosition(), 10);
  for (int i = 0; i < 5; ++i) f.Tick(100);  // held: no repeat
  EXPECT_EQ(b->GetPosition(), 10);
  f.Surface->MouseUp(zmbLeft, 6, 80, {});
  f.Surface->MouseDown(zmbLeft, 6, 5, {zssLeft});
  EXPECT_EQ(b->GetPosition(), 0);
  f.Surface->MouseUp(zmbLeft, 6, 5, {});
  EXPECT_EQ(changes, 2);

  // Grab the thumb 4 units in and drag it to the middle.
  f.Surface->MouseDown(zmbLeft, 6, 6, {zssLeft});
  EXPECT_TRUE(b->Dragging());
  f.Surface->MouseMove(6, 47, {zssLeft});  // (47 - 4 - 2) / 82 = 0.5
  EXPECT_FLOAT_EQ(b->GetPosition(), 45);
  f.Surface->MouseMove(6, 500, {zssLeft});
  EXPECT_FLOAT_EQ(b->GetPosition(), 90);
  f.Surface->MouseUp(zmbLeft, 6, 500, {});
  EXPECT_FALSE(b->Dragging());
  f.Tick(0);
  EXPECT_TRUE(b->ThumbPainted());
  EXPECT_TRUE(b->MouseWheel(120, 5, 5, {}));
  EXPECT_EQ(b->GetPosition(), 87);

  b->SetPageSize(150);
  f.Tick(0);
  EXPECT_FALSE(b->ThumbPainted());
}

TEST(ProgressBar, FractionTextAndHeight) {
  struct TCase {
    Single Position;
    Single Fraction;
    const char16_t* Text;
  };
  TOwned<TZDProgressBar> p(New<TZDProgressBar>());
  EXPECT_FALSE(p->HitTestVisible);
  for (const TCase c : {TCase{150, 1, u"100%"}, TCase{-20, 0, u"0%"}, TCase{42.5f, 0.425f, u"42%"}}) {
    p->SetPosition(c.Position);
    EXPECT_EQ(p->GetPosition(), c.Position);
    EXPECT_FLOAT_EQ(p->Fraction(), c.Fraction);
    EXPECT_EQ(p->PercentText(), c.Text);
  }
  // Shown only from 14 units high.
  for (Single h : {14.0f, 12.0f}) {
    TGuiSurfaceFixture f;
    f.Tick(0);
    TZDProgressBar* bar = NewControl<TZDProgressBar>(f.Root());
    bar->SetBounds(0, 0, 200, h);
    f.Tick(0);
    const LongInt plain = f.Surface->BaseList->VertexCount;
    bar->ShowText = true;
    bar->Invalidate();
    f.Tick(0);
    EXPECT_EQ(f.Surface->BaseList->VertexCount > plain, h >= 14) << h;
  }
}

// Writes from's own properties, reads them into a new control of the same class (each name must be one
// it reads) and checks that the copy writes the same bytes.
template <class T>
TOwned<T> CopyOwnProperties(T* from) {
  TBinaryObjectWriter w;
  from->WriteOwnProperties(w);
  TOwned<T> to(New<T>());
  TBinaryObjectReader r(w.Bytes);
  while (!r.AtEnd()) {
    const UnicodeString name = r.ReadPropName();
    EXPECT_TRUE(to->ReadOwnProperty(r, name)) << U8(name);
  }
  TBinaryObjectWriter again;
  to->WriteOwnProperties(again);
  EXPECT_EQ(again.Bytes, w.Bytes);
  return to;
}

TEST(ValueControls, NonDefaultPropertiesAndOnChangeSlotRoundTrip) {
  TOwned<TZDSlider> s(New<TZDSlider>());
  s->SetMin(-10);
  s->SetMax(10);
  s->Step = 0.5f;
  s->SetValue(2.5f);
  s->Orientation = zoVertical;
  s->ShowValue = true;
  s->Decimals = 1;
  const TOwned<TZDSlider> s2 = CopyOwnProperties(s.get());
  EXPECT_EQ(s2->GetMin(), -10);
  EXPECT_EQ(s2->GetValue(), 2.5f);
  EXPECT_EQ(s2->Step, 0.5f);
  EXPECT_EQ(s2->Orientation, zoVertical);
  EXPECT_TRUE(s2->ShowValue);
  EXPECT_EQ(s2->Decimals, 1);

  TOwned<TZDKnob> k(New<TZDKnob>());
  k->Caption = u"Gain";
  k->Decimals = 0;
  k->ShowValue = false;
  k->Default = 0.25f;
  const TOwned<TZDKnob> k2 = CopyOwnProperties(k.get());
  EXPECT_EQ(k2->Caption, u"Gain");
  EXPECT_EQ(k2->Decimals, 0);
  EXPECT_FALSE(k2->ShowValue);
  EXPECT_EQ(k2->Default, 0.25f);

  TOwned<TZDScrollBar> b(New<TZDScrollBar>());
  b->SetOrientation(zoHorizontal);
  b->SetMax(50);
  b->SetPosition(7);
  b->SmallStep = 2;
  const TOwned<TZDScrollBar> b2 = CopyOwnProperties(b.get());
  EXPECT_EQ(b2->GetOrientation(), zoHorizontal);
  EXPECT_EQ(b2->GetPosition(), 7);
  EXPECT_EQ(b2->SmallStep, 2);

  TOwned<TZDProgressBar> p(New<TZDProgressBar>());
  p->ShowText = true;
  p->SetPosition(30);
  const TOwned<TZDProgressBar> p2 = CopyOwnProperties(p.get());
  EXPECT_TRUE(p2->ShowText);
  EXPECT_EQ(p2->GetPosition(), 30);

  // The OnChange slot of each control that has one sets the handler its setter calls.
  int changes = 0;
  const TZDNotifyEvent count = [&changes](TZDControl*) { ++changes; };
  for (TZDControl* c : {static_cast<TZDControl*>(s2.get()), static_cast<TZDControl*>(k2.get()),
                        static_cast<TZDControl*>(b2.get())}) {
    std::vector<const char16_t*> names;
    c->EventNames(names);
    EXPECT_EQ(UnicodeString(names.back()), u"OnChange");
    TZDEventSlot slot;
    ASSERT_TRUE(c->EventSlot(u"OnChange", slot));
    EXPECT_FALSE(slot.IsSet());
    slot.Set(std::any(count));
    EXPECT_TRUE(slot.IsSet());
  }
  s2->SetValue(0);
  k2->SetValue(1);
  b2->SetPosition(0);
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace zp
