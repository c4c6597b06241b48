// The binder between a list model and the toolkit's frame list, on a software-rendered surface:
// the visible map over hidden items, the current row after the model shrinks, single, Ctrl, Shift and
// right-button selection, reorder and drop-onto as model items, scrolling a row into view, the rows'
// highlight (snapped on recycling, settled rows asking for no frames), and what the four row painters
// write and draw.
#include <gtest/gtest.h>

#include "gui/controls/buttons.h"
#include "gui/controls/form_io.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/value_controls.h"
#include "gui/controls/zelto_brand.h"
#include "gui/text/freetype_font.h"
#include "player/ui/row_painters.h"
#include "player/ui/song_queue_model.h"
#include "player/ui/status_strips.h"
#include "support/gui_test_surface.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// Rows start one pixel below the list's top edge, so with the list unscrolled the middle of row r
// is at 1 + 28r + 14: row 0 at y 15, row 2 at y 71. The clicks and pixel checks below rely on this
// sum.
constexpr Single kRow = 28;

// A list in a surface, owned by a small form, with an optional row template of named labels.
class TBoundList {
 public:
  // A model passed in is taken over: the TOwned member frees it with the list, and the caller
  // keeps no more than a borrowed pointer. Without one, an empty TVirtualListView is made. The
  // labels become children of a template panel, and the tests later find the controls of a shown
  // row by these same names.
  TBoundList(LongInt rows, bool multi, TZDVirtualBindProc painter = nullptr,
             std::initializer_list<const char16_t*> labels = {}, TVirtualListView* model = nullptr)
      : F(420, 400), Form(NewOwned<TComponent>()), Model(model ? model : New<TVirtualListView>()) {
    RegisterClasses({&TZDPanel::StaticClass(), &TZDLabel::StaticClass(), &TZDButton::StaticClass(),
                     &TZDProgressBar::StaticClass()});
    gZeltoPalette = Brand();
    List = NewComponent<TZDFrameListView>(Form.get());
    List->SetParent(F.Root());
    List->SetBounds(0, 0, 400, 400);
    List->SetRowHeight(kRow);
    // Scrolls land at once, so a test can read the bar's position right after asking for a scroll.
    List->SmoothScrollMs = 0;
    if (labels.size() > 0) {
      Template = NewComponent<TZDPanel>(Form.get());
      Template->SetName(u"rowTest");
      Template->SetParent(List);
      Template->BorderVisible = false;
      Template->Radius = 0;
      Template->SetBounds(1, 1, 386, kRow - 1);
      Single left = 6;
      for (const char16_t* name : labels) {
        // The control's class follows from its name: exactly "queProgress" gives a progress bar, a
        // "btn" prefix a button, anything else a label. The casts give the branches of the
        // conditional one common pointer type.
        TZDControl* c = UnicodeString(name) == u"queProgress"
                            ? static_cast<TZDControl*>(NewComponent<TZDProgressBar>(Form.get()))
                        : UnicodeString(name).starts_with(u"btn")
                            ? static_cast<TZDControl*>(NewComponent<TZDButton>(Form.get()))
                            : NewComponent<TZDLabel>(Form.get());
        c->SetName(name);
        c->SetParent(Template);
        // Controls sit 22 apart from x 6, so even a row of eight ends at 6 + 7 * 22 + 20 = 180 as
        // laid out here. Clicks at x 200 and pixels read at x 380 therefore miss them.
        c->SetBounds(left, 2, 20, 20);
        left += 22;
      }
    }
    // Both sides are told about multiple selection, the model here and the binder further down;
    // the flag has to be the same on each.
    Model->SetMultiSelect(multi);
    for (const char16_t* c : {u"#", u"A", u"B", u"C"}) Model->Columns->Add()->SetVal(c, 100, 0);
    for (LongInt r = 0; r < rows; ++r) Model->Items->Add()->SetVal(u"item" + IntToStr(r), {u"", u"", u""});
    Binder = TZDVirtualListBinder::Create(List, std::move(painter));
    Binder->MultiSelect = multi;
    Binder->OnSelectItem = [this](TObject*) { ++Selects; };
    // The model is attached last, when the template, the painter, the rows and the handler are in
    // place, so the first binding already has all of them.
    Binder->SetModel(Model.get());
    F.Surface->Render();
  }
  ~TBoundList() {
    // The order matters: the binder lets go of the model while both still exist, then the model is
    // freed, then the form with the list it owns. The surface is a member declared before them and
    // goes after this body has run.
    Binder->SetModel(nullptr);
    Model.reset();
    Form.reset();
  }
  TVirtualListItem* Item(NativeInt i) const { return Model->GetItem(i); }
  // Takes a visible row, not an item index, and ignores the scroll position, so it hits the right
  // row only while the list is at its top.
  void ClickRow(LongInt row, TZDShiftState shift = {}) {
    F.Click(200, 1 + Single(row) * kRow + kRow / 2, shift);
  }
  // The button is in the shift state on the press and gone from it on the release.
  void RightClickRow(LongInt row) {
    const Single y = 1 + Single(row) * kRow + kRow / 2;
    F.Surface->MouseDown(zmbRight, 200, y, {zssRight});
    F.Surface->MouseUp(zmbRight, 200, y, {});
  }
  // Reads the flags from the model itself, so hidden items are included, and the indexes come out
  // ascending. They are item indexes, which differ from row numbers once something before them is
  // hidden.
  std::vector<NativeInt> SelectedIndexes() const {
    std::vector<NativeInt> out;
    for (NativeInt i = 0; i < Model->GetItemCount(); ++i)
      if (Item(i)->Selected) out.push_back(i);
    return out;
  }
  // The pooled row that shows visible row r.
  TDeckListRow* RowOf(LongInt r) const {
    // A pooled row that is out of use may still carry an old Index, hence the test for Visible
    // first. The result is null for a row that is scrolled out of view.
    for (LongInt s = 0; s < List->PoolCount(); ++s)
      if (List->SlotRow(s)->Visible && List->SlotRow(s)->Index == r)
        return dynamic_cast<TDeckListRow*>(List->SlotRow(s));
    return nullptr;
  }
  // Gives null when the row is not on screen, when the name is unknown or when the control is not
  // a label.
  TZDLabel* Label(LongInt r, UnicodeStringView name) const {
    TDeckListRow* row = RowOf(r);
    return row ? dynamic_cast<TZDLabel*>(row->FindByName(name)) : nullptr;
  }
  // Ticks the surface until nothing animates.
  void Settle() {
    // A fixed 100 ticks of 100 each, with no look at whether anything still moves; tests that care
    // ask the row's Animating afterwards.
    for (int i = 0; i < 100; ++i) F.Tick(100);
  }

