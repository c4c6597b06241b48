#include "gui/controls/spin_image.h"

#include <gtest/gtest.h>

#include "gui/controls/form_io.h"
#include "gui/controls/value_controls.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

struct TSpinRig {
  TSpinRig() {
    S = NewControl<TZDSpinEdit>(F.Root());
    S->SetBounds(10, 10, 100, 26);
    S->OnChange = [this](TZDControl*) { ++Changes; };
  }
  void TypeInto(UnicodeStringView s) {
    S->Edit()->SetFocus();
    S->Edit()->SelectAll();
    for (WideChar ch : s) F.Char(ch);
  }
  TGuiSurfaceFixture F{300, 100};
  TZDSpinEdit* S = nullptr;
  int Changes = 0;
};

TEST(SpinEdit, TypedTextAppliesOnReturnAndRevertsWhenItIsNoNumber) {
  TSpinRig r;
  r.S->SetDecimals(1);
  EXPECT_EQ(r.S->Edit()->GetText(), u"0.0");
  r.TypeInto(u"12,5");
  EXPECT_TRUE(r.F.Key(ZDKeyReturn));
  EXPECT_EQ(r.S->GetValue(), 12.5);
  EXPECT_EQ(r.S->Edit()->GetText(), u"12.5");
  EXPECT_EQ(r.Changes, 1);
  // Garbage reverts when the field loses focus, without OnChange.
  r.TypeInto(u"abc");
  EXPECT_EQ(r.S->Edit()->GetText(), u"abc");
  r.F.Surface->SetFocused(nullptr);
  EXPECT_EQ(r.S->Edit()->GetText(), u"12.5");
  EXPECT_EQ(r.Changes, 1);
  // A typed number is applied before a step.
  r.TypeInto(u"20");
  r.F.Key(ZDKeyUp);
  EXPECT_EQ(r.S->GetValue(), 21);
  EXPECT_EQ(r.Changes, 3);
}

TEST(SpinEdit, StepsClampToTheRange) {
  TSpinRig r;
  r.S->SetValue(99.5);
  r.Changes = 0;
  r.S->Edit()->SetFocus();
  EXPECT_TRUE(r.F.Key(ZDKeyUp));
  EXPECT_EQ(r.S->GetValue(), 100);
  EXPECT_EQ(r.Changes, 1);
  // At Max a further step changes nothing and fires nothing, but rewrites the text.
  r.S->Edit()->SetText(u"1e2");
  r.F.Key(ZDKeyUp);
  EXPECT_EQ(r.S->Edit()->GetText(), u"100");
  EXPECT_EQ(r.Changes, 1);
  // A wheel notch toward the user (delta <= 0) lowers; the step buttons step once per press.
  EXPECT_TRUE(r.F.Surface->MouseWheel(-120, 40, 20, {}));
  EXPECT_EQ(r.S->GetValue(), 99);
  r.F.Click(10 + 95, 10 + 20);
  EXPECT_EQ(r.S->GetValue(), 98);
  r.F.Click(10 + 95, 10 + 3);
  EXPECT_EQ(r.S->GetValue(), 99);
  r.F.Surface->MouseMove(10 + 95, 10 + 20, {});
  EXPECT_EQ(r.S->HotButton(), 2);
  // With Min above Max every value becomes Min.
  r.S->Min = 10;
  r.S->Max = 5;
  for (Double v : {0.0, 7.0, 50.0}) {
    r.S->SetValue(v);
    EXPECT_EQ(r.S->GetValue(), 10);
  }
}

TEST(SpinEdit, AChangeHandlerMayFreeTheSpinEdit) {
  TSpinRig r;
  r.S->OnChange = [](TZDControl* sender) { sender->Free(); };
  r.TypeInto(u"5");
  r.F.Key(ZDKeyUp);  // applies 5 (the handler frees it) and must not step afterwards
  EXPECT_EQ(r.F.Root()->GetChildCount(), 0);
}

TEST(SpinEdit, NarrowSpinEditKeepsItsEditTenWide) {
  TSpinRig r;
  r.S->SetWidth(20);
  EXPECT_EQ(r.S->Edit()->Width, 10);
  r.S->SetWidth(100);
  EXPECT_EQ(r.S->Edit()->Width, 82);
  EXPECT_EQ(r.S->Edit()->HAlign, zhaRight);
}

