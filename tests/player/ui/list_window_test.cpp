// The main window's four lists on the headless window: the models and binders construction makes
// (columns, selection modes, reorder set-up, the queue linked to the deck controller), the row
// templates the painters fill, the setlist's reorder and pointer refresh, and the models let go of
// before they are freed.
#include "foundation/base/sysutils.h"
#include "main_window_fixture.h"
#include "player/ui/row_painters.h"

namespace zp::test {
namespace {

using ListWindowTest = MainWindowTest;

TEST_F(ListWindowTest, ConstructionMakesTheFourModelsAndTheirBinders) {
  auto* w = Make();
  ASSERT_NE(w->vlvRotation, nullptr);
  // Column 0 holds the caption, so the 19 values of a rotation row make 20 columns. The ROT_,
  // PSONG_ and LIB_ constants count values from 0, which is why each expected column index below
  // is the constant plus 1.
  ASSERT_EQ(w->vlvRotation->Columns->GetCount(), 20);
  EXPECT_EQ(w->vlvRotation->Columns->IndexOfName(u"NeedsFile"), ROT_NEEDSFILE + 1);
  EXPECT_EQ(w->vlvRotation->Columns->IndexOfName(u"PERFID"), ROT_PERFID + 1);
  EXPECT_EQ(w->vlvRotation->Columns->IndexOfName(u"SongID"), ROT_SONGID + 1);
  EXPECT_EQ(w->vlvNextPerformerSongs->Columns->IndexOfName(u"paramfileid"), PSONG_PARAMFILEID + 1);
  EXPECT_EQ(w->vlvFiles->Columns->IndexOfName(u"Tags"), LIB_TAGS + 1);
  EXPECT_EQ(w->vlvQueue->Columns->GetCount(), 8);
  // A braced list in a range-for needs one element type. The queue's model has a type of its own,
  // so it is cast to the base the other three already have.
  for (TVirtualListView* v :
       {static_cast<TVirtualListView*>(w->vlvQueue), w->vlvFiles, w->vlvNextPerformerSongs, w->vlvRotation})
    for (TVirtualListColumn* c : *v->Columns) {
      EXPECT_EQ(c->Width, 100);
      EXPECT_EQ(c->Alignment, 0);
    }
  // The addresses are compared, not the contents: the queue must work on the controller's own
  // state, so that a change made through either is seen by both.
  EXPECT_EQ(w->vlvQueue->QueueState, &Decks.load()->QueueState);
  EXPECT_TRUE(w->vlvFiles->MultiSelect);
  EXPECT_TRUE(w->bindFiles->MultiSelect);
  EXPECT_FALSE(w->bindQueue->MultiSelect);
  EXPECT_TRUE(w->flvQueue->AllowReorder);
  EXPECT_EQ(w->flvQueue->ReorderHandleWidth, 32);
  EXPECT_TRUE(w->flvNextPerformerSongs->AllowReorder);
  EXPECT_EQ(w->flvNextPerformerSongs->ReorderHandleWidth, 0);
  // The rotation's order and groups turn the singers' drag on, with a wider handle (the face).
  EXPECT_TRUE(w->flvRotation->AllowReorder);
  EXPECT_EQ(w->flvRotation->ReorderHandleWidth, 46);
  for (TZDVirtualListBinder* b : {w->bindQueue, w->bindFiles, w->bindNextPerformerSongs, w->bindRotation})
    ASSERT_NE(b, nullptr);
  EXPECT_EQ(w->bindRotation->GetModel(), w->vlvRotation);
  EXPECT_EQ(w->flvFiles->GetRowHeight(), 54);
}

TEST_F(ListWindowTest, TheRowTemplatesCarryTheNamesThePaintersFill) {
  auto* w = Make();
  w->Show();
  // One value for each column after the caption; those not set below stay empty.
  std::vector<UnicodeString> cells(19);
  cells[ROT_PERFORMER] = u"Ann";
  cells[ROT_FAIR] = u"4";
  w->vlvRotation->Items->Add()->SetVal(u"0", cells);
  w->vlvNextPerformerSongs->Items->Add()->SetVal(u"1", {u"Title", u"Artist", u"0", u"", u"5", u"0", u"9"});
  // The rows went straight into the models, so the binders are synced by hand before any label is
  // read.
  w->bindRotation->SyncFromVirtual();
  w->bindNextPerformerSongs->SyncFromVirtual();
  // Finds a label in list row 0. A pool slot's number need not be its row's, so the visible slot
  // with Index 0 is searched for. The result is null when no slot shows that row, or when the name
  // is missing or is not a label.
  auto label = [](TZDFrameListView* list, UnicodeStringView name) -> TZDLabel* {
    for (LongInt s = 0; s < list->PoolCount(); ++s)
      if (list->SlotRow(s)->Visible && list->SlotRow(s)->Index == 0)
        return dynamic_cast<TZDLabel*>(list->SlotRow(s)->FindByName(name));
    return nullptr;
  };
  TZDLabel* name = label(w->flvRotation, u"perfName");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->GetCaption(), u"Ann");
  TZDLabel* face = label(w->flvRotation, u"perfFair");
  ASSERT_NE(face, nullptr);
  // The painter turns the cell's 4 into a frowning face, which also needs the symbol font checked
  // next.
  EXPECT_EQ(face->GetCaption(), u"\u2639");
  EXPECT_EQ(face->GetStyle()->GetFontFamily(), u"Segoe UI Symbol");
  TZDLabel* file = label(w->flvNextPerformerSongs, u"songFile");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetCaption(), NO_FILE_CHOSEN);
  for (const char16_t* n : {u"perfGrip", u"perfPos", u"perfSong", u"perfWaiting", u"perfVip", u"perfSongs",
                            u"perfOnStage", u"btnPerfNewSlip", u"btnPerfDelete", u"btnPerfMore", u"perfSep1"})
    EXPECT_NE(w->flvRotation->SlotRow(0)->FindByName(n), nullptr) << U8(n);
  // The library and the setlist got no rows here, so their template names are looked up through
  // the window instead of a row slot.
  for (const char16_t* n : {u"libSong", u"libStatus", u"libSet", u"libTags"})
    EXPECT_NE(w->FindComponent(n), nullptr) << U8(n);
  for (const char16_t* n :
       {u"queDrag", u"queTitle", u"queTime", u"queSet", u"queProgress", u"queDownload", u"queTags"})
    EXPECT_NE(w->FindComponent(n), nullptr) << U8(n);
}