  // Declared first so that it is built before the form and the model and destroyed after them; the
  // list in the form has this surface's root as its parent.
  TGuiSurfaceFixture F;
  TOwned<TComponent> Form;
  TOwned<TVirtualListView> Model;
  TZDFrameListView* List = nullptr;
  TZDPanel* Template = nullptr;
  TZDVirtualListBinder* Binder = nullptr;
  int Selects = 0;
};

TEST(VirtualListBinder, HiddenItemsAreSkippedAndHidingEverythingDeselectsEverything) {
  TBoundList b(5, false);
  b.Item(1)->SetHidden(true);
  b.Binder->SyncFromVirtual();
  EXPECT_EQ(b.List->GetRowCount(), 4);
  // With item 1 hidden the map is 0, 2, 3, 4. Row 1 therefore shows item 2, row 4 no longer
  // exists, and the click on row 2 below selects item 3 while the list's own index says 2.
  EXPECT_EQ(b.Binder->VisibleItem(1), b.Item(2));
  EXPECT_EQ(b.Binder->VisibleIndexOf(b.Item(1)), -1);
  EXPECT_EQ(b.Binder->VisibleItem(4), nullptr);
  b.ClickRow(2);
  EXPECT_EQ(b.SelectedIndexes(), (std::vector<NativeInt>{3}));
  EXPECT_EQ(b.List->GetItemIndex(), 2);
  b.Item(1)->Selected = true;  // a hidden item with its flag set
  for (TVirtualListItem* i : *b.Model->Items) i->SetHidden(true);
  // Two flags are set at this point, item 3 from the click and item 1 by hand. With no visible row
  // left, the sync has to clear both and put the list's index at -1.
  b.Binder->SyncFromVirtual();
  EXPECT_EQ(b.List->GetRowCount(), 0);
  EXPECT_EQ(b.List->GetItemIndex(), -1);
  EXPECT_TRUE(b.SelectedIndexes().empty()) << "hidden ones included";
}

TEST(VirtualListBinder, RemovingTheLastRowsSelectsTheNewLastOne) {
  TBoundList b(5, false);
  b.ClickRow(4);
  ASSERT_EQ(b.Model->SelectedItem(), b.Item(4));
  // Deleting from the end keeps index 3 valid for the second call. Three items remain, so the old
  // row 4 is past the end and the sync falls back to row 2, selecting it in the model as well.
  b.Model->Items->Delete(4);
  b.Model->Items->Delete(3);
  // Until the sync no row reads an item of the old map (the freed ones among them).
  EXPECT_EQ(b.Binder->VisibleItem(0), nullptr);
  // Forces a paint between the deletion and the sync, the moment when a row that still used the
  // old map would read a freed item.
  b.List->Invalidate();
  b.F.Surface->Render();
  b.Binder->SyncFromVirtual();
  EXPECT_EQ(b.Binder->VisibleItem(0), b.Item(0));
  EXPECT_EQ(b.List->GetItemIndex(), 2);
  EXPECT_EQ(b.SelectedIndexes(), (std::vector<NativeInt>{2}));
  EXPECT_EQ(b.Model->SelectedItem(), b.Item(2));
}

