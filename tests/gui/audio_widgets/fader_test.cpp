/*
 * Exercises the fader's value rules, held peak, geometry, unity mark, input and stored form.
 * Calculations run on a bare control; dragging, decay and painting need the surface fixture, whose
 * ticks supply the time. Geometry is asked of the control itself, through calls such as CapRect
 * and TravelTop, so the drag test follows the layout. Most tests carry the value forward from one
 * step to the next, so inserting a step changes what later checks expect.
 */
#include "gui/audio_widgets/fader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gui/audio_widgets/meter_ramp.h"
#include "gui/audio_widgets/wave_scrubber.h"
#include "gui/controls/form_io.h"
#include "gui/controls/value_controls.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

TEST(Fader, StepSnapsTiesToEvenAndClampsEitherOrder) {
  TOwned<TZDFader> f(New<TZDFader>());
  int changes = 0;
  f->OnChange = [&](TZDControl*) { ++changes; };
  f->Step = 0.25f;
  struct TCase {
    Single In, Out;
  };
  // A value is divided by Step and a tie goes to the even count: 0.375 / 0.25 = 1.5 becomes 2
  // steps, 0.625 / 0.25 = 2.5 also becomes 2, and 0.875 / 0.25 = 3.5 becomes 4.
  for (const TCase c : {TCase{0.375f, 0.5f}, TCase{0.625f, 0.5f}, TCase{0.875f, 1.0f}, TCase{0.1f, 0.0f},
                        TCase{7, 1}, TCase{-3, 0}}) {
    f->SetValue(c.In);
    EXPECT_FLOAT_EQ(f->GetValue(), c.Out) << c.In;
  }
  EXPECT_EQ(changes, 5);  // 0.625 gave the 0.5 it already had
  f->Step = 0;
  f->SetMin(10);
  f->SetMax(-10);
  EXPECT_FLOAT_EQ(f->GetValue(), 1);  // 0 was pulled into 1..10 by the new minimum and stays inside -10..10
  f->SetValue(50);
  EXPECT_FLOAT_EQ(f->GetValue(), 10);
  // Fractions run from Min to Max even when Min is the larger: 10 + 0.25 * (-10 - 10) = 5.
  f->SetFraction(0.25f);
  EXPECT_FLOAT_EQ(f->GetValue(), 5);
}

TEST(Fader, HeldPeakHalvesPerHalfLifeUntilItMeetsTheLevel) {
  TGuiSurfaceFixture s(300, 300);
  auto* f = NewControl<TZDFader>(s.Root());
  f->SetLevel(0.5f);
  f->SetLevel(0.2f);
  EXPECT_FLOAT_EQ(f->GetPeak(), 0.5f);
  EXPECT_TRUE(s.Surface->IsAnimating());
  // 1500 ms is one default half-life, so the peak falls from 0.5 to 0.25. A second one would give
  // 0.125, but the level of 0.2 stops it, and the animation ends there.
  s.Tick(1500);
  EXPECT_NEAR(f->GetPeak(), 0.25f, 1e-6);
  s.Tick(1500);
  EXPECT_FLOAT_EQ(f->GetPeak(), 0.2f);
  EXPECT_FALSE(s.Surface->IsAnimating());
  // With a half-life of 0 the peak drops to the level on the next tick; with PeakHold off it
  // follows the level without waiting for a tick.
  f->PeakHalfLife = 0;
  f->SetLevel(0.9f);
  f->SetLevel(0.1f);
  s.Tick(16);
  EXPECT_FLOAT_EQ(f->GetPeak(), 0.1f);
  f->PeakHold = false;
  f->SetLevel(0.8f);
  f->SetLevel(0.3f);
  EXPECT_FLOAT_EQ(f->GetPeak(), 0.3f);
  // Every painted part at once: caption plate, lit meter with a held peak, cap light and glow.
  f->PeakHold = true;
  f->PeakHalfLife = 1.5f;
  f->SetCaption(u"Deck A");
  f->ThemeColors = true;
  f->SetLevel(0.9f);
  f->SetLevel(0.6f);
  s.Surface->MouseDown(zmbLeft, 32, f->CapRect().CenterY(), {zssLeft});
  s.Surface->Render();
  EXPECT_LT(f->LabelRect().Top, f->Height);
  // The level is 0.6 and the peak 0.9, so the meter is lit near its bottom and dark near its top.
  EXPECT_NE(s.PixelAt(LongInt(f->MeterRect().CenterX()), LongInt(f->MeterRect().Bottom - 3)),
            s.PixelAt(LongInt(f->MeterRect().CenterX()), LongInt(f->MeterRect().Top + 3)));
  s.Surface->MouseUp(zmbLeft, 32, f->CapRect().CenterY(), {});
}

