#include <gtest/gtest.h>

#include "gui/controls/combo_box.h"
#include "gui/controls/edit.h"
#include "gui/controls/form_io.h"
#include "gui/controls/list_box.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

void FillItems(TZDStrings* items, LongInt n) {
  items->BeginUpdate();
  for (LongInt i = 0; i < n; ++i) items->Add(u"item " + UnicodeString(1, char16_t(u'A' + i % 26)));
  items->EndUpdate();
}

struct TListRig {
  explicit TListRig(LongInt items) {
    L = NewControl<TZDListBox>(F.Root());
    L->SetBounds(0, 0, 160, 200);
    L->OnSelect = [this](TZDControl*) { ++Selects; };
    FillItems(L->GetItems(), items);
    L->SetFocus();
  }
  TGuiSurfaceFixture F{300, 300};
  TZDListBox* L = nullptr;
  int Selects = 0;
};

TEST(ListBox, NavigationOfAnEmptyListDoesNothing) {
  TListRig r(0);
  for (Word k : {ZDKeyPageUp, ZDKeyPageDown, ZDKeyEnd, ZDKeyHome, ZDKeyUp, ZDKeyDown}) {
    EXPECT_TRUE(r.F.Key(k));
    EXPECT_EQ(r.L->GetItemIndex(), -1);
  }
  EXPECT_EQ(r.Selects, 0);
  EXPECT_EQ(r.L->ItemAt(10), -1);
  r.F.Tick(16);  // paints nothing but the box
}

TEST(ListBox, SelectionClampsFiresOnceAndKeysMoveAsTheTableSays) {
  TListRig r(5);
  r.L->SetItemIndex(100);
  EXPECT_EQ(r.L->GetItemIndex(), 4);
  EXPECT_EQ(r.Selects, 1);
  r.L->SetItemIndex(4);
  r.L->SetItemIndex(-9);
  EXPECT_EQ(r.L->GetItemIndex(), -1);
  EXPECT_EQ(r.Selects, 2);
  // Items.Clear with row 3 selected: -1 without OnSelect.
  r.L->SetItemIndex(3);
  r.Selects = 0;
  r.L->GetItems()->Clear();
  EXPECT_EQ(r.L->GetItemIndex(), -1);
  EXPECT_EQ(r.Selects, 0);
  // 50 rows, 8 visible (rows of 22 in 200 - 4).
  FillItems(r.L->GetItems(), 50);
  ASSERT_EQ(r.L->VisibleRows(), 8);
  struct TCase {
    Word Key;
    LongInt Index, Top;
  };
  for (const TCase c :
       {TCase{ZDKeyUp, 0, 0}, TCase{ZDKeyDown, 1, 0}, TCase{ZDKeyPageDown, 9, 2}, TCase{ZDKeyEnd, 49, 42},
        TCase{ZDKeyPageUp, 41, 41}, TCase{ZDKeyHome, 0, 0}, TCase{ZDKeyPageUp, 0, 0}}) {
    EXPECT_TRUE(r.F.Key(c.Key));
    EXPECT_EQ(r.L->GetItemIndex(), c.Index) << c.Key;
    EXPECT_EQ(r.L->TopIndex(), c.Top) << c.Key;
  }
  EXPECT_EQ(r.Selects, 6);
  // Other keys go on to the parent.
  EXPECT_FALSE(r.F.Key(ZDKeyA));
}