TEST(VirtualListBinder, MultipleSelectionWithCtrlShiftAndTheRightButton) {
  TBoundList b(8, true);
  b.ClickRow(2, {zssShift});  // no anchor yet: a plain click
  EXPECT_EQ(b.SelectedIndexes(), (std::vector<NativeInt>{2}));
  b.Item(3)->SetHidden(true);
  b.Binder->SyncFromVirtual();
  b.ClickRow(0);
  // Row 2 still shows item 2, as the hidden item comes after it. Visible rows are now items 0, 1,
  // 2, 4, 5, 6, 7, which makes row 5 item 6.
  b.ClickRow(2);  // item 2 is the anchor
  b.Item(3)->Selected = true;
  b.ClickRow(5, {zssShift});  // visible rows 2..5: items 2, 4, 5, 6
  EXPECT_EQ(b.SelectedIndexes(), (std::vector<NativeInt>{2, 3, 4, 5, 6})) << "hidden item 3 keeps its flag";
  // The range's far end becomes the model's selected item, while the anchor stays at the last
  // plain click, so a further Shift click would again start from item 2.
  EXPECT_EQ(b.Model->Selected, b.Item(6));
  EXPECT_EQ(b.Binder->Anchor, b.Item(2));
  // Kept to show that a right click on a selected row reports no selection at all, not just the
  // same one again.
  const int selects = b.Selects;
  b.RightClickRow(4);  // selected: the selection stays for a context menu
  EXPECT_EQ(b.SelectedIndexes(), (std::vector<NativeInt>{2, 3, 4, 5, 6}));
  EXPECT_EQ(b.Selects, selects);
  b.RightClickRow(0);  // not selected: it alone
  EXPECT_EQ(b.SelectedIndexes(), (std::vector<NativeInt>{0}));
  b.ClickRow(0, {zssCtrl});  // the only selected row toggles off
  EXPECT_TRUE(b.SelectedIndexes().empty());
  // Model->Selected names the item last acted on, not one whose flag is set: after the toggle no
  // flag is left, yet it still points to item 0.
  EXPECT_EQ(b.Model->Selected, b.Item(0));
  b.ClickRow(1, {zssCtrl});
  b.ClickRow(6, {zssCtrl});
  EXPECT_EQ(b.SelectedIndexes(), (std::vector<NativeInt>{1, 7}));
  // Keys move one selected item alone.
  b.List->SetFocus();
  b.F.Key(ZDKeyUp);
  EXPECT_EQ(b.SelectedIndexes(), (std::vector<NativeInt>{6}));
}

TEST(VirtualListBinder, SingleSelectionMovesTheModelsIndexAndTellsTheWindowFirst) {
  TBoundList b(4, false);
  // Starts at -2, which is neither a row nor the -1 of "no row", so a handler that never ran
  // cannot pass for one that did.
  LongInt listIndexSeen = -2;
  b.Binder->OnSelectItem = [&](TObject*) { listIndexSeen = b.List->GetItemIndex(); };
  b.ClickRow(1);
  b.ClickRow(3);
  EXPECT_EQ(b.SelectedIndexes(), (std::vector<NativeInt>{3}));
  EXPECT_EQ(b.Model->ItemIndex, 3);
  EXPECT_EQ(listIndexSeen, 1) << "the handler sees the model before the list follows";
  // A selection made by code: the list follows without reporting a user's selection.
  b.Model->SelectIndex(0);
  int fired = 0;
  b.Binder->OnSelectItem = [&](TObject*) { ++fired; };
  b.Binder->SyncFromVirtual();
  EXPECT_EQ(b.List->GetItemIndex(), 0);
  EXPECT_EQ(fired, 0);
  // The sync moves the list's row without letting the move report back as a user's selection. The
  // handler must be in place again afterwards, or the SetItemIndex below would change the list and
  // leave the model behind.
  ASSERT_TRUE(b.List->OnSelectRow) << "attached again";
  b.List->SetItemIndex(2);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(b.SelectedIndexes(), (std::vector<NativeInt>{2}));
}

// A list whose next repaint request raises, once armed.
class TFailingList : public TZDFrameListView {
  ZP_CLASS(TFailingList, TZDFrameListView)
 public:
  void Invalidate() override {
    if (Armed) {
      // Disarmed before the throw, so exactly one request fails and the later SetItemIndex can
      // repaint normally.
      Armed = false;
      throw EListError(u"no repaint");
    }
    inherited::Invalidate();
  }
  bool Armed = false;
};

// Builds its own surface and list because TBoundList always makes a plain frame list. The handler
// must be restored on the way out of an exception too; otherwise one failed repaint would cut the
// list off from the model for good.
TEST(VirtualListBinder, TheSelectRowHandlerComesBackWhenMovingTheListsRowFails) {
  TGuiSurfaceFixture f(300, 300);
  auto model = NewOwned<TVirtualListView>();
  for (int i = 0; i < 4; ++i) model->Items->Add()->SetVal(u"row", {});
  auto* list = NewControl<TFailingList>(f.Root());
  list->SetBounds(0, 0, 300, 300);
  auto* binder = TZDVirtualListBinder::Create(list, nullptr);
  binder->SetModel(model.get());
  // Selecting in the model alone leaves the list on another row, so the sync has to move it and
  // thereby ask for the repaint. Arming comes after the setup, whose own repaints must go through.
  model->SelectIndex(2);
  list->Armed = true;
  EXPECT_THROW(binder->SyncFromVirtual(), EListError);
  ASSERT_TRUE(list->OnSelectRow);
  list->SetItemIndex(1);  // a user's move again selects through the binder
  EXPECT_EQ(model->SelectedIndex(), 1);
  // The model is a local made after the surface and so is destroyed before it; the binder must
  // drop it while it still exists.
  binder->SetModel(nullptr);
}

