// The list helpers over a virtual list model, run on a small model of the shape they expect: sizing,
// copying a list view into the model, copying visible and changed rows back (links, highlight,
// selection without the selection event), and the sliced copy with its budget on a hand ticker.
#include "gui/lcl/list_helpers_virtual.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/strings/string_list.h"
#include "support/gui_test_surface.h"
#include "support/test_env.h"

namespace zp::lcl::test {
namespace {

// Rows and columns are kept in plain vectors behind the member names the helper templates call, so
// a test can set up and read the model directly. Rows enter through AddRow or
// SyncVirtualFromListView and leave for a real list view through SyncListViewFromVirtual. Two
// fields carry state between copies: Changed picks the rows a changed-only copy writes, and
// GUIItem links a row to its list view item. OnGetItem lets a test act while a helper reads a row,
// which is how the sliced copy is made to run out of time.
struct TModelItem {
  UnicodeString Caption;
  TOwned<TStringList> Subs{New<TStringList>()};
  bool Hidden = false, Highlighted = false, Selected = false, Changed = true;
  void* GUIItem = nullptr;
  const UnicodeString& GetCaption() const { return Caption; }
  // Raises Changed, which a direct write to Caption does not; the copy-back test uses both to tell
  // rewritten rows from skipped ones.
  void SetCaption(const UnicodeString& s) { Caption = s, Changed = true; }
  TStringList* GetSubItems() { return Subs.get(); }
  void SetVisible(bool b) { Hidden = !b, Changed = true; }
};

struct TModelColumn {
  UnicodeString Name;
  LongInt Width = 0, Alignment = 0, VisibleIndex = -1;
  bool Visible = true;
  void SetVal(const UnicodeString& n, LongInt w, LongInt a) { Name = n, Width = w, Alignment = a; }
};

template <class T>
struct TModelList {
  // Each element has its own allocation, so pointers from Add and GetItem stay valid while the
  // vector grows; Delete and a clear end them.
  std::vector<std::unique_ptr<T>> L;
  int Begun = 0, Ended = 0;
  NativeInt GetCount() const { return NativeInt(L.size()); }
  T* GetItem(NativeInt i) { return L[size_t(i)].get(); }
  T* Add() { return L.emplace_back(std::make_unique<T>()).get(); }
  void Delete(NativeInt i) { L.erase(L.begin() + i); }
  void BeginUpdate() { ++Begun; }
  void EndUpdate() { ++Ended; }
};

// The model: items, columns, the visible-column numbering and a selection.
struct TModel {
  TModelList<TModelItem> ItemList;
  TModelList<TModelColumn> ColumnList;
  // Items and Columns point into this same object, so a model must stay where it was built: a
  // moved one would still point at the old lists.
  TModelList<TModelItem>* Items = &ItemList;
  TModelList<TModelColumn>* Columns = &ColumnList;
  NativeInt VisibleColumnCount = 0, ItemIndex = -1;
  std::function<void(NativeInt)> OnGetItem;
  NativeInt GetItemCount() const { return ItemList.GetCount(); }
  // Runs the hook before reading the row. Reads through Items or ItemList go round the hook, and i
  // must be a valid index, as nothing checks it.
  TModelItem* GetItem(NativeInt i) {
    if (OnGetItem) OnGetItem(i);
    return ItemList.GetItem(i);
  }
  NativeInt GetVisibleItemCount() const {
    NativeInt n = 0;
    for (auto& i : ItemList.L) n += i->Hidden ? 0 : 1;
    return n;
  }
  NativeInt GetVisibleColumnCount() const { return VisibleColumnCount; }
  // Hidden columns keep their place in the numbering: with three columns and the last one hidden
  // the indexes are 0, 1 and -1, and the count is still 3.
  void SetVisibleColumnIndexes() {
    for (NativeInt i = 0; i < ColumnList.GetCount(); ++i)
      ColumnList.GetItem(i)->VisibleIndex = ColumnList.GetItem(i)->Visible ? LongInt(i) : -1;
    VisibleColumnCount = ColumnList.GetCount();
  }
  void ClearColumns() { ColumnList.L.clear(); }
  // An index outside the rows becomes -1, which matches no k, so the loop then clears each
  // Selected flag.
  void SelectIndex(NativeInt i) {
    ItemIndex = i >= 0 && i < GetItemCount() ? i : -1;
    for (NativeInt k = 0; k < GetItemCount(); ++k) ItemList.GetItem(k)->Selected = k == ItemIndex;
  }
  NativeInt IndexOfColumnValue(UnicodeStringView, UnicodeStringView) const { return -1; }
  UnicodeString GetSelectedColumnValue(UnicodeStringView, Int64) const { return u""; }
  void AddRow(const UnicodeString& caption, std::initializer_list<const char16_t*> subs) {
    TModelItem* it = Items->Add();
    it->Caption = caption;
    for (const char16_t* s : subs) it->Subs->Add(s);
  }
};

std::vector<UnicodeString> Row(TZDListView* lv, LongInt r) {
  TZDListItem* it = lv->Items->GetItem(r);
  std::vector<UnicodeString> out{it->GetCaption()};
  for (LongInt i = 0; i < it->SubItems()->GetCount(); ++i) out.push_back(it->SubItems()->GetItem(i));
  return out;
}

TEST(VirtualListHelpers, SyncListViewSizesTheModel) {
  TModel m;
  // A row count of -5 is expected to give five rows. Two sub-items give three columns, since the
  // caption takes the first.
  EXPECT_TRUE(SyncListView(&m, -5, 2));
  EXPECT_EQ(m.Columns->GetCount(), 3);
  EXPECT_EQ(m.Columns->GetItem(2)->Width, 100);
  ASSERT_EQ(m.GetItemCount(), 5);
  EXPECT_EQ(m.GetItem(4)->Subs->GetCount(), 2);
  EXPECT_EQ(m.GetItem(4)->Subs->GetStrings(1), u"---");
  m.GetItem(0)->Subs->Add(u"extra");
  m.GetItem(0)->Subs->Add(u"more");
  // Row 0 holds four sub-items by now; sizing to one sub-item drops rows and columns but cuts no
  // cells.
  SyncListView(&m, 2, 1);
  EXPECT_EQ(m.Columns->GetCount(), 2);
  EXPECT_EQ(m.GetItemCount(), 2);
  EXPECT_EQ(m.GetItem(0)->Subs->GetCount(), 4) << "longer rows keep their sub-items";
  EXPECT_EQ(m.ItemList.Begun, m.ItemList.Ended);
  EXPECT_EQ(ListView_IndexOfValue(&m, u"---", 0), 0);
  EXPECT_EQ(ListView_IndexOfValue(&m, u"EXTRA", 2), -1) << "the model's comparison keeps case";
  // The last argument counts sub-items from 0 without the caption: row 0 holds ---, ---, extra,
  // more, so extra is at 2.
  EXPECT_EQ(ListView_IndexOfValue(&m, u"extra", 2), 0);
}

TEST(VirtualListHelpers, ListViewIntoModelAndBack) {
  TGuiSurfaceFixture fx(300, 200, false);
  auto* lv = NewControl<TZDListView>(fx.Root());
  for (const char16_t* c : {u"Title", u"Artist", u"Year"}) lv->Columns->Add()->SetCaption(c);
  lv->Columns->GetItem(1)->SetWidth(80);
  lv->Columns->GetItem(1)->SetAlignment(zhaRight);
  TZDListItem* a = lv->Items->Add();
  a->SetCaption(u"Song A");
  a->SubItems()->Add(u"Ann");
  a->SubItems()->Add(u"1999");
  lv->Items->Add()->SetCaption(u"Song B");  // no sub-items
  lv->SetItemIndex(1);

  TModel m;
  m.Columns->Add()->Name = u"stale";
  SyncVirtualFromListView(lv, &m);
  ASSERT_EQ(m.Columns->GetCount(), 3);
  EXPECT_EQ(m.Columns->GetItem(1)->Name, u"Artist");
  EXPECT_EQ(m.Columns->GetItem(1)->Width, 80);
  EXPECT_EQ(m.Columns->GetItem(1)->Alignment, LongInt(zhaRight));
  ASSERT_EQ(m.GetItemCount(), 2);
  EXPECT_EQ(m.GetItem(1)->Caption, u"Song B");
  EXPECT_EQ(m.GetItem(1)->Subs->GetStrings(0), u"") << "missing cells become empty, not \"---\"";
  EXPECT_TRUE(m.GetItem(1)->Selected);
  // A null list view must add no rows: the rows added next are addressed as 2 and 3.
  SyncVirtualFromListView<TModel>(nullptr, &m);

  // Back: the model's visible rows, the hidden one left out, columns matched by name.
  m.AddRow(u"Hidden", {u"x", u"y"});
  m.GetItem(2)->Hidden = true;
  m.AddRow(u"Song C", {u"Cy", u"2001"});
  m.GetItem(3)->Highlighted = true;
  m.Columns->GetItem(2)->Visible = false;
  int selectEvents = 0;
  TGuiSurfaceFixture fx2(300, 200, false);
  auto* out = NewControl<TZDListView>(fx2.Root());
  out->OnSelectItem = [&](TZDControl*, TZDListItem*, bool) { ++selectEvents; };
  SyncListViewFromVirtual(out, &m, false);
  ASSERT_EQ(out->Items->GetCount(), 3);
  EXPECT_EQ(out->Columns->GetCount(), 3);
  EXPECT_EQ(out->Columns->GetItem(1)->GetCaption(), u"Artist");
  EXPECT_EQ(out->Columns->GetItem(2)->GetCaption(), u"") << "a hidden model column is not named";
  // Year is hidden, so its cell reads --- although the model still holds 1999.
  EXPECT_EQ(Row(out, 0), (std::vector<UnicodeString>{u"Song A", u"Ann", u"---"}));
  EXPECT_EQ(Row(out, 2), (std::vector<UnicodeString>{u"Song C", u"Cy", u"---"}));
  EXPECT_EQ(out->Items->GetItem(2)->GetStateIndex(), 1) << "highlighted";
  EXPECT_TRUE(out->Items->GetItem(1)->GetSelected());
  EXPECT_EQ(selectEvents, 0) << "selection copied without the selection event";
  EXPECT_NE(out->OnSelectItem, nullptr) << "the handler is attached again";
  EXPECT_EQ(m.GetItem(2)->GUIItem, nullptr);
  // Model row 3 is list row 2, because the hidden row 2 takes no place in the list view.
  EXPECT_EQ(m.GetItem(3)->GUIItem, out->Items->GetItem(2));
  EXPECT_FALSE(m.GetItem(3)->Changed);

  // Only changed items are written again.
  m.GetItem(0)->Caption = u"quietly";
  m.GetItem(3)->SetCaption(u"Song C2");
  SyncListViewFromVirtual(out, &m, true);
  // The first copy cleared Changed and the direct write did not raise it, so row 0 keeps its old
  // text.
  EXPECT_EQ(out->Items->GetItem(0)->GetCaption(), u"Song A");
  EXPECT_EQ(out->Items->GetItem(2)->GetCaption(), u"Song C2");
}

TEST(VirtualListHelpers, SlicedCopyStopsAtItsBudgetAndResumes) {
  TModel m;
  m.Columns->Add()->Name = u"Title";
  for (const char16_t* c : {u"a", u"b", u"c", u"d"}) m.AddRow(c, {});
  TGuiSurfaceFixture fx(300, 200, false);
  auto* lv = NewControl<TZDListView>(fx.Root());
  zp::test::THandTicker ticker;
  // Reading item 2 takes 5 ms of the hand ticker, once.
  bool slow = true;
  // Only GetItem on the model runs this. Clearing slow keeps the second call from being cut short
  // if it reads item 2 again.
  m.OnGetItem = [&](NativeInt i) {
    if (i == 2 && slow) ticker.Advance(5), slow = false;
  };
  for (auto& it : m.ItemList.L) it->Changed = false;  // the sliced copy writes every row anyway
  Int64 resume = 0;
  EXPECT_FALSE(SyncListViewFromVirtualRE(resume, 1, lv, &m, false));
  // The clock moves by 5 against a budget of 1 while item 2 is read; that row is still written,
  // and the pass stops before item 3.
  EXPECT_EQ(resume, 2);
  EXPECT_FALSE(lv->Enabled) << "disabled while the pass is incomplete";
  ASSERT_EQ(lv->Items->GetCount(), 4) << "rows sized when the pass starts";
  EXPECT_EQ(lv->Items->GetItem(2)->GetCaption(), u"c");
  EXPECT_EQ(lv->Items->GetItem(3)->GetCaption(), u"");
  EXPECT_TRUE(SyncListViewFromVirtualRE(resume, 1, lv, &m, false));
  EXPECT_TRUE(lv->Enabled);
  EXPECT_EQ(resume, 3) << "a finished pass leaves the last item's index";
  EXPECT_EQ(lv->Items->GetItem(3)->GetCaption(), u"d");
  EXPECT_EQ(m.GetItem(0)->GUIItem, lv->Items->GetItem(0)) << "rows of the earlier slice stay linked";
}

}  // namespace
}  // namespace zp::lcl::test