TEST(ListBox, PixelScrollingOffsetsRowsAndHitTests) {
  TListRig r(50);
  const Single ih = r.L->GetItemHeight();
  ASSERT_EQ(ih, 22);
  r.L->Bar()->SetPosition(4);
  EXPECT_TRUE(r.L->ScrollByPixels(0, -ih / 2));  // half a row further down
  EXPECT_EQ(r.L->TopIndex(), 4);
  EXPECT_FLOAT_EQ(r.L->ItemRect(4).Top, 2 - ih / 2);
  EXPECT_EQ(r.L->ItemAt(2 + ih / 4), 4);
  EXPECT_EQ(r.L->ItemAt(2 + ih * 3 / 4), 5);
  EXPECT_EQ(r.L->ItemAt(1), -1);
  EXPECT_FALSE(r.L->ScrollByPixels(5, 0));
  // The wheel moves three rows per notch.
  r.L->Bar()->SetPosition(10);
  EXPECT_TRUE(r.F.Surface->MouseWheel(-120, 50, 50, {}));
  EXPECT_EQ(r.L->Bar()->GetPosition(), 13);
  EXPECT_TRUE(r.F.Surface->MouseWheel(120, 50, 50, {}));
  EXPECT_EQ(r.L->Bar()->GetPosition(), 10);
  // A click selects the row under it; the hover row follows the pointer.
  r.F.Click(40, 2 + ih * 2.5f);
  EXPECT_EQ(r.L->GetItemIndex(), 12);
  r.F.Surface->MouseMove(40, 2 + ih * 0.5f, {});
  EXPECT_EQ(r.L->HotRow(), 10);
  r.F.Surface->MouseLeave();
  EXPECT_EQ(r.L->HotRow(), -1);
  // All rows fit: the wheel is not taken and the bar hides.
  TListRig few(3);
  EXPECT_FALSE(few.L->Bar()->Visible);
  EXPECT_FALSE(few.F.Surface->MouseWheel(-120, 50, 50, {}));
  EXPECT_FALSE(few.L->ScrollByPixels(0, 10));
}

TEST(ListBox, DrawItemReplacesTheRowPaintingAndOnlyVisibleRowsArePainted) {
  TListRig r(1000);
  r.L->SetItemIndex(0);
  r.F.Tick(16);
  const TZDTheme* t = r.F.Surface->Theme;
  EXPECT_EQ(r.F.PixelAt(100, 2 + 11), t->Colors[ztcAccent]);  // the selection fill, right of the text
  std::vector<LongInt> painted;
  r.L->OnDrawItem = [&](TZDControl*, TZDCanvas*, LongInt index, const TZDRect&, bool, bool) {
    painted.push_back(index);
  };
  r.L->Bar()->SetPosition(500.5f);
  r.F.Tick(16);
  EXPECT_EQ(painted, (std::vector<LongInt>{500, 501, 502, 503, 504, 505, 506, 507, 508}));
  r.L->Bar()->SetPosition(0);
  r.F.Tick(16);
  EXPECT_NE(r.F.PixelAt(100, 2 + 11), t->Colors[ztcAccent]);
}

struct TComboRig {
  explicit TComboRig(LongInt items, Single top = 10) {
    C = NewControl<TZDComboBox>(F.Root());
    C->SetBounds(10, top, 160, 26);
    C->OnChange = [this](TZDControl*) { ++Changes; };
    FillItems(C->GetItems(), items);
    Changes = 0;
  }
  TGuiSurfaceFixture F{400, 400};
  TZDComboBox* C = nullptr;
  int Changes = 0;
};

TEST(ComboBox, EmptyShowsThePlaceholderAndNeverOpens) {
  TComboRig r(0);
  r.C->Placeholder = u"Choose";
  r.F.Click(50, 20);
  EXPECT_FALSE(r.C->Dropped());
  EXPECT_TRUE(r.F.Surface->Overlays.empty());
  r.F.Tick(16);
  LongInt dim = 0;
  for (LongInt x = 18; x < 80; ++x)
    for (LongInt y = 10; y < 36; ++y) dim += r.F.PixelAt(x, y) == r.F.Surface->Theme->Colors[ztcTextDim];
  EXPECT_GT(dim, 0);
  r.F.Key(ZDKeyReturn);
  EXPECT_FALSE(r.C->Dropped());
}

TEST(ComboBox, OpenListCentresTheSelectionAndOpensUpwardOnlyWithRoom) {
  struct TCase {
    LongInt Selected, Top;
  };
  for (const TCase c : {TCase{15, 11}, TCase{2, 0}, TCase{19, 12}, TCase{-1, 0}}) {
    TComboRig r(20);
    r.C->SetItemIndex(c.Selected);
    r.F.Click(50, 20);
    ASSERT_TRUE(r.C->Dropped());
    EXPECT_EQ(r.C->ListTop(), c.Top);
    EXPECT_EQ(r.C->HotRow(), c.Selected);
    EXPECT_FALSE(r.C->OpensUpward());
  }
  // The list needs 8 x 24 + 6 = 198: at y 300 it opens upward, at y 150 there is no room above either.
  TComboRig low(20, 300);
  low.C->OpenList();
  EXPECT_TRUE(low.C->OpensUpward());
  EXPECT_FLOAT_EQ(low.C->DropRect().Bottom, -2);
  TComboRig mid(20, 190);
  mid.F.Surface->Resize(400, 300);
  mid.C->OpenList();
  EXPECT_FALSE(mid.C->OpensUpward());
}