TEST(VirtualListBinder, ReorderAndDropOntoAreReportedAsItems) {
  TBoundList b(4, false);
  b.Item(1)->SetHidden(true);
  // Rows 0, 1, 2 now show items 0, 2, 3. The calls below pass row numbers as the list does, and
  // the binder has to translate them.
  b.Binder->SyncFromVirtual();
  std::vector<std::pair<TVirtualListItem*, TVirtualListItem*>> moves, drops;
  b.Binder->OnReorder = [&](TObject*, TVirtualListItem* i, TVirtualListItem* before) {
    moves.emplace_back(i, before);
  };
  b.Binder->OnDropOnto = [&](TObject*, TVirtualListItem* i, TVirtualListItem* onto) {
    drops.emplace_back(i, onto);
  };
  // Row 3 is one past the last, and a null "before" means the end of the list. A target past the
  // end is thus valid for a reorder, whereas a source row that does not exist, such as 7, is
  // ignored.
  b.List->OnReorder(b.List, 0, 3);  // past the last row
  b.List->OnReorder(b.List, 2, 1);
  b.List->OnReorder(b.List, 7, 0);  // a stale row: nothing
  b.List->OnDropOnto(b.List, 0, 2);
  // Unlike a reorder, a drop needs a real item under it, so row 9 reports nothing and one drop
  // remains.
  b.List->OnDropOnto(b.List, 0, 9);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0], std::make_pair(b.Item(0), static_cast<TVirtualListItem*>(nullptr)));
  EXPECT_EQ(moves[1], std::make_pair(b.Item(3), b.Item(2)));
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0], std::make_pair(b.Item(0), b.Item(3)));
  // A real drag with the pointer past the last row.
  b.Binder->SetAllowReorder(true);
  moves.clear();
  // The three visible rows end at y 85. The pointer is pressed at 15 in row 0, passes 57 and is
  // released at 89, just under the last row, which must give the same null target as the direct
  // call.
  b.F.Surface->MouseDown(zmbLeft, 200, 1 + kRow / 2, {zssLeft});
  b.F.Surface->MouseMove(200, 1 + 2 * kRow, {zssLeft});
  b.F.Surface->MouseMove(200, 1 + 3 * kRow + 4, {zssLeft});
  b.F.Surface->MouseUp(zmbLeft, 200, 1 + 3 * kRow + 4, {});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].first, b.Item(0));
  EXPECT_EQ(moves[0].second, nullptr);
}

TEST(VirtualListBinder, ScrollingARowIntoViewKeepsAMarginAbove) {
  TBoundList b(100, false);
  TZDScrollBar* bar = b.List->ScrollBar;
  const double page = bar->GetPageSize();  // 398: 14 rows, a margin of 1 row
  struct TCase {
    Single From;
    NativeInt Row;
    LongInt Percent;
    double To;
  };
  // A row above the view stops below the margin: row 20 with 1 row of margin gives 19 * 28 = 532,
  // and with 50 percent, 7 rows, 13 * 28 = 364. A row below the view is aligned to the bottom with
  // no margin: 81 * 28 - 398 = 1870. Row 55 is already in view and row 100 does not exist, so both
  // leave the bar where it was.
  for (const TCase& c : {TCase{50 * kRow, 20, 10, 19 * kRow}, TCase{50 * kRow, 80, 10, 81 * kRow - page},
                         TCase{50 * kRow, 55, 10, 50 * kRow}, TCase{50 * kRow, 20, 50, 13 * kRow},
                         TCase{2 * kRow, 1, 10, 0}, TCase{50 * kRow, 100, 10, 50 * kRow}}) {
    bar->SetPosition(c.From);
    b.Binder->ScrollMarginPercent = c.Percent;
    b.Binder->ScrollToVisibleRow(c.Row);
    EXPECT_NEAR(bar->GetPosition(), c.To, 0.01) << "row " << c.Row << " margin " << c.Percent;
  }
}

TEST(VirtualListBinder, RowsSnapOnRecyclingAndAskForNoFramesOnceSettled) {
  TBoundList b(200, false, nullptr, {u"x"});
  b.Settle();
  // The frame counter shows whether anything was drawn: if a settled row kept asking for frames,
  // the number would grow during the second Settle.
  const LongInt frames = b.F.Renderer()->Frames;
  b.Settle();
  EXPECT_EQ(b.F.Renderer()->Frames, frames) << "an idle list draws nothing";
  // A click fades the highlight in, then the rows stop animating.
  b.ClickRow(2);
  b.F.Tick(16);  // the frame that shows the new target starts the fade
  b.F.Tick(16);
  TDeckListRow* row = b.RowOf(2);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->Animating());
  // Strictly between 0 and 1 after two short ticks: the highlight of a row that stays on screen
  // fades and does not jump.
  EXPECT_GT(row->SelectAmount, 0);
  EXPECT_LT(row->SelectAmount, 1);
  b.Settle();
  EXPECT_FALSE(row->Animating());
  EXPECT_EQ(row->SelectAmount, 1);
  const LongInt settled = b.F.Renderer()->Frames;
  b.Settle();
  EXPECT_EQ(b.F.Renderer()->Frames, settled);
  // The selected item comes into view on a recycled row: it shows selected at once.
  b.Model->SelectIndex(120);
  b.Binder->SyncFromVirtual();
  // Offset 115 * 28 puts row 120 five rows below the top of the view. No tick follows before the
  // checks, so a fade on the recycled row would show as an amount below 1.
  b.List->ScrollBar->SetPosition(115 * kRow);
  TDeckListRow* shown = b.RowOf(120);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Item, b.Item(120));
  EXPECT_EQ(shown->SelectAmount, 1);
  EXPECT_EQ(shown->HoverAmount, 0);
  EXPECT_FALSE(shown->Animating());
  // A settled selected row: the selection face under the accent bar.
  b.F.Surface->Render();
  // The list is scrolled here, so the height comes from the row's own rectangle and not from the
  // row number. Two pixels in from its left edge lies the accent bar.
  const Single y = shown->AbsoluteRect().Top + kRow / 2;
  EXPECT_EQ(b.F.PixelAt(300, LongInt(y)), ROW_SELECT());
  EXPECT_EQ(b.F.PixelAt(LongInt(shown->AbsoluteRect().Left) + 2, LongInt(y)), ROW_ACCENT());
}