TEST_F(ListWindowTest, TheSetlistReordersAndFollowsThePlayingPosition) {
  auto* w = Make();
  w->Show();
  for (const char16_t* e : {u"a.mp3", u"b.mp3", u"c.mp3"}) w->vlvQueue->AddTrack(e, e);
  w->VLVSyncPlaylist();
  // A reference, not a copy: the indexes set here reach the queue, and those read after the move
  // are the ones it adjusted.
  TPlaybackQueueState& state = Decks.load()->QueueState;
  state.PlayingIndex = 0;
  state.NextIndex = 1;
  w->RefreshQueuePointerState();
  // Takes a list row and searches the pool for the slot showing it; a row without a slot gives a
  // text that makes the failed comparison readable.
  const auto title = [&](LongInt row) {
    for (LongInt s = 0; s < w->flvQueue->PoolCount(); ++s)
      if (w->flvQueue->SlotRow(s)->Visible && w->flvQueue->SlotRow(s)->Index == row)
        return dynamic_cast<TZDLabel*>(w->flvQueue->SlotRow(s)->FindByName(u"queTitle"))->GetCaption();
    return UnicodeString(u"(no row)");
  };
  EXPECT_EQ(title(0), u"\u25B6 a.mp3");
  EXPECT_EQ(title(1), u"\u2192 b.mp3");
  // The list's drag of a.mp3 to the end: the model moves it and the playing position follows it.
  w->flvQueue->OnReorder(w->flvQueue, 0, 3);
  // The target is an insert-before position, so 3 means past the last of three rows. a, b, c
  // becomes b, c, a: the playing index goes from 0 to 2 and the next index from 1 to 0, each
  // staying with its track.
  EXPECT_EQ(w->vlvQueue->GetItem(2)->Caption, u"a.mp3");
  EXPECT_EQ(state.PlayingIndex, 2);
  EXPECT_EQ(state.NextIndex, 0);
  w->RefreshQueuePointerState();
  EXPECT_EQ(title(2), u"\u25B6 a.mp3");
  EXPECT_EQ(title(0), u"\u2192 b.mp3");
  // The selection must follow the moved track too, so the list's selected row has to map to the
  // item now at 2.
  EXPECT_EQ(w->bindQueue->VisibleItem(w->flvQueue->GetItemIndex()), w->vlvQueue->GetItem(2));
  // A move that goes nowhere says so.
  w->flvQueue->OnReorder(w->flvQueue, 1, 2);
  // Inserting row 1 before row 2 leaves it where it is, so the model reports False.
  EXPECT_TRUE(Logged(u"REORDER MoveBefore returned False"));
}

// Calls the release directly while the window still lives, so that what it leaves behind can be
// inspected before the window is freed.
TEST_F(ListWindowTest, DestructionLetsTheListsGoOfTheModelsFirst) {
  auto* w = Make();
  w->Show();
  w->vlvFiles->Items->Add()->SetVal(u"Song", {u"local", u"", u"", u"", u"1", u"", u"", u""});
  w->bindFiles->SyncFromVirtual();
  // Without a row here, the count of 0 after the release would prove nothing.
  ASSERT_EQ(w->flvFiles->GetRowCount(), 1);
  w->FreeListModels();
  EXPECT_EQ(w->vlvFiles, nullptr);
  // The binder outlives the model, so a pointer kept here would dangle.
  EXPECT_EQ(w->bindFiles->GetModel(), nullptr);
  EXPECT_EQ(w->flvFiles->GetRowCount(), 0);
  w->Free();  // destruction runs the release again without harm
}

}  // namespace
}  // namespace zp::test