TEST(Fader, GeometryOfTheDefaultFader) {
  TOwned<TZDFader> f(New<TZDFader>());
  EXPECT_EQ(f->Width, 64);
  EXPECT_EQ(f->Height, 280);
  // The cap is 0.4 of the width (25.6) and 1.8 times as high as wide (46.08). Travel starts half a
  // cap plus 6 pixels from each end: 23.04 + 6 = 29.04, and 280 - 29.04 = 250.96.
  EXPECT_FLOAT_EQ(f->CapWidth(), 25.6f);
  EXPECT_FLOAT_EQ(f->CapHeight(), 46.08f);
  EXPECT_FLOAT_EQ(f->TravelTop(), 29.04f);
  EXPECT_FLOAT_EQ(f->TravelBottom(), 250.96f);
  EXPECT_EQ(f->SegmentCount(), 73);
  EXPECT_FLOAT_EQ(f->ValueToY(1), 29.04f);
  EXPECT_FLOAT_EQ(f->YToValue(250.96f), 0);
  const TZDRect s0 = f->SegmentRect(0);
  EXPECT_FLOAT_EQ(s0.Bottom, 250.96f);
  EXPECT_EQ(f->MeterColor(0.5f), 0xFFFFFF00u);
  // 0.125 lies halfway between blue at 0 and green at 0.25; yellow follows at 0.5.
  EXPECT_EQ(f->MeterColor(0.125f), ZDColorLerp(0xFF0000FF, 0xFF00FF00, 0.5f));
}

TEST(Fader, UnityMarkOnlyInsideTheRange) {
  TGuiSurfaceFixture s;
  auto* f = NewControl<TZDFader>(s.Root());
  const TZDColor band = ZDColorAlpha(0xFF40C8FF, 0.19f);
  // Looks for the exact blended colour of the mark, so a change to its RGB or opacity has to be
  // repeated in band.
  auto hasBand = [&] {
    s.Surface->BuildLists();
    const TZDDrawList* l = s.Surface->BaseList;
    for (LongInt i = 0; i < l->VertexCount; ++i)
      if (l->Vertices[size_t(i)].Color == band) return true;
    return false;
  };
  EXPECT_FALSE(f->UnityMarkShown());
  EXPECT_FALSE(hasBand());
  f->UnityValue = 0.75f;
  // UnityValue is assigned directly, so the repaint is requested by hand.
  f->Invalidate();
  EXPECT_TRUE(f->UnityMarkShown());
  EXPECT_TRUE(hasBand());
  f->SetValue(0.76f);
  // Snapping reaches only nearby values: 0.76 is 0.01 away and is pulled in, 0.8 is 0.05 away and
  // stays.
  f->SnapToUnity();
  EXPECT_FLOAT_EQ(f->GetValue(), 0.75f);
  f->SetValue(0.8f);
  f->SnapToUnity();
  EXPECT_FLOAT_EQ(f->GetValue(), 0.8f);
}