// ---- painters ----------------------------------------------------------------------------------------

TEST(RowPainters, RoutinesOfThePainters) {
  // The face follows the number: 4 and above frowns in red, 2 and 3 are yellow, 1 and -1 green, -2
  // the filled blue face. Text that is no number is treated like the green middle, and an empty
  // cell gives no face.
  struct TFace {
    const char16_t* Fair;
    const char16_t* Face;
    TZDColor Color;
  } faces[] = {{u"4", u"\u2639", 0xFFFF5A5A}, {u"9", u"\u2639", 0xFFFF5A5A},  {u"3", u"\u263A", 0xFFFFD84D},
               {u"2", u"\u263A", 0xFFFFD84D}, {u"1", u"\u263A", 0xFF5CD65C},  {u"-1", u"\u263A", 0xFF5CD65C},
               {u"x", u"\u263A", 0xFF5CD65C}, {u"-2", u"\u263B", 0xFF6CB8FF}, {u"", u"", 0}};
  for (const TFace& f : faces) {
    // Starts at 1 so that the 0 expected for an empty cell proves the function wrote the colour.
    TZDColor c = 1;
    EXPECT_EQ(FairnessFace(f.Fair, c), f.Face) << U8(f.Fair);
    EXPECT_EQ(c, f.Color) << U8(f.Fair);
  }
  // The unit changes at exactly 1048576 bytes. One byte less is still shown in KB and rounds up to
  // 1024, 2.25 MB rounds to 2.3, and a speed of 0 leaves the figure out.
  EXPECT_EQ(DownloadSpeedText(1048576), u"downloading, 1.0 MB/s");
  EXPECT_EQ(DownloadSpeedText(1048575), u"downloading, 1024 KB/s");
  EXPECT_EQ(DownloadSpeedText(2.25 * 1048576), u"downloading, 2.3 MB/s");
  EXPECT_EQ(DownloadSpeedText(0), u"downloading");
  EXPECT_EQ(Blend(0xFF000000, 0x00FFFFFF, 0.5), 0xFF808080u) << "half to even, alpha 0xFF";
  // A share outside 0 to 1 is clamped: -3 gives the first colour unchanged and 7 the second.
  EXPECT_EQ(Blend(0xFF102030, 0xFFFFFFFF, -3), 0xFF102030u);
  EXPECT_EQ(Blend(0xFF102030, 0xFF405060, 7), 0xFF405060u);
  EXPECT_EQ(SetColorForCode(u"7"), 0xFFFF0000u);
  EXPECT_EQ(SetColorForCode(u"10"), 0xFF00FF00u);
  EXPECT_EQ(SetColorForCode(u"11"), 0u);
  // The singer's colour: penalties pink, slips without a file gold (the "SongID" cell holds their count).
  gZeltoPalette = Brand();
  auto item = NewOwned<TVirtualListItem>();
  std::vector<UnicodeString> cells(19);
  struct TColour {
    const char16_t* Unlinked;
    const char16_t* Penalties;
    // Slips without a file outrank penalties: "2" with "0.1" is gold, not pink. Any penalty above
    // zero counts, even 0.1, while "abc" counts as none and gives the ordinary colour.
    TZDColor Color;
  } colours[] = {{u"", u"", 0xFFB9A281},
                 {u"0", u"0.1", 0xFFFFA7AE},
                 {u"2", u"0.1", 0xFFFFD885},
                 {u"1", u"", 0xFFFFD885},
                 {u"0", u"abc", 0xFFB9A281}};
  for (const TColour& c : colours) {
    cells[ROT_SONGID] = c.Unlinked;
    cells[ROT_PENALTIES] = c.Penalties;
    item->SetVal(u"0", cells);
    EXPECT_EQ(PerformerFontColor(item.get()), c.Color) << U8(c.Unlinked) << "/" << U8(c.Penalties);
  }
  EXPECT_EQ(PerformerFontColor(nullptr), 0xFFB9A281u);
  // Index 40 is past the 19 cells; like a null item it reads as empty text, so painters need no
  // range check of their own.
  EXPECT_EQ(SubItemOr(item.get(), 40), u"");
  EXPECT_EQ(SubItemOr(nullptr, 0), u"");
}

