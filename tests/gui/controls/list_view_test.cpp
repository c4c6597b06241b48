/*
 * Drives a list view through a test surface with mouse, wheel and key input, and checks selection,
 * scrolling, column handling, painting and the reports it counts. The fixture fixes the row
 * height, so tests can turn a row number into a y coordinate and click on it. Focus (the item
 * index), the selected rows and the anchor are separate states, and many checks exist to show
 * which of them an action moves. The last tests delete items, or the view itself, from inside its
 * own callbacks, and confirm that cost follows the rows in view and not the item count.
 */
#include "gui/controls/list_view.h"

#include <gtest/gtest.h>

#include "foundation/base/sysutils.h"
#include "support/gui_test_surface.h"
#include "support/test_env.h"

namespace zp {
namespace {

// A list view filling a 300 x 200 surface, rows 20 high: row i spans y 1 + header + 20 i.
struct ListViewTest : ::testing::Test {
  // Must stay declared before List, whose initializer calls F.Root().
  TGuiSurfaceFixture F{300, 200};
  TZDListView* List = NewControl<TZDListView>(F.Root());
  ListViewTest() { List->ItemHeight = 20; }
  // Appends to what is there and does not clear first. The update bracket turns the whole fill
  // into one item report.
  void Fill(LongInt n) {
    List->BeginUpdate();
    for (LongInt i = 0; i < n; ++i) List->Items->Add()->SetCaption(u"item " + IntToStr(i));
    List->EndUpdate();
  }
  // Middle of the i-th row shown, which is item i only while the list is scrolled to the top. With
  // TopIndex 3, RowY(2) hits item 5.
  Single RowY(LongInt i) { return List->ViewRect().Top + 20 * Single(i) + 10; }
  // Every OnSelectItem as "<index><+|->".
  std::vector<std::string> Events;
  // Replaces the current OnSelectItem handler. The index is looked up when the event fires, so it
  // is the item's position at that moment.
  void Record() {
    List->OnSelectItem = [this](TZDControl*, TZDListItem* item, bool sel) {
      Events.push_back(std::to_string(List->Items->IndexOf(item)) + (sel ? "+" : "-"));
    };
  }
  // Reads each item's own flag in ascending order, independent of the recorded events and of
  // GetSelCount.
  std::vector<LongInt> SelectedRows() {
    std::vector<LongInt> out;
    for (LongInt i = 0; i < List->Items->GetCount(); ++i)
      if (List->Items->GetItem(i)->GetSelected()) out.push_back(i);
    return out;
  }
};

// Uses an item collection without a view, created with a null owner.
TEST(ListColumnsItems, TextImagesAndClamps) {
  TOwned<TZDListItems> items(New<TZDListItems>(nullptr));
  TZDListItem* it = items->Add();
  it->SetCaption(u"cap");
  it->SubItems()->AddStrings({u"s1", u"s2"});
  struct TCase {
    LongInt Column;
    const char16_t* Text;
  };
  // Column 0 and anything below it give the caption, column n gives sub-item n - 1, and columns
  // past the last sub-item give an empty text.
  for (const TCase& c :
       {TCase{0, u"cap"}, TCase{-3, u"cap"}, TCase{1, u"s1"}, TCase{2, u"s2"}, TCase{3, u""}, TCase{5, u""}})
    EXPECT_EQ(it->ColumnText(c.Column), c.Text) << c.Column;
  // There are only two sub-item texts, yet image 3 can be set: images are kept apart from texts,
  // and the skipped slots 0 to 2 read as -1.
  it->SetSubItemImage(3, 7);
  for (LongInt k = 0; k < 3; ++k) EXPECT_EQ(it->GetSubItemImage(k), -1);
  EXPECT_EQ(it->GetSubItemImage(3), 7);
  // Columns are one ahead of sub-items, so column 4 shows the image of sub-item 3.
  EXPECT_EQ(it->ColumnImage(4), 7);
  EXPECT_EQ(it->GetSubItemImage(-1), -1);
  EXPECT_EQ(it->GetSubItemImage(9), -1);
  it->SetSubItemImage(3, -9);
  EXPECT_EQ(it->GetSubItemImage(3), -1);
  it->SetSubItemImage(-2, 4);  // ignored
  it->SetImageIndex(-5);
  EXPECT_EQ(it->GetImageIndex(), -1);
  it->SetStateIndex(-7);
  EXPECT_EQ(it->GetStateIndex(), -1);
  // With one item, index 1 is the first invalid one. Only the leading exception name, 10
  // characters long, is compared.
  EXPECT_EQ(test::MessageOf([&] { items->GetItem(1); }).substr(0, 10), u"EListError");
  EXPECT_EQ(items->Insert(99)->GetIndex(), 1);  // clamped
}

TEST_F(ListViewTest, ColumnsClampFindAndAssignWithOneReport) {
  TZDListColumn* a = List->Columns->Add();
  a->SetWidth(-10);
  EXPECT_EQ(a->GetWidth(), 0);
  a->SetImageIndex(-5);
  EXPECT_EQ(a->GetImageIndex(), -1);
  a->SetCaption(u"Title");
  List->Columns->Add()->SetCaption(u"TITLE");
  List->Columns->Add()->SetCaption(u"Titles");
  EXPECT_EQ(List->Columns->IndexOfCaption(u"title"), 0);  // the first of two equal captions
  // The search ignores case but needs the whole caption, so a prefix finds nothing.
  EXPECT_EQ(List->Columns->IndexOfCaption(u"Titl"), -1);
  EXPECT_EQ(List->Columns->IndexOfCaption(u"TITLES"), 2);
  TOwned<TZDListColumn> src(New<TZDListColumn>());
  src->SetCaption(u"Artist");
  src->SetWidth(120);
  src->SetAlignment(zhaRight);
  src->SetVisible(false);
  src->SetImageIndex(3);
  // Taken after every setup change, so the difference below belongs to Assign alone: five
  // properties copied, one report.
  const LongInt before = List->ColumnReports();
  a->Assign(src.get());
  EXPECT_EQ(List->ColumnReports(), before + 1);
  EXPECT_EQ(a->GetCaption(), u"Artist");
  EXPECT_EQ(a->GetWidth(), 120);
  EXPECT_EQ(a->GetAlignment(), zhaRight);
  EXPECT_FALSE(a->GetVisible());
  EXPECT_EQ(a->GetImageIndex(), 3);
  EXPECT_EQ(test::MessageOf([&] { a->Assign(List->Columns); }).substr(0, 13), u"EConvertError");
}

TEST_F(ListViewTest, ClearAndDeleteFireNoSelectionEvents) {
  Record();
  const LongInt r0 = List->ItemReports();
  List->Items->Clear();  // empty: nothing reported
  EXPECT_EQ(List->ItemReports(), r0);
  Fill(5);
  EXPECT_EQ(List->ItemReports(), r0 + 1);  // one batch, one report
  List->MultiSelect = true;
  List->SelectRange(1, 3);
  // SelectRange may have fired events of its own; only those from the deletion matter here.
  Events.clear();
  List->Items->Delete(2);  // a selected item leaves quietly
  EXPECT_TRUE(Events.empty());
  const LongInt r1 = List->ItemReports();
  // Two selected items, the former rows 1 and 3, are still in the list, so this covers clearing
  // with a live selection.
  List->Items->Clear();
  EXPECT_EQ(List->ItemReports(), r1 + 1);
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(List->GetItemIndex(), -1);
  EXPECT_EQ(List->Anchor(), -1);
}

TEST_F(ListViewTest, EmptyListPaintsChromeAndConsumesKeys) {
  List->Columns->Add()->SetCaption(u"Name");
  F.Tick(16);
  EXPECT_EQ(List->LastPaintedRows(), 0);
  EXPECT_EQ(List->GetSelected(), nullptr);
  // The header band is painted in the face colour.
  EXPECT_EQ(F.PixelAt(200, 8) & 0xFFFFFF, F.Surface->Theme->Colors[ztcFace] & 0xFFFFFF);
  for (Word code : {ZDKeyDown, ZDKeyUp, ZDKeyHome, ZDKeyEnd, ZDKeyPageUp, ZDKeyPageDown}) {
    // KeyDown takes the key by reference and sets it to 0 when it is consumed, which needs a
    // variable to pass and to check afterwards.
    Word k = code;
    List->KeyDown(k, {});
    EXPECT_EQ(k, 0);
  }
  EXPECT_EQ(List->GetItemIndex(), -1);
}

TEST_F(ListViewTest, ItemIndexClampsAndSingleSelectionOrder) {
  Fill(5);
  Record();
  // Index 8 clamps to the last row, 4, and any negative index means no row. That gives one select
  // event and one deselect event.
  List->SetItemIndex(5 + 3);
  EXPECT_EQ(List->GetItemIndex(), 4);
  List->SetItemIndex(-5);
  EXPECT_EQ(List->GetItemIndex(), -1);
  EXPECT_EQ(Events, (std::vector<std::string>{"4+", "4-"}));
  EXPECT_TRUE(SelectedRows().empty());
  List->SetItemIndex(0);
  Events.clear();
  F.Click(50, RowY(2));
  EXPECT_EQ(Events, (std::vector<std::string>{"0-", "2+"}));  // the old row's event first
  Events.clear();
  // Clicking the row that is already the only selected one fires nothing.
  F.Click(50, RowY(2));
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(List->GetSelected(), List->Items->GetItem(2));
  Word down = ZDKeyDown;
  List->KeyDown(down, {});
  EXPECT_EQ(List->GetItemIndex(), 3);
  EXPECT_EQ(SelectedRows(), std::vector<LongInt>{3});
}

TEST_F(ListViewTest, MultiSelectCtrlShiftAndRightClicks) {
  Fill(8);
  List->MultiSelect = true;
  F.Click(50, RowY(1));
  F.Click(50, RowY(4), {zssCtrl});  // toggles one row, moves the anchor
  EXPECT_EQ(SelectedRows(), (std::vector<LongInt>{1, 4}));
  EXPECT_EQ(List->Anchor(), 4);
  // The range replaces the selection, so row 1 drops out. Focus moves to 6 while the anchor stays
  // at 4, ready for another Shift click.
  F.Click(50, RowY(6), {zssShift});  // exactly anchor..clicked
  EXPECT_EQ(SelectedRows(), (std::vector<LongInt>{4, 5, 6}));
  EXPECT_EQ(List->GetItemIndex(), 6);
  EXPECT_EQ(List->Anchor(), 4);
  // Only the focus moves, from 6 to 5.
  F.Surface->MouseDown(zmbRight, 50, RowY(5), {zssRight});  // a right click on a selected row keeps all
  F.Surface->MouseUp(zmbRight, 50, RowY(5), {});
  EXPECT_EQ(SelectedRows(), (std::vector<LongInt>{4, 5, 6}));
  EXPECT_EQ(List->GetItemIndex(), 5);
  F.Surface->MouseDown(zmbRight, 50, RowY(0), {zssRight});  // on an unselected row: only that one
  F.Surface->MouseUp(zmbRight, 50, RowY(0), {});
  EXPECT_EQ(SelectedRows(), std::vector<LongInt>{0});
  F.Click(50, RowY(4), {zssCtrl});
  F.Click(50, RowY(4), {zssCtrl});  // toggled back off
  EXPECT_EQ(SelectedRows(), std::vector<LongInt>{0});
  Word a = 65;
  List->KeyDown(a, {zssCtrl});
  EXPECT_EQ(List->GetSelCount(), 8);
}

TEST_F(ListViewTest, ClickBelowTheRows) {
  Fill(3);
  List->SetItemIndex(1);
  // Only the left button clears the selection when it hits the empty area; these two leave it
  // alone.
  for (TZDMouseButton b : {zmbRight, zmbMiddle}) {
    F.Surface->MouseDown(b, 50, RowY(6), {});
    F.Surface->MouseUp(b, 50, RowY(6), {});
  }
  EXPECT_EQ(SelectedRows(), std::vector<LongInt>{1});
  F.Click(50, RowY(6));
  EXPECT_TRUE(SelectedRows().empty());
  // The selection is gone but the focus stays on row 1.
  EXPECT_EQ(List->GetItemIndex(), 1);
}

TEST_F(ListViewTest, HeaderDividersAndColumnClicks) {
  // The columns start at x = 1, so they span 1 to 101, 101 to 181 and 181 to 241. The x values 140
  // and 220 used below therefore lie in columns 1 and 2.
  for (Single w : {100.0f, 80.0f, 60.0f}) List->Columns->Add()->SetWidth(w);
  std::vector<LongInt> clicks;
  List->OnColumnClick = [&](TZDControl*, TZDListColumn* c) { clicks.push_back(c->GetIndex()); };
  const Single hy = 8;
  // Press and release on the same header column: one click; released over another: none.
  F.Click(140, hy);
  F.Surface->MouseDown(zmbLeft, 140, hy, {zssLeft});
  F.Surface->MouseUp(zmbLeft, 220, hy, {});
  EXPECT_EQ(clicks, std::vector<LongInt>{1});
  // Dragging the first divider (x = 101) never goes below 8 units and fires no click.
  EXPECT_EQ(List->DividerAt(103), 0);
  F.Surface->MouseDown(zmbLeft, 101, hy, {zssLeft});
  // The width follows the distance from the press: 100 + (131 - 101) = 130. Going on to x = 0
  // would give -1, which is held at 8.
  F.Surface->MouseMove(131, hy, {zssLeft});
  EXPECT_EQ(List->Columns->GetItem(0)->GetWidth(), 130);
  F.Surface->MouseMove(0, hy, {zssLeft});
  EXPECT_EQ(List->Columns->GetItem(0)->GetWidth(), 8);
  F.Surface->MouseUp(zmbLeft, 0, hy, {});
  EXPECT_EQ(clicks, std::vector<LongInt>{1});
  // Two dividers within 4 units of the pointer: the later column's wins.
  List->Columns->GetItem(1)->SetWidth(3);  // dividers at 9 and 12
  // The first divider is nearer, 1 unit against 2, but the later one still wins, so a very narrow
  // column can be dragged wide again.
  EXPECT_EQ(List->DividerAt(10), 1);
  EXPECT_EQ(List->DividerAt(50), -1);
  EXPECT_EQ(List->ColumnAt(5), 0);
  EXPECT_EQ(List->ColumnAt(11), 1);
}

TEST_F(ListViewTest, WheelStepsAndFocusAcrossDeletion) {
  Fill(100);
  // Together 400 units in a 300 wide view, which gives the horizontal bar something to scroll.
  for (Single w : {200.0f, 200.0f}) List->Columns->Add()->SetWidth(w);
  EXPECT_TRUE(List->MouseWheel(-120, 50, 50, {}));
  EXPECT_EQ(List->TopIndex(), 3);
  EXPECT_TRUE(List->MouseWheel(-1, 50, 50, {}));  // one event is one step, whatever its size
  EXPECT_EQ(List->TopIndex(), 6);
  EXPECT_TRUE(List->MouseWheel(120, 50, 50, {zssShift}));  // at 0 already: still a scrollable bar
  // One Shift step moves 60 units sideways, whereas a plain step moves three rows.
  EXPECT_TRUE(List->MouseWheel(-120, 50, 50, {zssShift}));
  EXPECT_EQ(List->HBar()->GetPosition(), 60);
  List->SetItemIndex(10);
  // Kept as a pointer because the index changes: deleting row 3 moves this item from 10 to 9, and
  // the focus must follow the item.
  TZDListItem* focused = List->Items->GetItem(10);
  List->Items->Delete(3);
  EXPECT_EQ(List->Items->GetItem(List->GetItemIndex()), focused);
  // Deleting the focused item itself leaves no focus; it does not pass to a neighbour.
  List->Items->Delete(List->GetItemIndex());
  EXPECT_EQ(List->GetItemIndex(), -1);
  // A short list with narrow columns cannot scroll: the wheel goes on to the parent.
  List->Items->Clear();
  List->Columns->Clear();
  Fill(2);
  EXPECT_FALSE(List->MouseWheel(-120, 50, 50, {}));
  EXPECT_FALSE(List->MouseWheel(-120, 50, 50, {zssShift}));
}

TEST_F(ListViewTest, ImagesReserveRoomInTheFirstColumn) {
  // Both lists are locals and die before the fixture's view does, so the view has to cope with
  // losing an image list it still refers to.
  TOwned<TZDImageList> state(New<TZDImageList>()), small(New<TZDImageList>());
  List->Columns->Add()->SetWidth(150);
  List->Columns->Add()->SetWidth(100);
  Fill(2);
  List->SetStateImages(state.get());
  List->SetSmallImages(small.get());
  const Single x = List->ViewRect().Left;
  // A margin of 2, then 18 for the state image, 18 for the small image and a gap of 2. Column 1
  // reserves no image room and only insets its text by 6.
  EXPECT_FLOAT_EQ(List->CellTextBox(0, 0).Left, x + 2 + 18 + 18 + 2);  // reserved even without images
  EXPECT_FLOAT_EQ(List->CellTextBox(0, 1).Left, x + 150 + 6);
  // Starts at a value that is neither a row nor -1, so the check below proves that the call wrote
  // it.
  LongInt index = -2;
  EXPECT_EQ(List->ItemImageAt(x + 5, RowY(1), index), 0);  // no valid state image
  EXPECT_EQ(index, 1);
  F.Tick(16);     // paints with both lists
  state.reset();  // a freed list is forgotten
  EXPECT_EQ(List->GetStateImages(), nullptr);
  // The 18 units of the state image are given back as soon as its list is freed.
  EXPECT_FLOAT_EQ(List->CellTextBox(0, 0).Left, x + 2 + 18 + 2);
}

TEST_F(ListViewTest, HandlersMayDeleteItemsAndTheView) {
  Fill(6);
  List->MultiSelect = true;
  List->SelectRange(0, 5);
  // Deselecting row 1 deletes rows 1 to 3: the loop skips them and goes on with the rest.
  bool done = false;
  List->OnSelectItem = [&](TZDControl*, TZDListItem* item, bool sel) {
    // The done flag is needed because after the deletion the old row 4 sits at index 1; its own
    // deselect event would otherwise delete again.
    if (done || sel || List->Items->IndexOf(item) != 1) return;
    done = true;
    for (LongInt k = 0; k < 3; ++k) List->Items->Delete(1);
  };
  // Rows 1 to 5 lose their selection. The old rows 0, 4 and 5 remain, which makes the count 3.
  List->SelectRange(0, 0);
  EXPECT_EQ(List->Items->GetCount(), 3);
  EXPECT_EQ(SelectedRows(), std::vector<LongInt>{0});
  List->OnSelectItem = [&](TZDControl*, TZDListItem*, bool) { List->Items->Clear(); };
  List->ClearSelection();
  EXPECT_EQ(List->Items->GetCount(), 0);
  Fill(3);
  List->MultiSelect = false;
  // The view is freed inside its own click handling. List dangles from here on, so the final check
  // asks the root instead.
  List->OnSelectItem = [&](TZDControl*, TZDListItem*, bool) { FreeObject(List); };
  F.Click(50, RowY(1));
  EXPECT_EQ(F.Root()->GetChildCount(), 0);
}

TEST_F(ListViewTest, ItemColorsHookPaintsRowsAndMayDeleteThem) {
  List->Columns->Add()->SetWidth(200);
  Fill(4);
  List->SetItemIndex(0);
  LongInt hooked = 0;
  List->OnItemColors = [&](TZDControl*, TZDListItem* item, TZDColor&, TZDColor& back, TZDFontStyles&) {
    ++hooked;
    if (item->GetIndex() == 1) back = 0xFF00FF00;
    // A background of 0 suppresses the fill, so the input colour shows through even though the row
    // is selected.
    if (item->GetIndex() == 0) back = 0;  // the selected row without its fill
  };
  F.Tick(16);
  EXPECT_EQ(hooked, 4);  // painted rows only
  // x = 250 lies right of the only column, which ends at 201: the hook's background covers the
  // full row width.
  EXPECT_EQ(F.PixelAt(250, LongInt(RowY(1))), 0xFF00FF00u);
  EXPECT_EQ(F.PixelAt(250, LongInt(RowY(0))) & 0xFFFFFF, F.Surface->Theme->Colors[ztcInput] & 0xFFFFFF);
  List->OnItemColors = [&](TZDControl*, TZDListItem* item, TZDColor&, TZDColor&, TZDFontStyles&) {
    // After the deletion the old row 2 has index 1, yet just one item may go, from 4 to 3.
    if (item->GetIndex() == 1) item->Delete();
  };
  List->Invalidate();
  F.Tick(16);
  EXPECT_EQ(List->Items->GetCount(), 3);
}

TEST_F(ListViewTest, OnlyRowsInViewCostAnything) {
  List->Columns->Add()->SetWidth(200);
  // One update bracket around a million additions keeps them to a single batch.
  List->BeginUpdate();
  for (LongInt i = 0; i < 1000000; ++i) List->Items->Add();
  List->EndUpdate();
  F.Tick(16);
  // The extra row is the one cut off at the bottom edge.
  EXPECT_EQ(List->LastPaintedRows(), List->VisibleRows() + 1);
  EXPECT_TRUE(List->MouseWheel(-120, 50, 50, {}));
  EXPECT_EQ(List->TopIndex(), 3);
  EXPECT_EQ(List->ItemAt(50, RowY(2)), 5);
  List->SetItemIndex(999999);
  // The view scrolls just far enough for the last item to be the last full row.
  EXPECT_EQ(List->TopIndex(), 1000000 - List->VisibleRows());
  F.Tick(16);
  EXPECT_EQ(List->LastPaintedRows(), List->VisibleRows());  // no row below the last
}

}  // namespace
}  // namespace zp