TEST(ComboBox, TrackPagesWithoutClosingAndRowsCommitOnClick) {
  TComboRig r(20);
  r.C->SetItemIndex(15);
  r.Changes = 0;
  r.F.Click(50, 20);
  ASSERT_EQ(r.C->ListTop(), 11);
  // The overlay shows the hot row (15, the fifth shown) in the accent colour.
  r.F.Tick(16);
  const Single rowTop = 10 + r.C->DropRect().Top + 2 + 4 * 24;
  EXPECT_EQ(r.F.PixelAt(110, LongInt(rowTop + 12)), r.F.Surface->Theme->Colors[ztcAccent]);
  EXPECT_NE(r.F.PixelAt(110, LongInt(rowTop - 12)), r.F.Surface->Theme->Colors[ztcAccent]);
  const TZDRect track = r.C->ScrollTrackRect();
  const TZDRect thumb = r.C->ScrollThumbRect();
  ASSERT_GT(thumb.Top, track.Top + 4);
  // Surface coordinates: the combo box is at (10, 10).
  r.F.Click(10 + track.CenterX(), 10 + track.Top + 2);
  EXPECT_TRUE(r.C->Dropped());
  EXPECT_EQ(r.C->ListTop(), 3);
  // Dragging the thumb to the bottom shows the last rows.
  const TZDRect th = r.C->ScrollThumbRect();
  r.F.Surface->MouseDown(zmbLeft, 10 + th.CenterX(), 10 + th.Top + 1, TZDShiftState{zssLeft});
  EXPECT_TRUE(r.C->ThumbDragging());
  r.F.Surface->MouseMove(10 + th.CenterX(), 10 + track.Bottom + 50, TZDShiftState{zssLeft});
  r.F.Surface->MouseUp(zmbLeft, 10 + th.CenterX(), 10 + track.Bottom + 50, {});
  EXPECT_EQ(r.C->ListTop(), 12);
  EXPECT_TRUE(r.C->Dropped());
  // A click on a row selects it and closes the list.
  const TZDRect drop = r.C->DropRect();
  r.F.Click(30, 10 + drop.Top + 2 + 24 * 1.5f);
  EXPECT_FALSE(r.C->Dropped());
  EXPECT_EQ(r.C->GetItemIndex(), 13);
  EXPECT_EQ(r.Changes, 1);
  EXPECT_TRUE(r.F.Surface->Overlays.empty());
  // A press outside the list and the box closes it without a change.
  r.F.Click(50, 20);
  ASSERT_TRUE(r.C->Dropped());
  r.F.Click(390, 390);
  EXPECT_FALSE(r.C->Dropped());
  EXPECT_EQ(r.Changes, 1);
}