TEST(RowPainters, LibraryRowsColourTheirStatusAndGreyOutWhenDisabled) {
  TBoundList b(0, true, BindLibraryRow, {u"libSong", u"libStatus", u"libSet", u"libTags"});
  struct TCase {
    const char16_t* Status;
    // The syncing status carries a changing count, so its colour cannot depend on the whole text
    // being equal. The last two entries get the ordinary colour.
    TZDColor Color;
  } cases[] = {{u"local/cloud", 0xFF85E3B5},
               {u"local (syncing) 3/10", 0xFF8CC8FF},
               {u"cloud only", 0xFFFFD080},
               {u"local", 0xFFB9A281},
               {u"Cloud", 0xFFB9A281}};
  for (const TCase& c : cases)
    b.Model->Items->Add()->SetVal(u"Song", {c.Status, u"", u"", u"", u"3", u"", u"", u"rock"});
  // The list was built with no rows, so the items just added have no row or label until this sync.
  b.Binder->SyncFromVirtual();
  for (LongInt r = 0; r < LongInt(std::size(cases)); ++r) {
    TZDLabel* status = b.Label(r, u"libStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetCaption(), cases[r].Status);
    EXPECT_EQ(status->TextColor, cases[r].Color) << U8(cases[r].Status);
  }
  EXPECT_EQ(b.Label(0, u"libSet")->GetCaption(), u"Set 3");
  EXPECT_EQ(b.Label(0, u"libTags")->GetCaption(), u"rock");
  EXPECT_EQ(b.Label(0, u"libSong")->TextColor, ROW_TEXT());
  EXPECT_TRUE(b.Label(0, u"libSong")->FontStyle.Contains(zfsBold));
  EXPECT_FALSE(b.Item(0)->Changed) << "binding clears the mark";
  // Disabling repaints the bound rows by itself: the label is read again with no sync in between.
  b.Binder->SetEnabled(false);
  EXPECT_EQ(b.Label(0, u"libSong")->TextColor, ROW_MUTED());
}

// A setlist's rows painted by BindQueueRow over a queue model of the given songs.
struct TQueueRows {
  // The state is declared first and so exists before the queue that points to it; being destroyed
  // last, it also outlives the queue. B owns the queue, and the Queue member only borrows it.
  explicit TQueueRows(std::initializer_list<const char16_t*> songs)
      : Queue(NewQueue(State)),
        B(0, false, BindQueueRow,
          {u"queDrag", u"queTitle", u"queTime", u"queSet", u"queTags", u"queProgress", u"queDownload"},
          Queue) {
    // The same text serves as both arguments, so a row can be recognised by its title as well as
    // by the entry the download hook receives.
    for (const char16_t* e : songs) Queue->AddTrack(e, e);
  }
  static TDJSongQueueModel* NewQueue(TPlaybackQueueState& state) {
    auto* queue = New<TDJSongQueueModel>();
    queue->QueueState = &state;
    return queue;
  }
  TPlaybackQueueState State;
  TDJSongQueueModel* Queue;
  TBoundList B;
};

TEST(RowPainters, QueueRowsShowPlayingNextPlayedAndDownloads) {
  TQueueRows rows({u"a.mp3", u"b.mp3", u"c.mp3", u"dl.mp3"});
  auto* queue = rows.Queue;
  TPlaybackQueueState& state = rows.State;
  TBoundList& b = rows.B;
  queue->GetItem(0)->SubItems->SetStrings(QUEUE_SUB_PLAYED, u"1");
  queue->GetItem(2)->SubItems->SetStrings(QUEUE_SUB_SET, u"9");
  queue->GetItem(3)->SubItems->SetStrings(QUEUE_SUB_TAGS, u"party");
  state.PlayingIndex = 1;
  state.NextIndex = 2;
  // The hook is global and is asked about each entry; returning false means no download. Clearing
  // the status leaves the speed as the text to show, and 1048575 rounds to 1024 KB/s.
  QueueDownloadProgress() = [](const UnicodeString& entry, double& fraction, UnicodeString& status,
                               double& speed) {
    if (entry != u"dl.mp3") return false;
    fraction = 0.5;
    status.clear();
    speed = 1048575;
    return true;
  };
  queue->RefreshPlaybackState();
  b.Binder->SyncFromVirtual();
  b.F.Surface->Render();
  // Removed again as soon as the rows are bound and drawn, so that no later test sees it. The
  // checks below read what the labels already hold.
  QueueDownloadProgress() = nullptr;

  TZDLabel* played = b.Label(0, u"queTitle");
  ASSERT_NE(played, nullptr);
  EXPECT_EQ(played->TextColor, ROW_MUTED());
  EXPECT_TRUE(played->FontStyle.Contains(zfsItalic));
  EXPECT_TRUE(played->FontStyle.Contains(zfsBold));
  EXPECT_EQ(b.Label(0, u"queDrag")->GetCaption(), u"\u283F");
  EXPECT_EQ(b.Label(1, u"queTitle")->GetCaption(), u"\u25B6 b.mp3");
  EXPECT_EQ(b.Label(2, u"queTitle")->GetCaption(), u"\u2192 c.mp3");
  EXPECT_EQ(b.Label(2, u"queTime")->FontStyle, TZDFontStyles{zfsBold}) << "set 9 is bold";
  // The third argument is the share of the second colour, so this is 35 percent of the set's
  // yellow and 65 percent of the row text.
  EXPECT_EQ(b.Label(2, u"queSet")->TextColor, Blend(0xFFFFFF00, ROW_TEXT(), 0.65));
  // Backgrounds: the playing and next colours; queue rows never take the odd-row face.
  const auto backAt = [&](LongInt r) { return b.F.PixelAt(380, LongInt(1 + Single(r) * kRow + kRow / 2)); };
  EXPECT_EQ(backAt(1), gZeltoPalette.FaceMarkStrong);
  EXPECT_EQ(backAt(2), gZeltoPalette.FaceMarkSoft);
  EXPECT_EQ(backAt(3), ROW_FACE());
  // The download replaces the tags.
  EXPECT_TRUE(b.Label(3, u"queDownload")->Visible);
  EXPECT_EQ(b.Label(3, u"queDownload")->GetCaption(), u"downloading, 1024 KB/s");
  EXPECT_FALSE(b.Label(3, u"queTags")->Visible);
  auto* bar = dynamic_cast<TZDProgressBar*>(b.RowOf(3)->FindByName(u"queProgress"));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->Visible);
  EXPECT_EQ(bar->GetPosition(), 50);
  EXPECT_TRUE(b.Label(2, u"queTags")->Visible);
}

