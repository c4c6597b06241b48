// Filling list views and combo boxes from row sets: headers, captions and values, the filtered
// columns with the per-row callback, and a batch update that ends when the row set raises.
#include "gui/lcl/list_helpers_db.h"

#include <gtest/gtest.h>

#include "data/rowset/rowset_fixture.h"
#include "foundation/base/utf.h"
#include "support/gui_test_surface.h"

namespace zp::lcl::test {
namespace {

using zp::test::MakeSet;

// Flattens a row into its caption followed by its sub-items, so element 0 is column 0 and element
// n is sub-item n - 1. The length follows the row itself and not the column count, so comparing
// whole vectors also catches a missing or an extra sub-item.
std::vector<UnicodeString> Row(TZDListView* lv, LongInt r) {
  TZDListItem* it = lv->Items->GetItem(r);
  std::vector<UnicodeString> out{it->GetCaption()};
  for (LongInt i = 0; i < it->SubItems()->GetCount(); ++i) out.push_back(it->SubItems()->GetItem(i));
  return out;
}

std::vector<UnicodeString> Headers(TZDListView* lv) {
  std::vector<UnicodeString> out;
  for (LongInt i = 0; i < lv->Columns->GetCount(); ++i) out.push_back(lv->Columns->GetItem(i)->GetCaption());
  return out;
}

TEST(RowSetToList, EveryFieldBecomesAColumn) {
  auto rs = MakeSet({u"Name", u"Age"}, {{Variant(u"Ann"), Variant(31)}, {Variant(u"Bo"), Variant(7)}});
  // Both functions must meet the same expectations; a new surface and list for each pass keeps
  // rows from carrying over.
  for (bool toolkit : {false, true}) {
    TGuiSurfaceFixture fx(300, 200, false);
    TZDListView* lv = NewControl<TZDListView>(fx.Root());
    // The list starts with four rows against two in the set: the first two must be overwritten,
    // including the old caption, and the other two deleted.
    lv->Items->Add()->SetCaption(u"old 0");
    for (int i = 0; i < 3; ++i) lv->Items->Add();
    if (toolkit)
      ZDSyncRowSetToListView(rs.get(), lv);
    else
      SyncRowSetToListView(rs.get(), lv);
    // Column 0 has an empty header and holds the row number counted from 0, so field k lands in
    // column k + 1.
    EXPECT_EQ(Headers(lv), (std::vector<UnicodeString>{u"", u"Name", u"Age"})) << toolkit;
    ASSERT_EQ(lv->Items->GetCount(), 2) << "surplus rows removed";
    EXPECT_EQ(Row(lv, 0), (std::vector<UnicodeString>{u"0", u"Ann", u"31"}));
    EXPECT_EQ(Row(lv, 1), (std::vector<UnicodeString>{u"1", u"Bo", u"7"}));
  }
  // No rows: the headers stay as they were.
  auto empty = MakeSet({u"X"}, {});
  TGuiSurfaceFixture fx(300, 200, false);
  TZDListView* lv = NewControl<TZDListView>(fx.Root());
  lv->Columns->Add()->SetCaption(u"#");
  lv->Columns->Add()->SetCaption(u"Kept");
  SyncRowSetToListView(empty.get(), lv);
  EXPECT_EQ(Headers(lv), (std::vector<UnicodeString>{u"#", u"Kept"}));
  EXPECT_EQ(lv->Items->GetCount(), 0);
}

TEST(RowSetToList, FilterColumnsFillsOnlyTheListsOwnColumns) {
  auto rs = MakeSet({u"id", u"Title", u"Secret"}, {{Variant(10), Variant(u"One"), Variant(u"x")},
                                                   {Variant(11), Variant(u"Two"), Variant(u"y")}});
  TGuiSurfaceFixture fx(300, 200, false);
  TZDListView* lv = NewControl<TZDListView>(fx.Root());
  // The captions differ from the field names in case only, so both matches depend on ignoring
  // case.
  for (const char16_t* c : {u"ID", u"title"}) lv->Columns->Add()->SetCaption(c);
  std::vector<Int64> cursors;
  SyncRowSetToListViewFilterColumns(rs.get(), lv, [&](TZDListItem* item) {
    // Recording the cursor inside the callback shows that the row set still stands on the row
    // whose item is passed in.
    cursors.push_back(rs->Cursor);
    // The mark ends up behind the title, so the callback runs after the row's fields have been
    // written.
    item->SubItems()->Add(u"mark");
  });
  EXPECT_EQ(Headers(lv), (std::vector<UnicodeString>{u"ID", u"title"})) << "the column set is kept";
  EXPECT_EQ(Row(lv, 0), (std::vector<UnicodeString>{u"10", u"One", u"mark"}))
      << "a field matching column 0 replaces the row number; Secret has no column";
  EXPECT_EQ(Row(lv, 1), (std::vector<UnicodeString>{u"11", u"Two", u"mark"}));
  EXPECT_EQ(cursors, (std::vector<Int64>{0, 1}));
  SyncRowSetToListViewFilterColumns(rs.get(), lv, nullptr);
  EXPECT_EQ(lv->Items->GetCount(), 2);
}

TEST(RowSetToList, ComboBoxTakesOneFieldAndEndsItsBatchOnFailure) {
  auto rs = MakeSet({u"Name"}, {{Variant(u"Ann")}, {Variant(u"Bo")}, {Variant(u"Cy")}});
  TGuiSurfaceFixture fx(300, 200, false);
  TZDComboBox* cb = NewControl<TZDComboBox>(fx.Root());
  // This entry must be gone afterwards, which shows that the combo box is refilled and not
  // appended to.
  cb->GetItems()->Add(u"stale");
  SyncRowSetToComboBox(rs.get(), cb, u"Name");
  EXPECT_EQ(cb->GetItems()->GetText(), u"Ann\r\nBo\r\nCy");
  EXPECT_TRUE(rs->GetEOF()) << "the cursor ends past the last row";

  EXPECT_ANY_THROW(SyncRowSetToComboBox(rs.get(), cb, u"Missing"));
  int changes = 0;
  // The handler is attached only after the failed call, so the count covers the single Add below.
  // With a batch update still open, that Add would not be reported and the count would stay 0.
  cb->GetItems()->OnChange = [&](TObject*) { ++changes; };
  cb->GetItems()->Add(u"after");
  EXPECT_EQ(changes, 1) << "the batch update ended although the row set raised";
}

}  // namespace
}  // namespace zp::lcl::test