TEST(Fader, WheelKeysAndDoubleClick) {
  TGuiSurfaceFixture s;
  auto* f = NewControl<TZDFader>(s.Root());
  f->SetValue(0.5f);
  EXPECT_TRUE(f->MouseWheel(120, 10, 10, {}));
  // A notch is worth 0.02, and a tenth of that, 0.002, with Shift.
  EXPECT_FLOAT_EQ(f->GetValue(), 0.52f);
  f->MouseWheel(-120, 10, 10, {zssShift});
  EXPECT_FLOAT_EQ(f->GetValue(), 0.518f);
  struct TCase {
    Word Key;
    Single Value;
  };
  f->SetValue(0.5f);
  // Each row starts from the value the row before left: page keys move by 0.1, arrows by 0.01, and
  // End and Home go to the limits.
  for (const TCase c : {TCase{ZDKeyPageUp, 0.6f}, TCase{ZDKeyDown, 0.59f}, TCase{ZDKeyRight, 0.6f},
                        TCase{ZDKeyPageDown, 0.5f}, TCase{ZDKeyEnd, 1}, TCase{ZDKeyHome, 0}}) {
    Word k = c.Key;
    f->KeyDown(k, {});
    EXPECT_EQ(k, 0);
    EXPECT_NEAR(f->GetValue(), c.Value, 1e-6) << c.Key;
  }
  // Home left the value at 0, so 0.75 can only come from the double click, which restores the
  // default.
  f->DblClick();
  EXPECT_FLOAT_EQ(f->GetValue(), 0.75f);
}

TEST(Fader, OnlyAPressOnTheCapDrags) {
  TGuiSurfaceFixture s(300, 300);
  auto* f = NewControl<TZDFader>(s.Root());
  f->SetValue(0.5f);
  const TZDRect cap = f->CapRect();
  // Beside the cap (on the meter): the value stays.
  s.Surface->MouseDown(zmbLeft, 50, cap.CenterY(), {zssLeft});
  s.Surface->MouseMove(50, cap.CenterY() - 60, {zssLeft});
  s.Surface->MouseUp(zmbLeft, 50, cap.CenterY() - 60, {});
  EXPECT_FLOAT_EQ(f->GetValue(), 0.5f);
  // On the cap: the value follows the travel, a tenth of it with Shift.
  const Single travel = f->TravelBottom() - f->TravelTop();
  // The cap is grabbed 10 pixels below its centre and must not jump to the pointer; only movement
  // from there counts. Moving up 10 + 12.192 = 22.192 pixels is a tenth of the 221.92 travel,
  // giving 0.6.
  s.Surface->MouseDown(zmbLeft, 32, cap.CenterY() + 10, {zssLeft});
  EXPECT_TRUE(f->CapDrag());
  s.Surface->MouseMove(32, cap.CenterY() - 12.192f, {zssLeft});
  EXPECT_NEAR(f->GetValue(), 0.5f + 22.192f / travel, 1e-5);
  // Shift pressed in mid-drag slows only the movement that follows: the same distance again adds
  // 0.01, and the 0.1 already gained is kept.
  s.Surface->MouseMove(32, cap.CenterY() - 12.192f - 22.192f, {zssLeft, zssShift});
  EXPECT_NEAR(f->GetValue(), 0.5f + 1.1f * 22.192f / travel, 1e-5);
  s.Surface->MouseUp(zmbLeft, 32, 0, {});
  EXPECT_FALSE(f->CapDrag());
}

TEST(Fader, StoredFormKeepsItsSettings) {
  // Reading creates the control from its stored class name, so the classes must be registered
  // first.
  ZDRegisterAudioWidgetClasses();
  TOwned<TZDFader> f(New<TZDFader>());
  f->SetName(u"DeckA");
  f->SetCaption(u"Deck A");
  f->UnityValue = 0.75f;
  f->Step = 0.01f;
  f->SetValue(0.3f);
  f->LedColor = 0xFF112233;
  f->ShowTicks = false;
  TBinaryObjectWriter w;
  WriteControl(w, f.get(), nullptr);
  TBinaryObjectReader r(w.Bytes);
  TOwned<TZDControl> c(ReadControl(r, nullptr, nullptr));
  auto* g = dynamic_cast<TZDFader*>(c.get());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetCaption(), u"Deck A");
  EXPECT_FLOAT_EQ(g->UnityValue, 0.75f);
  EXPECT_FLOAT_EQ(g->GetValue(), 0.3f);
  EXPECT_EQ(g->LedColor, 0xFF112233u);
  EXPECT_FALSE(g->ShowTicks);
  // ShowMeter was left alone and must come back with its default, unlike ShowTicks, whose changed
  // value has to survive.
  EXPECT_TRUE(g->ShowMeter);
}

}  // namespace
}  // namespace zp