// A row keeps its controls found between binds: hidden items move the rows off their items'
// positions, and a control freed and made again is found again (the freed one is never reached).
TEST(RowPainters, QueueRowsFollowHiddenItemsAndFindAControlMadeAgain) {
  TQueueRows rows({u"a.mp3", u"b.mp3", u"c.mp3", u"d.mp3"});
  auto* queue = rows.Queue;
  TPlaybackQueueState& state = rows.State;
  TBoundList& b = rows.B;
  state.PlayingIndex = 2;
  state.NextIndex = 3;
  queue->RefreshPlaybackState();
  b.Binder->SyncFromVirtual();
  EXPECT_EQ(b.Label(2, u"queTitle")->GetCaption(), u"\u25B6 c.mp3");
  // With the first item hidden, row k shows item k + 1.
  queue->GetItem(0)->SetHidden(true);
  b.Binder->SyncFromVirtual();
  EXPECT_EQ(b.Label(0, u"queTitle")->GetCaption(), u"b.mp3");
  EXPECT_EQ(b.Label(1, u"queTitle")->GetCaption(), u"\u25B6 c.mp3");
  EXPECT_EQ(b.Label(2, u"queTitle")->GetCaption(), u"\u2192 d.mp3");

  TZDLabel* old = b.Label(0, u"queTitle");
  // The parent is read before the label is freed, because the old pointer may not be touched
  // afterwards and the new label must go into the same panel.
  TZDControl* panel = old->Parent;
  old->Free();
  b.Binder->SyncFromVirtual();
  EXPECT_EQ(b.Label(0, u"queTime")->GetCaption(), u"loading") << "the other controls are still bound";
  auto* again = NewComponent<TZDLabel>(b.Form.get());
  again->SetName(u"queTitle");
  again->SetParent(panel);
  // Row 0 shows item 1 while item 0 is hidden. A new caption makes it plain that the painter wrote
  // to the new label.
  queue->GetItem(1)->SetCaption(u"B");
  b.Binder->SyncFromVirtual();
  EXPECT_EQ(again->GetCaption(), u"B");
}

TEST(RowPainters, SingerRowsShowFaceNameAndTheMissingFile) {
  TBoundList b(0, false, BindPerformerRow,
               {u"perfGrip", u"perfFair", u"perfPos", u"perfName", u"perfMembers", u"perfSong",
                u"perfOnStage", u"btnPerfNewSlip"});
  // Moved in the template before any item is added. The button's left edge bounds the name: it
  // ends 6 short of it, so its width is 300 - 6 - 46 = 248, or 208 with the details shown.
  b.Template->FindByName(u"btnPerfNewSlip")->SetLeft(300);
  const auto add = [&](const char16_t* name, const char16_t* song, const char16_t* fair,
                       const char16_t* needs, const char16_t* onStage, const char16_t* linked) {
    std::vector<UnicodeString> cells(19);
    cells[ROT_PERFORMER] = name;
    cells[ROT_SONG] = song;
    cells[ROT_FAIR] = fair;
    cells[ROT_NEEDSFILE] = needs;
    cells[ROT_ONSTAGE] = onStage;
    cells[ROT_LINKED] = linked;
    b.Model->Items->Add()->SetVal(IntToStr(b.Model->GetItemCount()), cells);
  };
  add(u"Ann", u"Song A", u"", u"0", u"True", u"");
  // The song is two blanks, which counts as no title: the row says "NO FILE" alone, where Cy's
  // adds the song after a colon.
  add(u"Bob", u"  ", u"4", u"1", u"False", u"Ann + Bob");
  add(u"Cy", u"Song C", u"-2", u"1", u"False", u"");
  add(u"Di", u"Song D", u"1", u"1", u"False", u"");
  GNeedsFileBlink = true;
  for (bool details : {false, true}) {
    GPerformerDetails = details;
    b.Binder->SyncFromVirtual();
    b.F.Surface->Render();
    // Without details the name's colour marks the singer on stage; with details the name keeps the
    // normal colour and the separate perfOnStage label shows it.
    EXPECT_EQ(b.Label(0, u"perfName")->TextColor, details ? ROW_TEXT() : ROW_ON_STAGE);
    EXPECT_EQ(b.Label(0, u"perfOnStage")->Visible, details);
    EXPECT_EQ(b.Label(0, u"perfPos")->Visible, details);
    EXPECT_FALSE(b.Label(0, u"perfFair")->Visible) << "no face on stage";
    EXPECT_EQ(b.Label(1, u"perfFair")->GetCaption(), u"\u2639");
    EXPECT_EQ(b.Label(1, u"perfFair")->TextColor, 0xFFFF5A5Au);
    EXPECT_EQ(b.Label(2, u"perfFair")->GetCaption(), u"\u263B");
    EXPECT_EQ(b.Label(1, u"perfSong")->GetCaption(), u"NO FILE");
    EXPECT_EQ(b.Label(2, u"perfSong")->GetCaption(), u"NO FILE: Song C");
    EXPECT_EQ(b.Label(2, u"perfSong")->TextColor, ROW_NO_FILE_TEXT);
    EXPECT_EQ(b.Label(0, u"perfSong")->GetCaption(), u"Song A");
    EXPECT_EQ(b.Label(1, u"perfGrip")->GetCaption(), u"\u283F");
    EXPECT_TRUE(b.Label(1, u"perfMembers")->Visible);
    EXPECT_FALSE(b.Label(0, u"perfMembers")->Visible);
    // Layout: the name moves right with the details; a members line lifts the name.
    TZDLabel* name = b.Label(1, u"perfName");
    EXPECT_EQ(name->Left, details ? 86 : 46);
    EXPECT_EQ(name->Top, details ? 4 : 1);
    EXPECT_EQ(name->Width, 300 - 6 - (details ? 86 : 46));
    // Ann has no members line. In the compact layout her name sits at 8 where Bob's is lifted to
    // 1; with details both are at 4.
    EXPECT_EQ(b.Label(0, u"perfName")->Top, details ? 4 : 8);
    EXPECT_EQ(b.Label(1, u"perfFair")->Top, details ? 3 : 7);
    // The first three rows that need a file blink red; the fourth does not.
    const auto backAt = [&](LongInt r) { return b.F.PixelAt(380, LongInt(1 + Single(r) * kRow + kRow / 2)); };
    EXPECT_EQ(backAt(1), ROW_NO_FILE_FACE);
    EXPECT_EQ(backAt(2), ROW_NO_FILE_FACE);
    // Di needs a file as well but is on row 3, the fourth from the top, and keeps the normal
    // odd-row face.
    EXPECT_EQ(backAt(3), ROW_FACE_ODD());
  }
  GNeedsFileBlink = false;
  // The blink phase is a global and not part of any item, so the rows have to be bound again
  // explicitly for the change to show.
  b.List->RebindRows();
  b.F.Surface->Render();
  EXPECT_EQ(b.F.PixelAt(380, LongInt(1 + kRow + kRow / 2)), ROW_FACE_ODD()) << "the other blink phase";
  // The details flag is global too and is set back for the tests that follow.
  GPerformerDetails = false;
}