TEST(ComboBox, WheelKeysAndItemChangesFollowTheirRules) {
  TComboRig r(5);
  // Wheel over a closed box: either sign from -1 selects item 0.
  for (LongInt delta : {120, -120}) {
    r.C->SetItemIndex(-1);
    r.Changes = 0;
    EXPECT_TRUE(r.F.Surface->MouseWheel(delta, 50, 20, {}));
    EXPECT_EQ(r.C->GetItemIndex(), 0);
    EXPECT_EQ(r.Changes, 1);
  }
  r.C->SetItemIndex(4);
  r.Changes = 0;
  r.F.Surface->MouseWheel(-120, 50, 20, {});
  r.F.Surface->MouseWheel(0, 50, 20, {});
  EXPECT_EQ(r.C->GetItemIndex(), 4);
  EXPECT_EQ(r.Changes, 0);
  // 99 and -7.
  r.C->SetItemIndex(99);
  EXPECT_EQ(r.C->GetItemIndex(), 4);
  r.C->SetItemIndex(-7);
  EXPECT_EQ(r.C->GetItemIndex(), -1);
  // Removing items pulls ItemIndex back without OnChange.
  r.C->SetItemIndex(4);
  r.Changes = 0;
  r.C->GetItems()->Delete(4);
  r.C->GetItems()->Delete(3);
  EXPECT_EQ(r.C->GetItemIndex(), 2);
  EXPECT_EQ(r.C->GetText(), u"item C");
  EXPECT_EQ(r.Changes, 0);
  // Keys on an open list move only the hot row; Escape closes and keeps ItemIndex.
  r.C->SetFocus();
  EXPECT_TRUE(r.F.Key(ZDKeySpace));
  ASSERT_TRUE(r.C->Dropped());
  r.F.Key(ZDKeyDown);  // already the last row
  EXPECT_EQ(r.C->HotRow(), 2);
  r.F.Key(ZDKeyUp);
  r.F.Key(ZDKeyDown);
  EXPECT_EQ(r.C->HotRow(), 2);
  r.F.Key(ZDKeyUp);
  EXPECT_EQ(r.C->HotRow(), 1);
  EXPECT_EQ(r.C->GetItemIndex(), 2);
  EXPECT_TRUE(r.F.Key(27));
  EXPECT_FALSE(r.C->Dropped());
  EXPECT_EQ(r.C->GetItemIndex(), 2);
  EXPECT_EQ(r.Changes, 0);
  // Escape on a closed combo box travels on; Return commits the hot row.
  Word esc = 27;
  r.C->KeyDown(esc, {});
  EXPECT_EQ(esc, 27);
  r.F.Key(ZDKeyReturn);
  r.F.Key(ZDKeyUp);
  r.F.Key(ZDKeyReturn);
  EXPECT_EQ(r.C->GetItemIndex(), 1);
  EXPECT_EQ(r.Changes, 1);
  // Closed Up and Down select directly.
  r.F.Key(ZDKeyDown);
  EXPECT_EQ(r.C->GetItemIndex(), 2);
  // Losing focus closes the list; destroying an open combo box removes its overlay.
  r.F.Key(ZDKeySpace);
  r.F.Surface->SetFocused(nullptr);
  EXPECT_FALSE(r.C->Dropped());
  r.C->SetFocus();
  r.F.Key(ZDKeySpace);
  ASSERT_EQ(r.F.Surface->Overlays.size(), 1u);
  r.C->Free();
  EXPECT_TRUE(r.F.Surface->Overlays.empty());
  r.F.Tick(16);
}

TEST(ListBoxAndComboBox, StoreTheirItemsAndSelection) {
  RegisterClasses({&TZDListBox::StaticClass(), &TZDComboBox::StaticClass()});
  TOwned<TComponent> form(New<TComponent>());
  auto* l = NewComponent<TZDListBox>(form.get());
  FillItems(l->GetItems(), 3);
  l->SetItemIndex(2);
  l->SetItemHeight(30);
  TBinaryObjectWriter w;
  WriteControl(w, l, form.get());
  auto* c = NewComponent<TZDComboBox>(form.get());
  FillItems(c->GetItems(), 4);
  c->SetItemIndex(1);
  c->Placeholder = u"pick";
  c->DropDownCount = 3;
  WriteControl(w, c, form.get());
  TBinaryObjectReader rd(w.Bytes);
  TOwned<TComponent> form2(New<TComponent>());
  auto* bl = dynamic_cast<TZDListBox*>(ReadControl(rd, form2.get(), nullptr));
  ASSERT_NE(bl, nullptr);
  EXPECT_EQ(bl->GetItems()->GetCount(), 3);
  EXPECT_EQ(bl->GetItemIndex(), 2);
  EXPECT_EQ(bl->GetItemHeight(), 30);
  auto* bc = dynamic_cast<TZDComboBox*>(ReadControl(rd, form2.get(), nullptr));
  ASSERT_NE(bc, nullptr);
  EXPECT_EQ(bc->GetText(), u"item B");
  EXPECT_EQ(bc->Placeholder, u"pick");
  EXPECT_EQ(bc->DropDownCount, 3);
}

}  // namespace
}  // namespace zp
