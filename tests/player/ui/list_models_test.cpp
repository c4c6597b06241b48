// The list models: selection by remembered index and flags, cells by column name, the errors of the
// cell reads and writes, freeing items (the rest marked changed, never a freed item as the view's
// Selected), and the DJ queue model's moves with the deck controller's queue positions, duplicates,
// loading entries and the playback refresh.
#include <gtest/gtest.h>

#include "foundation/base/exceptions.h"
#include "gui/controls/list_view.h"
#include "gui/lcl/list_helpers_virtual.h"
#include "player/ui/song_queue_model.h"
#include "player/ui/virtual_list_models.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "support/gui_test_surface.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// Row r gets the caption "row" + r and the sub-items "a" + r and "b" + r. The first column reads
// the caption, the second sub-item 0 and the third sub-item 1, so row 2 of a three-column view
// reads row2, a2, b2. Both sub-items are added however few columns are named.
TOwned<TVirtualListView> View(std::initializer_list<const char16_t*> columns, LongInt rows) {
  auto v = NewOwned<TVirtualListView>();
  for (const char16_t* c : columns) v->Columns->Add()->SetVal(c, 100, 0);
  for (LongInt r = 0; r < rows; ++r)
    v->Items->Add()->SetVal(u"row" + IntToStr(r), {u"a" + IntToStr(r), u"b" + IntToStr(r)});
  return v;
}

// Resets the marks left by building the rows, so that a later check of Changed speaks only for the
// step under test.
void ClearChanged(TVirtualListView* v) {
  for (TVirtualListItem* i : *v->Items) i->Changed = false;
}

TEST(VirtualListModel, AnEmptyViewAnswersNothing) {
  auto v = View({u"Songs", u"Status"}, 0);
  EXPECT_EQ(v->SelectedIndex(), -1);
  EXPECT_EQ(v->SelectedItem(), nullptr);
  EXPECT_EQ(v->FindCaption(u""), -1);
  EXPECT_EQ(v->GetSelectedColumnValue(u"Songs"), u"");
  EXPECT_EQ(v->GetVisibleItemCount(), 0);
  EXPECT_EQ(v->IndexOfColumnValue(u"Songs", u""), -1);
}

TEST(VirtualListModel, TheRememberedIndexWinsOnlyWhileItsRowIsSelected) {
  auto v = View({u"Songs", u"Status", u"Set"}, 5);
  // Rows 1 and 3 can both stay selected only with multiple selection on; in single selection the
  // second would replace the first.
  v->SetMultiSelect(true);
  v->GetItem(1)->SetSelected(true);
  v->GetItem(3)->SetSelected(true);
  // Writes the field directly instead of calling SetItemIndex, so the selection flags of rows 1
  // and 3 stay as they are.
  v->ItemIndex = 3;
  EXPECT_EQ(v->SelectedIndex(), 3);
  EXPECT_EQ(v->GetSelectedColumnValue(u"status"), u"a3");
  // The offset counts from the selected row 3: -2 reads row 1, giving b1, while +2 would be row 5
  // of 0 to 4 and gives an empty text instead of an exception.
  EXPECT_EQ(v->GetSelectedColumnValue(u"Set", -2), u"b1") << "a negative offset reads rows above";
  EXPECT_EQ(v->GetSelectedColumnValue(u"Set", 2), u"") << "past the end";
  // Row 4 is not selected, so the remembered index is ignored and the first row with its flag set,
  // row 1, is the answer. Selected is kept apart from both and still points at row 3.
  v->ItemIndex = 4;
  EXPECT_EQ(v->SelectedIndex(), 1);
  EXPECT_EQ(v->Selected, v->GetItem(3)) << "the most recently selected item";

  // SetItemIndex(-1) keeps the pointer, SelectIndex(-1) clears it.
  v->SetItemIndex(-1);
  // An answer of -1 also shows that the flags of rows 1 and 3 were cleared; a flag left behind
  // would have been found by the fallback scan.
  EXPECT_EQ(v->SelectedIndex(), -1);
  EXPECT_EQ(v->ItemIndex, -1);
  EXPECT_EQ(v->Selected, v->GetItem(3));
  v->SetItemIndex(2);
  EXPECT_EQ(v->SelectedItem(), v->GetItem(2));
  v->SelectIndex(-1);
  EXPECT_EQ(v->SelectedIndex(), -1);
  EXPECT_EQ(v->ItemIndex, -1);
  EXPECT_EQ(v->Selected, nullptr);
  EXPECT_THROW(v->SetItemIndex(5), EArgumentOutOfRangeException);
  EXPECT_EQ(v->ItemIndex, -1) << "a bad row changes nothing";
}