TEST(RowPainters, ASlipWithoutAFileSaysSoOnItsOwnFace) {
  TBoundList b(
      0, false, BindPerformerSongRow,
      {u"songIdx", u"songTitle", u"songArtist", u"songPitch", u"songFile", u"btnKaraokeMoveSongToTop"});
  // All three items name the same file in their cells; only the id differs. "0" and an empty id
  // both count as no file chosen, so the id decides and not the path.
  for (const char16_t* id : {u"12", u"0", u""})
    b.Model->Items->Add()->SetVal(u"1", {u"Title", u"Artist", u"+2", u"/k/song.mp4", u"5", id, u"7"});
  b.Binder->SyncFromVirtual();
  b.F.Surface->Render();
  EXPECT_EQ(b.Label(0, u"songFile")->GetCaption(), u"/k/song.mp4");
  EXPECT_EQ(b.Label(0, u"songFile")->TextColor, ROW_MUTED());
  EXPECT_EQ(b.Label(0, u"songPitch")->GetCaption(), u"Pitch +2");
  // The first row is already at the top, so its button is hidden; the rows after it show theirs.
  EXPECT_FALSE(b.RowOf(0)->FindByName(u"btnKaraokeMoveSongToTop")->Visible);
  EXPECT_TRUE(b.RowOf(1)->FindByName(u"btnKaraokeMoveSongToTop")->Visible);
  for (LongInt r : {1, 2}) {
    EXPECT_EQ(b.Label(r, u"songFile")->GetCaption(),
              u"NO FILE CHOSEN - find one, or announce the missing song");
    EXPECT_EQ(b.Label(r, u"songFile")->TextColor, ROW_NO_FILE_TEXT);
    EXPECT_EQ(b.F.PixelAt(380, LongInt(1 + Single(r) * kRow + kRow / 2)), ROW_NO_FILE_FACE);
  }
  EXPECT_EQ(b.F.PixelAt(380, LongInt(1 + kRow / 2)), ROW_FACE());
}

TEST(RowPainters, TheSymbolsHaveGlyphsInTheSymbolFamily) {
  // The default font class is global, so the old one is remembered and put back at the end. It is
  // changed before the surface is made, since the font comes from that surface's cache.
  const TClass* was = TZDFontCache::DefaultFontClass;
  TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
  TGuiSurfaceFixture f(100, 100);
  auto* font = dynamic_cast<TZDCoreTextFont*>(f.Surface->FontCache->Get(u"Segoe UI Symbol", 20, {}));
  ASSERT_NE(font, nullptr);
  font->LoadMetrics();
  EXPECT_EQ(font->FaceFamily(), u"DejaVu Sans");
  // Includes the symbols the row tests above expect: the three faces, the drag grip, and the
  // playing and next marks.
  for (LongWord cp : {0x2639u, 0x263Au, 0x263Bu, 0x283Fu, 0x25B6u, 0x2192u, 0x2715u}) {
    TZDGlyphBitmap g;
    ASSERT_TRUE(font->RasterizeCodepoint(cp, g)) << std::hex << cp;
    LongInt inked = 0;
    // Counts pixels that are more than half covered; asking for more than four tells a drawn
    // symbol from a blank glyph.
    for (Byte p : g.Pixels) inked += p > 128 ? 1 : 0;
    EXPECT_GT(inked, 4) << std::hex << cp;
  }
  TZDFontCache::DefaultFontClass = was;
}

}  // namespace
}  // namespace zp::test
