// The list and tree helpers on the toolkit's controls, and the monitor helpers.
#include "gui/lcl/list_helpers.h"

#include <gtest/gtest.h>

#include "support/gui_test_surface.h"
#include "support/test_env.h"

namespace zp::lcl::test {
namespace {

// F must stay declared before List: members are initialized in declaration order, and List is
// created on F's root.
struct ListHelpersTest : ::testing::Test {
  TGuiSurfaceFixture F{300, 200, false};
  TZDListView* List = NewControl<TZDListView>(F.Root());
  void Columns(std::initializer_list<const char16_t*> captions) {
    for (const char16_t* c : captions) List->Columns->Add()->SetCaption(c);
  }
  // The caption is what column 0 shows, so the first entry of subs belongs to column 1.
  TZDListItem* Row(const UnicodeString& caption, std::initializer_list<const char16_t*> subs) {
    TZDListItem* it = List->Items->Add();
    it->SetCaption(caption);
    for (const char16_t* s : subs) it->SubItems()->Add(s);
    return it;
  }
  std::vector<UnicodeString> Subs(LongInt row) {
    std::vector<UnicodeString> out;
    TZDStrings* s = List->Items->GetItem(row)->SubItems();
    for (LongInt i = 0; i < s->GetCount(); ++i) out.push_back(s->GetItem(i));
    return out;
  }
};

TEST_F(ListHelpersTest, SyncListViewFillsAndTrimsColumnsButKeepsLongRows) {
  // The second argument counts sub-items, so 2 gives three columns with the caption's. A row count
  // of -5 yields five rows here, whereas ZDSyncListView given -2 leaves none.
  EXPECT_TRUE(SyncListView(List, -5, 2));
  EXPECT_EQ(List->Columns->GetCount(), 3);
  EXPECT_EQ(List->Columns->GetItem(2)->GetWidth(), 100);
  ASSERT_EQ(List->Items->GetCount(), 5);
  // New cells are filled with a visible placeholder; ZDSyncListView pads with empty strings
  // instead.
  for (LongInt r = 0; r < 5; ++r) EXPECT_EQ(Subs(r), (std::vector<UnicodeString>{u"---", u"---"}));
  // Rows with four sub-items keep them while the columns drop to three.
  List->Columns->Clear();
  List->Items->Clear();
  Columns({u"a", u"b", u"c", u"d", u"e"});
  Row(u"r", {u"1", u"2", u"3", u"4"});
  SyncListView(List, 1, 2);
  EXPECT_EQ(List->Columns->GetCount(), 3);
  EXPECT_EQ(Subs(0).size(), 4u);
  // Unchanged shape: the same items stay.
  TZDListItem* kept = List->Items->GetItem(0);
  SyncListView(List, 1, 2);
  // Comparing pointers proves that the item was not deleted and created again, which equal texts
  // could not show.
  EXPECT_EQ(List->Items->GetItem(0), kept);
}

TEST_F(ListHelpersTest, ToolkitSyncReportsOnlyAddedOrRemovedItems) {
  Row(u"a", {});
  Row(u"b", {u"x"});
  struct Case {
    LongInt Rows, Columns;
    bool Changed;
    LongInt Count;
  };
  // The cases build on each other, starting from the two rows above. The first only widens rows
  // and reports false, the second adds two items, the third finds nothing to do, the fourth
  // removes three items and the last removes the remaining one.
  const Case cases[] = {
      {2, 3, false, 2}, {4, 3, true, 4}, {4, 3, false, 4}, {1, 0, true, 1}, {-2, 0, true, 0}};
  for (const Case& k : cases) {
    EXPECT_EQ(ZDSyncListView(List, k.Rows, k.Columns), k.Changed) << k.Rows;
    EXPECT_EQ(List->Items->GetCount(), k.Count);
    for (LongInt r = 0; r < List->Items->GetCount(); ++r)
      EXPECT_GE(List->Items->GetItem(r)->SubItems()->GetCount(), k.Columns);
  }
  List->Items->Clear();
  Row(u"a", {});
  ZDSyncListView(List, 2, 2);
  EXPECT_EQ(Subs(1), (std::vector<UnicodeString>{u"", u""}));
}

TEST_F(ListHelpersTest, CellsByIndexAndCaption) {
  // Two captions that differ only in case tell lookups that take the first match from those that
  // take the last.
  Columns({u"Name", u"Size", u"size"});
  Row(u"one", {u"10"});
  Row(u"ABC", {u"20", u"x"});
  EXPECT_EQ(ListViewGetXY(List, 0, 1), u"ABC");
  EXPECT_EQ(ListViewGetXY(List, 1, 0), u"10");
  EXPECT_EQ(ListViewGetXY(List, 2, 0), u"");   // row lacks that sub-item
  EXPECT_EQ(ListViewGetXY(List, -1, 0), u"");  // out of range
  EXPECT_EQ(ListViewGetXY(List, 0, 2), u"");
  EXPECT_EQ(ListViewGetXY(List, u"SIZE", 1), u"20");  // first matching column, any case
  EXPECT_EQ(ListViewGetXY(List, u"nope", 1), u"");
  // Column 3 is sub-item 2. The row had only sub-item 0, so sub-item 1 is created empty to reach
  // it, even though the list has just three columns.
  ListViewSetXY(List, 3, 0, u"deep");
  EXPECT_EQ(Subs(0), (std::vector<UnicodeString>{u"10", u"", u"deep"}));
  ListViewSetXY(List, u"nope", 0, u"lost");
  ListViewSetXY(List, 0, 9, u"outside");                  // no such row: nothing happens
  EXPECT_EQ(ListView_IndexOfValue(List, u"abc", -1), 1);  // ignores case
  // The index here counts sub-items, not columns: the x found at index 1 is what ListViewGetXY
  // would read as column 2. The caption match above is made with -1.
  EXPECT_EQ(ListView_IndexOfValue(List, u"X", 1), 1);
  EXPECT_EQ(ListView_IndexOfValue(List, u"x", 5), -1);
  // Selection: read with an offset, write into the last matching column.
  EXPECT_EQ(ListViewGetSelectedColumnValue(List, u"Name"), u"");  // nothing selected
  ListView_SelectByColumn(List, u"size", u"20");
  ASSERT_EQ(List->GetItemIndex(), 1);
  EXPECT_TRUE(List->Items->GetItem(1)->GetSelected());
  EXPECT_EQ(ListViewGetSelectedColumnValue(List, u"Name"), u"ABC");
  // The offset is added to the selected row: 1 - 1 reads row 0, while 1 + 1 is past the end and
  // gives an empty string.
  EXPECT_EQ(ListViewGetSelectedColumnValue(List, u"Name", -1), u"one");
  EXPECT_EQ(ListViewGetSelectedColumnValue(List, u"Name", 1), u"");  // past the last row
  // Columns 1 and 2 both match. The write goes to column 2, so x becomes last while 20 in column 1
  // stays, unlike the read by caption, which takes column 1.
  ListViewSetSelectedColumnValue(List, u"SIZE", u"last");
  EXPECT_EQ(Subs(1), (std::vector<UnicodeString>{u"20", u"last"}));
  EXPECT_EQ(ZDListViewGetSelectedColumnValue(List, u"Name"), u"ABC");
}

TEST_F(ListHelpersTest, TreeAndListBoxHelpersOnlyGrowWhereTheySay) {
  auto* tree = NewControl<TZDTreeView>(F.Root());
  // With no parent node given, the three nodes are created at the root.
  EXPECT_TRUE(ZDSyncTreeNode(tree, nullptr, 3, 0));
  EXPECT_EQ(tree->Items->GetCount(), 3);
  TZDTreeNode* first = ZDTreeView_FindRootIndex(tree, 0);
  ASSERT_NE(first, nullptr);
  SyncTreeNode(tree, first, 2, 0);
  SyncTreeNode(tree, first, 1, 0);  // fewer than there are: nothing removed
  EXPECT_EQ(first->GetCount(), 2);
  EXPECT_EQ(ZDTreeNode_GetChild(tree, first, 1), first->GetItem(1));
  EXPECT_EQ(ZDTreeNode_GetChild(tree, first, 2), nullptr);
  EXPECT_EQ(ZDTreeNode_GetChild(tree, nullptr, 0), nullptr);
  EXPECT_EQ(ZDTreeView_FindRootIndex(tree, 3), nullptr);
  EXPECT_EQ(ZDTreeView_FindRootIndex(tree, -1), nullptr);
  EXPECT_TRUE(ZDTreeView_ClearRE(tree, 0));
  EXPECT_EQ(tree->Items->GetCount(), 0);
  auto* box = NewControl<TZDListBox>(F.Root());
  StringListToListBox(box, {u"a", u"b", u"c"});
  // A negative count leaves the list box as it is, while a smaller count removes entries from the
  // end.
  SyncListBox(box, -1);
  EXPECT_EQ(box->GetItems()->GetCount(), 3);
  SyncListBox(box, 1);
  ASSERT_EQ(box->GetItems()->GetCount(), 1);
  EXPECT_EQ(box->GetItems()->GetItem(0), u"a");
}

TEST(MonitorHelpersTest, PointsIdealMonitorsAndTheEmptyTaskbar) {
  // Each rectangle is left, top, right, bottom, bounds first and work area second. The third
  // monitor lies left of the origin, so its x coordinates are negative.
  Screen().SetOverride({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
                        {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, false},
                        {{-1080, 0, 0, 1920}, {-1080, 0, 0, 1920}, false}});
  EXPECT_EQ(ScreenFromCoordinate(1919, 0), 0);
  EXPECT_EQ(ScreenFromCoordinate(1920, 0), 1);  // the right edge belongs to the next monitor
  EXPECT_EQ(ScreenFromCoordinate(3200, 10), -1);
  EXPECT_EQ(ScreenFromCoordinate(-1, 1500), 2);
  // Monitors 0 and 2 have equal bounds, 1920 x 1080 and 1080 x 1920, both 2,073,600 pixels, and
  // the lower index is returned. Monitor 0's work area is smaller, 1920 x 1040, and does not cost
  // it the result.
  EXPECT_EQ(GetIdealMonitor(miLargest), 0);
  EXPECT_EQ(GetIdealMonitor(miSmallest), 1);
  EXPECT_EQ(GetIdealMonitor(miWidest), 0);
  EXPECT_EQ(GetIdealMonitor(miTallest), 2);
  // An empty override stands for having no monitors at all, where both lookups answer -1.
  Screen().SetOverride({});
  EXPECT_EQ(GetIdealMonitor(miLargest), -1);
  EXPECT_EQ(ScreenFromCoordinate(0, 0), -1);
  Screen().ClearOverride();
  EXPECT_EQ(GetTaskbarDimensions(), (TRect{0, 0, 0, 0}));
}

}  // namespace
}  // namespace zp::lcl::test