TEST(SpinEdit, LoadingClampsWithoutChangeAndStoresOnlyNonDefaults) {
  RegisterClasses({&TZDSpinEdit::StaticClass(), &TZDImage::StaticClass()});
  TOwned<TComponent> form(New<TComponent>());
  auto* s = NewComponent<TZDSpinEdit>(form.get());
  s->Max = 500;
  s->SetValue(250);
  s->Step = 0.5;
  s->SetDecimals(2);
  TBinaryObjectWriter w;
  WriteControl(w, s, form.get());
  TBinaryObjectReader rd(w.Bytes);
  TOwned<TComponent> form2(New<TComponent>());
  auto* b = dynamic_cast<TZDSpinEdit*>(ReadControl(rd, form2.get(), nullptr));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetValue(), 250);
  EXPECT_EQ(b->Max, 500);
  EXPECT_EQ(b->Step, 0.5);
  EXPECT_EQ(b->Edit()->GetText(), u"250.00");
  EXPECT_EQ(b->GetChildCount(), 1);
  // A stored value outside the stored range is clamped when loading ends, without OnChange.
  TOwned<TComponent> form3(New<TComponent>());
  auto* big = NewComponent<TZDSpinEdit>(form3.get());
  big->Max = 1000;
  big->SetValue(900);
  TBinaryObjectWriter w2;
  WriteControl(w2, big, form3.get());
  TBinaryObjectReader rd2(w2.Bytes);
  TOwned<TComponent> form4(New<TComponent>());
  auto* b2 = dynamic_cast<TZDSpinEdit*>(ReadControl(rd2, form4.get(), nullptr));
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(b2->GetValue(), 900);
  b2->SetState(csLoading, true);
  b2->Max = 50;
  int changes = 0;
  b2->OnChange = [&](TZDControl*) { ++changes; };
  b2->Loaded();
  EXPECT_EQ(b2->GetValue(), 50);
  EXPECT_EQ(b2->Edit()->GetText(), u"50");
  EXPECT_EQ(changes, 0);
}

TEST(Image, ModesPlaceTheTexture) {
  TGuiSurfaceFixture f(200, 200);
  TZDImage* img = NewControl<TZDImage>(f.Root());
  img->SetBounds(0, 0, 100, 100);
  TZDTexture* tex = f.Renderer()->CreateTexture(200, 100);
  img->OwnsTexture = true;
  img->SetTexture(tex);
  struct TCase {
    TZDImageMode Mode;
    TZDRect Rect;
  };
  for (const TCase c :
       {TCase{zimFit, ZDRect(0, 25, 100, 75)}, TCase{zimFill, ZDRect(-50, 0, 150, 100)},
        TCase{zimCenter, ZDRect(-50, 0, 150, 100)}, TCase{zimStretch, ZDRect(0, 0, 100, 100)}}) {
    img->Mode = c.Mode;
    const TZDRect r = img->ImageRect();
    EXPECT_TRUE(r.Equals(c.Rect)) << int(c.Mode) << ": " << r.Left << "," << r.Top << "," << r.Right << ","
                                  << r.Bottom;
  }
  // Without a texture or picture: the whole control and the crossed frame.
  img->SetTexture(nullptr);  // frees tex
  EXPECT_TRUE(img->ImageRect().Equals(ZDRect(0, 0, 100, 100)));
  f.Tick(16);
  EXPECT_EQ(f.PixelAt(50, 50), f.Surface->Theme->Colors[ztcBorder]);
}

TEST(Image, OwnedTexturesAreFreedOnceAndTheImageIsNotHit) {
  TGuiSurfaceFixture f(200, 200);
  TZDImage* img = NewControl<TZDImage>(f.Root());
  img->SetBounds(0, 0, 100, 100);
  TZDTexture* first = f.Renderer()->CreateTexture(4, 4);
  TZDTexture* second = f.Renderer()->CreateTexture(4, 4);
  img->OwnsTexture = true;
  img->SetTexture(first);
  img->SetTexture(first);  // the same one again: nothing freed
  EXPECT_TRUE(IsLiveObject(first));
  img->SetTexture(second);
  EXPECT_FALSE(IsLiveObject(first));
  EXPECT_TRUE(IsLiveObject(second));
  // Not owned: left to the caller.
  img->OwnsTexture = false;
  img->SetTexture(nullptr);
  EXPECT_TRUE(IsLiveObject(second));
  second->Free();
  // Hit testing passes through the image unless asked for.
  EXPECT_EQ(f.Surface->ControlAt(50, 50), f.Root());
  img->HitTestVisible = true;
  EXPECT_EQ(f.Surface->ControlAt(50, 50), img);
}

}  // namespace
}  // namespace zp