TEST(VirtualListModel, CellsByColumnName) {
  auto v = View({u"Songs", u"Status", u"Set"}, 3);
  EXPECT_EQ(v->GetColumnValue(u"SONGS", 0), u"row0");
  EXPECT_EQ(v->GetColumnValue(u"set", 2), u"b2");
  EXPECT_EQ(v->IndexOfColumnValue(u"Status", u"a1"), 1);
  EXPECT_EQ(v->IndexOfColumnValue(u"Status", u"A1"), -1) << "cells compare with case";
  EXPECT_EQ(v->IndexOfColumnValue(u"Nope", u"a1"), -1);
  ClearChanged(v.get());
  v->SetColumnValue(u"Set", 1, u"9");
  // The first column is the caption, not a sub-item, so writing it must be visible to FindCaption
  // and must mark the item as well.
  v->SetColumnValue(u"Songs", 2, u"renamed");
  EXPECT_EQ(v->GetItem(1)->SubItems->Item(1), u"9");
  EXPECT_TRUE(v->GetItem(1)->Changed);
  EXPECT_EQ(v->FindCaption(u"renamed"), 2);
  EXPECT_TRUE(v->GetItem(2)->Changed);
  EXPECT_FALSE(v->GetItem(0)->Changed);

  // Errors: their texts, and the model left as it was.
  struct TCase {
    const char16_t* Column;
    NativeInt Row;
    const char* Message;
  };
  // A row past the end and an unknown column both raise ECritical, told apart by the text. A
  // negative row is a different case, checked below with its own exception type.
  for (const TCase& c : {TCase{u"Songs", 3, "row 3 out of range in VirtualListView"},
                         TCase{u"Tags", 0, "column Tags not found in VirtualListView"}}) {
    try {
      (void)v->GetColumnValue(c.Column, c.Row);
      // Reached only when the read did not throw; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << c.Message;
    } catch (const ECritical& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
  EXPECT_THROW(v->SetColumnValue(u"Tags", 0, u"x"), ECritical);
  EXPECT_THROW((void)v->GetColumnValue(u"Songs", -1), EArgumentOutOfRangeException);
  // An item without the sub-item is skipped by the lookups and raises in the direct read.
  v->Items->Add()->SetVal(u"short", {});
  // The new row has no cell under Set at all. The lookup must not treat that as an empty cell, or
  // it would return row 3 here.
  EXPECT_EQ(v->IndexOfColumnValue(u"Set", u""), -1);
  EXPECT_THROW((void)v->GetColumnValue(u"Set", 3), EStringListError);
}

TEST(VirtualListModel, ChangesToSubItemsMarkTheItem) {
  auto v = View({u"Songs"}, 1);
  TVirtualListItem* it = v->GetItem(0);
  struct TCase {
    const char* Name;
    std::function<void()> Change;
  };
  // The cases share one item and depend on their order. Its sub-items go from a0,b0 to a0,b0,x,
  // then y,b0,x, then y,b0,x,z, then b0,x,z, so the clear still has something to remove. The
  // display index comes last because the check after the loop sets the same value again.
  for (const TCase& c :
       {TCase{"add", [&] { it->GetSubItems()->Add(u"x"); }},
        TCase{"set", [&] { it->GetSubItems()->SetStrings(0, u"y"); }},
        TCase{"moved run",
              [&] {
                UnicodeString run[] = {u"z"};
                it->GetSubItems()->AddMoved(run);
              }},
        TCase{"delete", [&] { it->GetSubItems()->Delete(0); }},
        TCase{"clear", [&] { it->GetSubItems()->Clear(); }}, TCase{"hide", [&] { it->SetVisible(false); }},
        TCase{"display index", [&] { it->SetDisplayIndex(4); }}}) {
    // Cleared before each change, since a mark left by the previous case would hide a change that
    // fails to set it.
    it->Changed = false;
    c.Change();
    EXPECT_TRUE(it->Changed) << c.Name;
  }
  it->Changed = false;
  it->SetDisplayIndex(4);
  EXPECT_FALSE(it->Changed) << "the same display index is no change";
}

TEST(VirtualListModel, HiddenItemsCountOnlyAsItems) {
  auto v = View({u"Songs"}, 4);
  // An item leaves the visible count either by its hidden flag or by losing its visible flag. One
  // row of each kind takes the count from 4 to 2, while the item count stays at 4.
  v->GetItem(1)->SetHidden(true);
  v->GetItem(3)->SetVisible(false);
  EXPECT_EQ(v->GetItemCount(), 4);
  EXPECT_EQ(v->GetVisibleItemCount(), 2);
  v->SetVisibleColumnIndexes();
  EXPECT_EQ(v->GetVisibleColumnCount(), 1);
}

TEST(VirtualListModel, AFreedItemLeavesItsListAndTheSelection) {
  auto v = View({u"Songs"}, 4);
  v->SetItemIndex(2);
  TVirtualListItem* doomed = v->GetItem(2);
  ClearChanged(v.get());
  // Frees the item itself rather than asking the list, so the item's own destruction has to take
  // it out of the list and the selection. The pointer must not be used after this line.
  FreeObject(doomed);
  ASSERT_EQ(v->GetItemCount(), 3);
  EXPECT_EQ(v->FindCaption(u"row2"), -1);
  for (TVirtualListItem* i : *v->Items) EXPECT_TRUE(i->Changed) << U8(i->Caption);
  EXPECT_EQ(v->Selected, nullptr) << "never a freed item";
  EXPECT_EQ(v->SelectedIndex(), -1);

  // Deleting by GUI link, and the list's own delete, do the same.
  v->GetItem(0)->GUIItem = v.get();
  // The view serves merely as an object to link to. Rows 0 and 2 of the remaining row0, row1, row3
  // now share one link, which tests how each routine treats several matches.
  v->GetItem(2)->GUIItem = v.get();
  v->SelectByGUIItem(v.get(), true);
  EXPECT_EQ(v->Selected, v->GetItem(2)) << "single selection: the last linked item";
  EXPECT_FALSE(v->GetItem(0)->Selected);
  // The lookups return the first match, whereas the delete below removes both linked rows and
  // leaves only row1.
  EXPECT_EQ(v->FindByGUIItem(v.get()), v->GetItem(0));
  EXPECT_EQ(v->Items->IndexOfGUIItem(v.get()), 0);
  v->DeleteByGUIItem(v.get());
  ASSERT_EQ(v->GetItemCount(), 1);
  EXPECT_EQ(v->GetItem(0)->Caption, u"row1");
  EXPECT_EQ(v->Selected, nullptr);
  v->SetItemIndex(0);
  v->Items->Delete(0);
  EXPECT_EQ(v->Selected, nullptr);
}

// An item that records its destruction and whether it still had a list then.
struct TDeaths {
  int Count = 0, WithOwner = 0;
};
class TRecordingItem : public TVirtualListItem {
  ZP_CLASS(TRecordingItem, TVirtualListItem)
 public:
  // Runs before the base class destructor, so Owner still shows whether the list had let go of the
  // item before destroying it.
  ~TRecordingItem() override {
    if (!Deaths) return;
    ++Deaths->Count;
    Deaths->WithOwner += Owner ? 1 : 0;
  }
  // Not owned. The counters must outlive the item because its destructor writes to them; null
  // turns the recording off.
  TDeaths* Deaths = nullptr;
};

TEST(VirtualListModel, ClearFreesEveryItemOnceAndLeavesNoOwner) {
  auto v = View({u"Songs"}, 0);
  TDeaths deaths;
  for (int i = 0; i < 3; ++i) {
    auto* item = New<TRecordingItem>();
    item->Deaths = &deaths;
    v->Items->Add(item);
  }
  // Gives the view a selected item, so that Clear has a pointer to drop.
  v->SetItemIndex(1);
  ClearChanged(v.get());
  v->Clear();
  EXPECT_EQ(v->GetItemCount(), 0);
  EXPECT_EQ(v->Selected, nullptr);
  EXPECT_EQ(deaths.Count, 3);
  // Each item was detached before it was destroyed. Otherwise its destructor could reach back into
  // a list that is in the middle of being cleared.
  EXPECT_EQ(deaths.WithOwner, 0);
  v->Items->Add()->SetVal(u"again", {});
  EXPECT_EQ(v->GetItemCount(), 1);
  // The view's own end frees what it still holds.
  auto* last = New<TRecordingItem>();
  last->Deaths = &deaths;
  v->Items->Add(last);
  // The view now holds one plain item and one recording item, so the count rises by exactly one,
  // from 3 to 4.
  v.reset();
  EXPECT_EQ(deaths.Count, 4);
}

TEST(VirtualListModel, TheFormLayersListRoutinesCopyItIntoAListViewAndBack) {
  auto v = View({u"Title", u"Artist", u"Year"}, 0);
  lcl::SyncListView(v.get(), 3, 2);  // three rows of "---"
  ASSERT_EQ(v->GetItemCount(), 3);
  EXPECT_EQ(v->GetColumnValue(u"Year", 2), u"---");
  lcl::SyncListView(v.get(), 1, 2);  // the surplus rows are freed
  ASSERT_EQ(v->GetItemCount(), 1);
  v->GetItem(0)->SetVal(u"Song A", {u"Ann", u"1999"});
  // The hidden row is left out of the copy, so model row 2 becomes control row 1. The index checks
  // below rely on that shift.
  v->Items->Add()->SetVal(u"Hidden", {u"x", u"y"})->SetHidden(true);
  v->Items->Add()->SetVal(u"Song C", {u"Cy", u"2001"})->SetHighlighted(true);
  v->SelectIndex(2);
  TGuiSurfaceFixture fx(300, 200, false);
  auto* lv = NewControl<TZDListView>(fx.Root());
  lcl::SyncListViewFromVirtual(lv, v.get(), false);
  ASSERT_EQ(lv->Items->GetCount(), 2);
  EXPECT_EQ(lv->Columns->GetItem(1)->GetCaption(), u"Artist");
  EXPECT_EQ(lv->Items->GetItem(1)->SubItems()->GetItem(1), u"2001");
  EXPECT_TRUE(lv->Items->GetItem(1)->GetSelected());
  // The copy links each shown model item to its row in the control and clears its Changed mark, so
  // the item no longer counts as waiting to be copied.
  EXPECT_EQ(v->GetItem(2)->GUIItem, lv->Items->GetItem(1));
  EXPECT_FALSE(v->GetItem(2)->Changed);
  EXPECT_EQ(lcl::ListViewGetSelectedColumnValue(v.get(), u"artist"), u"Cy");
  auto back = NewOwned<TVirtualListView>();
  // The way back sees only what the control holds: two rows, with the selection at row 1 instead
  // of the original model's row 2.
  lcl::SyncVirtualFromListView(lv, back.get());
  ASSERT_EQ(back->Columns->GetCount(), 3);
  ASSERT_EQ(back->GetItemCount(), 2);
  EXPECT_EQ(back->GetColumnValue(u"Year", 0), u"1999");
  EXPECT_EQ(back->SelectedIndex(), 1);
}

// ---- the DJ song queue -------------------------------------------------------------------------------

struct TQueue {
  // The caption is the first character of the entry, so "a.mp3" is shown as "a" while its playlist
  // entry stays complete. The model points into this same object, so a copied or moved TQueue
  // would leave that pointer on the old State.
  TQueue(std::initializer_list<const char16_t*> entries) : Model(NewOwned<TDJSongQueueModel>()) {
    Model->QueueState = &State;
    for (const char16_t* e : entries) Model->AddTrack(e, UnicodeString(e).substr(0, 1));
  }
  // Joins the captions in list order. They are one character each, so a string such as "acdbef"
  // spells the whole queue.
  UnicodeString Order() const {
    UnicodeString s;
    for (TVirtualListItem* i : *Model->Items) s += i->Caption;
    return s;
  }
  // Declared before Model and therefore destroyed after it, so the model's pointer to it stays
  // valid for the model's whole life.
  TPlaybackQueueState State;
  TOwned<TDJSongQueueModel> Model;
};

TEST(SongQueueModel, AnEntryHoldsItsCellsAndItsPlaylistEntry) {
  TQueue q({u"a.mp3"});
  TVirtualListItem* e = q.Model->GetItem(0);
  ASSERT_EQ(e->SubItems->GetCount(), 8);
  EXPECT_EQ(e->SubItems->Item(QUEUE_SUB_TIME), u"loading");
  EXPECT_EQ(e->SubItems->Item(QUEUE_SUB_PLAYED), u"0");
  EXPECT_EQ(TDJSongQueueModel::PlaylistEntry(e), u"a.mp3");
  e->SubItems->SetStrings(QUEUE_SUB_ENTRY, u"");
  EXPECT_EQ(TDJSongQueueModel::PlaylistEntry(e), u"a") << "an empty entry falls back to the caption";
  // The entry cell is empty by now, so the path is built from the caption: "a" under /music.
  EXPECT_EQ(TDJSongQueueModel::SourceFileName(q.Model->GetItem(0), u"/music"), u"/music/a");
  q.Model->AddTrack(u"/abs/b.mp3", u"b");
  q.Model->AddTrack(u"sub/c.mp3", u"c");
  // An absolute entry matches as it stands, while the relative sub/c.mp3 is resolved against the
  // folder first and so matches /music/sub/c.mp3.
  EXPECT_EQ(q.Model->FindLoadingTrack(u"/abs/b.mp3", u"/music"), q.Model->GetItem(1));
  EXPECT_EQ(q.Model->FindLoadingTrack(u"/music/sub/c.mp3", u"/music"), q.Model->GetItem(2));
  q.Model->GetItem(2)->SubItems->SetStrings(QUEUE_SUB_TIME, u"3:10");
  EXPECT_EQ(q.Model->FindLoadingTrack(u"sub/c.mp3", u"/music"), nullptr) << "loaded already";
}

TEST(SongQueueModel, ARunOfEntriesIsAppendedUnderTheirFileNamesLaidOutAsOneAdd) {
  TQueue q({u"/m/first.params"});
  std::vector<UnicodeString> run = {u"/m/a b.params", u"rel.params", u"/m/dir/x.params", u"/m/folder/"};
  q.Model->AddTracks(run);
  ASSERT_EQ(q.Model->GetItemCount(), 5);
  // The caption is what follows the last slash, with spaces and extension kept. A path ending in a
  // slash gives an empty caption but is still appended, so the run never loses an entry.
  const struct {
    const char16_t* Caption;
    const char16_t* Entry;
  } rows[] = {{u"a b.params", u"/m/a b.params"},
              {u"rel.params", u"rel.params"},
              {u"x.params", u"/m/dir/x.params"},
              {u"", u"/m/folder/"}};
  for (size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(k);
    // Position 0 holds the entry that was there before the run, hence the offset of one.
    TVirtualListItem* e = q.Model->GetItem(NativeInt(k) + 1);
    EXPECT_EQ(e->GetCaption(), rows[k].Caption);
    std::vector<UnicodeString> sub;
    for (NativeInt i = 0; i < e->SubItems->GetCount(); ++i) sub.push_back(e->SubItems->Item(i));
    // The layout of all eight cells, with the full path in the last one. It has to match what a
    // single add produces, because the other routines read the cells by fixed position.
    EXPECT_EQ(sub, (std::vector<UnicodeString>{u"loading", u"loading", u"loading", u"loading", u"", u"0", u"",
                                               rows[k].Entry}));
    EXPECT_TRUE(e->Changed);
    EXPECT_EQ(e->Owner, q.Model->Items);
  }
  EXPECT_EQ(TDJSongQueueModel::PlaylistEntry(q.Model->GetItem(0)), u"/m/first.params")
      << "the entry before the run is left as it was";
}

TEST(SongQueueModel, MovesLandWhereTheDragEnds) {
  struct TCase {
    NativeInt From;
    NativeInt Before;  // -1: to the end
    const char16_t* Order;
  };
  // Both positions are counted before the move. For 1 and 4, b is taken out of abcdef, leaving
  // acdef, and put in front of e, giving acdbef. The cases cover a move down, to the end, to the
  // front and up.
  for (const TCase& c :
       {TCase{1, 4, u"acdbef"}, TCase{1, -1, u"acdefb"}, TCase{4, 0, u"eabcdf"}, TCase{5, 2, u"abfcde"}}) {
    TQueue q({u"a", u"b", u"c", u"d", u"e", u"f"});
    TLogCapture log(u"REORDER");
    TVirtualListItem* item = q.Model->GetItem(c.From);
    ClearChanged(q.Model.get());
    ASSERT_TRUE(q.Model->MoveBefore(item, c.Before < 0 ? nullptr : q.Model->GetItem(c.Before)));
    EXPECT_EQ(q.Order(), c.Order);
    EXPECT_TRUE(item->Selected);
    EXPECT_EQ(q.Model->SelectedItem(), item);
    EXPECT_EQ(q.Model->GetVisibleItemCount(), 6);
    for (TVirtualListItem* i : *q.Model->Items) EXPECT_TRUE(i->Changed);
    const auto lines = log.Lines();
    // A move that succeeds logs two lines: the request with its positions, then the result with
    // the new order.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(
        lines[1], u"REORDER MoveBefore OK result=True order=[" + [&] {
          // Builds the comma-separated form used in the log, so "acdbef" becomes "a,c,d,b,e,f".
          UnicodeString s;
          for (const char16_t* p = c.Order; *p; ++p) s += (s.empty() ? u"" : u",") + UnicodeString(1, *p);
          return s;
        }() + u"]");
  }
}

TEST(SongQueueModel, MovesThatGoNowhereChangeNothing) {
  TQueue q({u"a", u"b", u"c"});
  // Belongs to no list, so the test owns it. The log shows it as -1, distinct from nil, which
  // stands for the end of the queue.
  TOwned<TVirtualListItem> stranger(New<TVirtualListItem>());
  struct TCase {
    TVirtualListItem* Item;
    TVirtualListItem* Before;
    const char16_t* FirstLine;
  };
  // In turn: an item before itself, an item before its direct successor, the last item to the end,
  // an item from outside the model, and a target from outside it.
  for (const TCase& c :
       {TCase{q.Model->GetItem(1), q.Model->GetItem(1), u"REORDER MoveBefore Item=1 BeforeItem=1"},
        TCase{q.Model->GetItem(1), q.Model->GetItem(2), u"REORDER MoveBefore Item=1 BeforeItem=2"},
        TCase{q.Model->GetItem(2), nullptr, u"REORDER MoveBefore Item=2 BeforeItem=nil"},
        TCase{stranger.get(), nullptr, u"REORDER MoveBefore Item=-1 BeforeItem=nil"},
        TCase{q.Model->GetItem(0), stranger.get(), u"REORDER MoveBefore Item=0 BeforeItem=-1"}}) {
    TLogCapture log(u"REORDER");
    EXPECT_FALSE(q.Model->MoveBefore(c.Item, c.Before));
    // Only the request is logged; the result line would mean that the move had gone ahead.
    EXPECT_EQ(log.Lines(), std::vector<UnicodeString>{c.FirstLine});
    EXPECT_EQ(q.Order(), u"abc");
  }
}

TEST(SongQueueModel, ThePlayingAndNextPositionsFollowTheirEntries) {
  TQueue q({u"a", u"b", u"c", u"d"});
  // These are positions, not pointers to entries, so each move has to renumber them or they would
  // name a different song.
  q.State.PlayingIndex = 2;
  q.State.NextIndex = 3;
  EXPECT_EQ(q.Model->StateOf(q.Model->GetItem(2)), qisPlaying);
  EXPECT_EQ(q.Model->StateOf(q.Model->GetItem(3)), qisNext);
  EXPECT_EQ(q.Model->StateOf(nullptr), qisWaiting);
  // Moving c from 2 to 0 takes the playing position along. The next entry d lies beyond the moved
  // stretch and keeps position 3.
  q.Model->MoveBefore(q.Model->GetItem(2), q.Model->GetItem(0));  // c to the front
  EXPECT_EQ(q.Order(), u"cabd");
  EXPECT_EQ(q.State.PlayingIndex, 0);
  EXPECT_EQ(q.State.NextIndex, 3);
  // The target d is at 3 before the move, but taking c out shifts it to 2, so c lands at 2 and the
  // playing position follows it there.
  q.Model->MoveBefore(q.Model->GetItem(0), q.Model->GetItem(3));  // c below b again
  EXPECT_EQ(q.Order(), u"abcd");
  EXPECT_EQ(q.State.PlayingIndex, 2);
  q.Model->MoveBefore(q.Model->GetItem(3), q.Model->GetItem(0));  // the next entry to the front
  EXPECT_EQ(q.State.NextIndex, 0);
  EXPECT_EQ(q.Model->StateOf(q.Model->GetItem(0)), qisNext);
  // Without a linked state there are no positions to compare with, so even the entry that was next
  // a moment ago counts as waiting.
  q.Model->QueueState = nullptr;
  EXPECT_EQ(q.Model->StateOf(q.Model->GetItem(0)), qisWaiting);
}

TEST(SongQueueModel, LaterDuplicatesIgnoreCaseAndTheKeptEntry) {
  TQueue q({u"a.mp3", u"B.mp3", u"A.MP3", u"b.mp3"});
  // The 99 is there to show that the call replaces the list's old contents instead of appending to
  // them.
  std::vector<NativeInt> later{99};
  // With -1 no entry is kept. Entry 2 repeats entry 0 and entry 3 repeats entry 1 apart from case,
  // so 2 and 3 are reported and the first of each pair is not.
  q.Model->LaterDuplicates(later, -1);
  EXPECT_EQ(later, (std::vector<NativeInt>{2, 3}));
  // Entry 2 is now the one to keep, so it drops out of the result even though it is a later
  // duplicate.
  q.Model->LaterDuplicates(later, 2);
  EXPECT_EQ(later, (std::vector<NativeInt>{3}));
}

TEST(SongQueueModel, ThePlaybackRefreshReportsEachChangeOnce) {
  TQueue q({u"a", u"b"});
  // The first refresh has nothing earlier to compare with and reports a change. The second, with
  // the state untouched, must report none and leave the items unmarked.
  EXPECT_TRUE(q.Model->RefreshPlaybackState());
  ClearChanged(q.Model.get());
  EXPECT_FALSE(q.Model->RefreshPlaybackState());
  EXPECT_FALSE(q.Model->GetItem(0)->Changed);
  q.State.Cue(true);
  EXPECT_TRUE(q.Model->RefreshPlaybackState());
  EXPECT_TRUE(q.Model->GetItem(1)->Changed);
  // The refresh remembers what it has just reported, so one cue yields a single change however
  // often it is polled.
  EXPECT_FALSE(q.Model->RefreshPlaybackState());
  q.Model->AddTrack(u"c", u"c");
  EXPECT_TRUE(q.Model->RefreshPlaybackState()) << "the entry count moved";
  q.Model->QueueState = nullptr;
  // The state changes again, but the model no longer points to it and so has nothing to report.
  q.State.Cue(true);
  EXPECT_FALSE(q.Model->RefreshPlaybackState()) << "without a link";
}

}  // namespace
}  // namespace zp::test
