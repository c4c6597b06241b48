// The setlist queue of the main window on the real window and the deck controller's queue positions:
// adding items (titles from their params files), the probes and the comb that starts them (the item at
// the queue pointer first, one probe per file), the moves and the marker, duplicate removal, the
// filter, the deck-change callback, the jukebox's next file and the light-show service's requests.
#include <atomic>
#include <filesystem>
#include <memory>

#include "audio/decks/deck_hooks.h"
#include "audio/decks/hue_turbulence.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/paths.h"
#include "main_window_fixture.h"
#include "player/ui/library_side_hooks.h"

namespace zp::test {
namespace {

class SetlistQueueTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (IsSkipped()) return;
    Dir = MakeTempDir("setlist");
    Decks_->Ctl->SetMediaPathBase(PathText(Dir));
    Meta = Decks_->Ctl->MetaPathBase();
    std::filesystem::create_directories(StringToUTF8(Meta));
    W = Make();
    // The comb runs when a test calls it.
    W->tmCombqueue->SetEnabled(false);
  }
  void TearDown() override {
    SetDeckHooks({});
    {
      TObjectLockGuard g(LSD());
      LSD()->Message.clear();
      LSD()->Unqueue = false;
    }
    LSD()->Pending = false;
    MainWindowTest::TearDown();
  }
  TzpDecks& D() { return *Decks_->Ctl; }
  void Add(std::initializer_list<const char16_t*> names) {
    for (const char16_t* n : names) W->QueueShit(n, true);
    W->SyncQueue();
  }
  std::vector<UnicodeString> Captions() const {
    std::vector<UnicodeString> out;
    for (NativeInt i = 0; i < W->vlvQueue->GetItemCount(); ++i)
      out.push_back(W->vlvQueue->GetItem(i)->GetCaption());
    return out;
  }
  UnicodeString Sub(NativeInt row, NativeInt sub) const {
    return W->vlvQueue->GetItem(row)->GetSubItems()->GetStrings(sub);
  }
  // The files the comb sent to a probe, in order.
  std::vector<UnicodeString> Prepared() const {
    std::vector<UnicodeString> out;
    for (const UnicodeString& l : LinesWith(u"[QUEUE] prepare source=")) out.push_back(ExtractFileName(l));
    return out;
  }
  // Waits until every running probe is complete.
  void WaitForProbes() {
    ASSERT_TRUE(Pump([&] {
      for (Tcmd_GetTrackInfo* c : W->QueueLoadCommands)
        if (!c->IsComplete()) return false;
      return true;
    }));
  }
  void Select(NativeInt row) { W->vlvQueue->SelectIndex(row); }
  // Waits until the background read has filled every added row with its title and tags.
  void Settle() {
    ASSERT_TRUE(Pump([&] { return !W->SetlistDetailsPending(); }));
  }

  std::filesystem::path Dir;
  UnicodeString Meta;
  TfrmZUZIzidaVuvid* W = nullptr;
};

TEST_F(SetlistQueueTest, AnAddStoresTheAbsoluteFileAndTitlesCloudTracksByTheirTags) {
  struct TCase {
    const char* File;
    const char* Params;
    const char16_t* Title;
    const char16_t* Tags;
    const char16_t* CloudID;
  };
  const TCase cases[] = {
      {"local.mp4.params", "Title=Not shown\nArtist=Nobody\nTags=slow\n", u"local.mp4.params", u"slow", u"0"},
      {"cloud1.mp4.params", "CloudFileID=7\nArtist=A\nTitle=T\nCloudOriginalName=O\n", u"A - T", u"", u"7"},
      {"cloud2.mp4.params", "CloudFileID=8\nCloudOriginalName=Original\nTags=Dance\n", u"Original", u"Dance",
       u"8"},
      {"cloud3.mp4.params", "CloudFileID=9\n", u"cloud3.mp4.params", u"", u"9"},
      {"missing.mp4.params", nullptr, u"missing.mp4.params", u"", u"0"},
  };
  for (const TCase& c : cases) {
    if (c.Params) WriteFileBytes(StringToUTF8(Meta) + c.File, c.Params);
    // Relative names are taken inside the metadata folder.
    W->QueueShit(UTF8ToString(c.File), true);
  }
  ASSERT_EQ(W->vlvQueue->GetItemCount(), 5);
  // The rows are there at once, each under its file name, until the background read fills them in.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    const UnicodeString path = Meta + UTF8ToString(c.File);
    SCOPED_TRACE(c.File);
    EXPECT_EQ(TDJSongQueueModel::PlaylistEntry(W->vlvQueue->GetItem(NativeInt(i))), path);
    EXPECT_EQ(Sub(NativeInt(i), QUEUE_SUB_TIME), u"loading");
  }
  EXPECT_TRUE(W->tmCombqueue->Enabled());
  Settle();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    const UnicodeString path = Meta + UTF8ToString(c.File);
    SCOPED_TRACE(c.File);
    EXPECT_EQ(W->vlvQueue->GetItem(NativeInt(i))->GetCaption(), c.Title);
    EXPECT_EQ(TDJSongQueueModel::PlaylistEntry(W->vlvQueue->GetItem(NativeInt(i))), path);
    EXPECT_EQ(Sub(NativeInt(i), QUEUE_SUB_TAGS), c.Tags);
    EXPECT_EQ(Sub(NativeInt(i), QUEUE_SUB_TIME), u"loading");
    EXPECT_TRUE(Logged(u"[QUEUE] add title=" + UnicodeString(c.Title) + u" source=" + path + u" cloud_file=" +
                       c.CloudID));
    // The light-show copy was rewritten with the final titles.
    TObjectLockGuard g(LSD());
    ASSERT_EQ(LSD()->Queue->GetCount(), 5);
    EXPECT_EQ(LSD()->Queue->Item(NativeInt(i)), c.Title);
  }
}

// Rows change while their details are read: a row removed meanwhile is left out, the others are
// filled, and a row whose preparation failed first keeps the failure reason in its tags column.
TEST_F(SetlistQueueTest, DetailsReadWhileTheSetlistChangesFillOnlyTheRowsStillThere) {
  for (const char* f : {"one.params", "two.params", "three.params"})
    WriteFileBytes(StringToUTF8(Meta) + f, std::string("CloudFileID=3\nTitle=T ") + f + "\nTags=tagged\n");
  Add({u"one.params", u"two.params", u"three.params"});
  W->UnqueueShit(0);
  W->vlvQueue->GetItem(1)->GetSubItems()->SetStrings(QUEUE_SUB_TIME, u"failed");
  W->vlvQueue->GetItem(1)->GetSubItems()->SetStrings(QUEUE_SUB_TAGS, u"no such file");
  Settle();
  EXPECT_EQ(Captions(), (std::vector<UnicodeString>{u"T two.params", u"T three.params"}));
  EXPECT_EQ(Sub(0, QUEUE_SUB_TAGS), u"tagged");
  EXPECT_EQ(Sub(1, QUEUE_SUB_TAGS), u"no such file");
  // Adds made after a read finished are read again.
  W->QueueShit(u"one.params", true);
  Settle();
  EXPECT_EQ(W->vlvQueue->GetItem(2)->GetCaption(), u"T one.params");
}

TEST_F(SetlistQueueTest, TheCombPreparesThePointersItemFirstThenWalksOnOneProbeAStep) {
  Add({u"a.params", u"b.params", u"c.params", u"d.params"});
  D().SetQueuePointer(2);
  // While the pointer's item is loading every step comes back to it and starts nothing else.
  for (int step = 0; step < 3; ++step) W->CombQueue();
  EXPECT_EQ(Prepared(), std::vector<UnicodeString>{u"c.params"});
  EXPECT_TRUE(W->HasQueueLoadCommand(Meta + u"c.params"));
  EXPECT_FALSE(W->HasQueueLoadCommand(Meta + u"C.params"));
  ASSERT_TRUE(W->pbLoad->Visible);
  EXPECT_EQ(W->pbLoad->Max, 4);
  WaitForProbes();
  // The files do not exist: the probe fails, the row says so and keeps the item.
  W->CombQueue();
  EXPECT_EQ(Sub(2, QUEUE_SUB_TIME), u"failed");
  EXPECT_EQ(Sub(2, QUEUE_SUB_SECONDS), u"0");
  EXPECT_FALSE(Sub(2, QUEUE_SUB_TAGS).empty());
  EXPECT_EQ(LinesWith(u"[QUEUE] failed source=" + Meta + u"c.params reason=").size(), 1u);
  EXPECT_NE(W->memState->GetLines()->GetText().find(u"[QUEUE] failed source=" + Meta + u"c.params"),
            UnicodeString::npos);
  // Then the comb walks on from the pointer, wrapping to the start; several probes run side by side.
  W->CombQueue();
  W->CombQueue();
  EXPECT_EQ(Prepared(), (std::vector<UnicodeString>{u"c.params", u"d.params", u"a.params", u"b.params"}));
  // Once nothing is left loading, the comb switches its timer off.
  for (int i = 0; i < 50 && W->GetUnloadedQueueCount() > 0; ++i) {
    WaitForProbes();
    W->tmCombqueue->SetEnabled(true);
    W->CombQueue();
  }
  EXPECT_EQ(W->GetUnloadedQueueCount(), 0);
  W->tmCombqueue->SetEnabled(true);
  W->CombQueue();
  EXPECT_FALSE(W->tmCombqueue->Enabled());
  EXPECT_EQ(Prepared().size(), 4u);
}

TEST_F(SetlistQueueTest, TwoItemsOfOneFileRunOneProbeAndTheSecondIsProbedLater) {
  Add({u"same.params", u"same.params"});
  D().SetQueuePointer(0);
  W->CombQueue();
  W->CombQueue();  // the second item's probe would be for the same file: not started
  EXPECT_EQ(Prepared().size(), 1u);
  EXPECT_EQ(W->QueueLoadCommands.size(), 1u);
  WaitForProbes();
  W->CombQueue();
  // Only the first still-loading item took the result.
  EXPECT_EQ(Sub(0, QUEUE_SUB_TIME), u"failed");
  EXPECT_EQ(Sub(1, QUEUE_SUB_TIME), u"loading");
  W->CombQueue();
  EXPECT_EQ(Prepared().size(), 2u);
  WaitForProbes();
  W->CombQueue();
  EXPECT_EQ(Sub(1, QUEUE_SUB_TIME), u"failed");
}

TEST_F(SetlistQueueTest, AFailedProbeOfACloudCacheFileIsReportedWithItsReason) {
  const std::filesystem::path cache = Dir / "cache";
  TDeckHooks hooks;
  hooks.CloudCacheRoot = [cache] { return PathText(cache) + u"/"; };
  SetDeckHooks(hooks);
  // The failure starts the check of the cloud videos' availability.
  auto checks = std::make_shared<std::atomic<int>>(0);
  LibrarySideHooks().CheckCloudVideos = [checks] {
    ++*checks;
    return false;
  };
  W->QueueShit(PathText(cache / "gone.params"), true);
  W->CombQueue();
  WaitForProbes();
  W->CombQueue();
  EXPECT_EQ(Sub(0, QUEUE_SUB_TOTTIME), u"failed");
  EXPECT_EQ(Sub(0, QUEUE_SUB_TOTSEC), u"0");
  EXPECT_EQ(LinesWith(u"[QUEUE] failed source=" + PathText(cache / "gone.params")).size(), 1u);
  EXPECT_TRUE(Pump([&] { return checks->load() > 0; }));
  LibrarySideHooks().CheckCloudVideos = nullptr;
}

TEST_F(SetlistQueueTest, KeyboardMovesClampAndSkipWhatCannotMove) {
  struct TCase {
    NativeInt Selected;
    Word Key;
    bool Shift, Ctrl;
    const char* Order;
  };
  const TCase cases[] = {
      {1, 40, true, true, "acdeb"},    // Ctrl+Shift+Down on the second of five: clamped to the end
      {3, 38, true, true, "dabce"},    // Ctrl+Shift+Up: clamped to the top
      {2, 40, false, true, "abdce"},   // Ctrl+Down: one place
      {2, 38, false, true, "acbde"},   // Ctrl+Up: one place
      {0, 38, false, true, "abcde"},   // nothing above the first
      {4, 40, false, true, "abcde"},   // nothing below the last
      {1, 40, false, false, "abcde"},  // without Ctrl the key is the list's own
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Order) + " from " + std::to_string(c.Selected));
    W->vlvQueue->Clear();
    Add({u"a", u"b", u"c", u"d", u"e"});
    Select(c.Selected);
    Word key = c.Key;
    TZDShiftState shift;
    if (c.Shift) shift.Include(zssShift);
    if (c.Ctrl) shift.Include(zssCtrl);
    W->IntermissionQueueKeyDown(nullptr, key, shift);
    EXPECT_EQ(key, c.Ctrl ? 0 : c.Key);
    UnicodeString order;
    for (const UnicodeString& s : Captions()) order += s;
    EXPECT_EQ(order, UTF8ToString(c.Order));
  }
}

TEST_F(SetlistQueueTest, MovingToASlotCountsFromThePointer) {
  struct TCase {
    LongInt Slot;
    NativeInt Pointer, Selected;
    const char* Order;
    NativeInt PointerAfter;
  };
  const TCase cases[] = {
      {1, 2, 0, "bacde", 1},  // "Move to next": the item becomes the next to play
      {2, 1, 4, "abecd", 1},  // "Move to 2nd": behind the next item b, which stays next
      {3, 3, 0, "bcdea", 2},  // "Move to 3rd" with only two upcoming items: to the end, pointer on d
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Order);
    W->vlvQueue->Clear();
    Add({u"a", u"b", u"c", u"d", u"e"});
    D().SetQueuePointer(Integer(c.Pointer));
    Select(c.Selected);
    W->edFilterQueue->SetText(u"x");
    W->MoveQueueToSlotClick(c.Slot);
    EXPECT_EQ(W->edFilterQueue->GetText(), u"");
    UnicodeString order;
    for (const UnicodeString& s : Captions()) order += s;
    EXPECT_EQ(order, UTF8ToString(c.Order));
    EXPECT_EQ(D().GetQueuePointer(), c.PointerAfter);
    EXPECT_EQ(W->vlvQueue->SelectedItem()->GetCaption(), UnicodeString(1, c.Selected == 0 ? u'a' : u'e'));
  }
}

TEST_F(SetlistQueueTest, TheMarkerButtonsStayInsideTheList) {
  W->SpeedButton8Click(nullptr);  // an empty setlist: nothing
  EXPECT_EQ(D().GetQueuePointer(), 0);
  Add({u"a", u"b", u"c"});
  for (int i = 0; i < 5; ++i) W->SpeedButton8Click(nullptr);
  EXPECT_EQ(D().GetQueuePointer(), 2);
  for (int i = 0; i < 5; ++i) W->SpeedButton9Click(nullptr);
  EXPECT_EQ(D().GetQueuePointer(), 0);
  EXPECT_TRUE(IsJukeboxBanned(D()));
}

TEST_F(SetlistQueueTest, RemoveDuplicatesKeepsThePlayingItemAndTheEarlierCopy) {
  Add({u"a", u"b", u"A", u"b", u"c"});
  D().QueueState.PlayingIndex = 3;  // the later "b" plays
  D().SetQueuePointer(4);
  W->RemoveDuplicates1Click(nullptr);
  EXPECT_EQ(Captions(), (std::vector<UnicodeString>{u"a", u"b", u"b", u"c"}));
  EXPECT_EQ(D().GetCurrentlyPlayingIdx(), 2);
  EXPECT_EQ(D().GetQueuePointer(), 3);
  EXPECT_TRUE(Logged(u"Remove duplicates: removed 1 later copies from the setlist"));
}

TEST_F(SetlistQueueTest, MessageMovesSwapNeighboursWithTheirPositions) {
  Add({u"a", u"b", u"c"});
  D().QueueState.PlayingIndex = 0;
  D().SetQueuePointer(1);
  lcl::TLMessage m;
  m.WParam = 1;
  W->MoveQueueUp_MSG(m);  // b above a: the positions follow their items
  EXPECT_EQ(Captions(), (std::vector<UnicodeString>{u"b", u"a", u"c"}));
  EXPECT_EQ(D().GetCurrentlyPlayingIdx(), 1);
  EXPECT_EQ(D().GetQueuePointer(), 0);
  EXPECT_EQ(W->vlvQueue->SelectedIndex(), 0);
  m.WParam = 1;
  W->MoveQueueDown_MSG(m);
  EXPECT_EQ(Captions(), (std::vector<UnicodeString>{u"b", u"c", u"a"}));
  EXPECT_EQ(W->vlvQueue->SelectedIndex(), 2);
  for (NativeInt bad : {NativeInt(-1), NativeInt(2), NativeInt(3)}) {
    m.WParam = bad;
    W->MoveQueueDown_MSG(m);
  }
  m.WParam = 0;
  W->MoveQueueUp_MSG(m);
  EXPECT_EQ(Captions(), (std::vector<UnicodeString>{u"b", u"c", u"a"}));
}

TEST_F(SetlistQueueTest, TheFilterMatchesCaptionsAndTags) {
  WriteFileBytes(StringToUTF8(Meta) + "x.params", "Tags=Slow Dance\n");
  W->QueueShit(u"x.params", true);
  Add({u"Fast One", u"other"});
  Settle();
  auto visible = [&] {
    std::vector<UnicodeString> out;
    for (NativeInt i = 0; i < W->vlvQueue->GetItemCount(); ++i)
      if (W->vlvQueue->GetItem(i)->GetVisible()) out.push_back(W->vlvQueue->GetItem(i)->GetCaption());
    return out;
  };
  W->FilterQueue(u"DANCE");
  EXPECT_EQ(visible(), std::vector<UnicodeString>{u"x.params"});
  W->FilterQueue(u"one");
  EXPECT_EQ(visible(), std::vector<UnicodeString>{u"Fast One"});
  W->FilterQueue(u"");
  EXPECT_EQ(visible().size(), 3u);
  WideChar enter = 13;
  W->edFilterQueueKeyPress(nullptr, enter);
  EXPECT_EQ(enter, 0);
}

TEST_F(SetlistQueueTest, ADeckChangeMarksThePlayedItemAndIgnoresAStaleIndex) {
  Add({u"a", u"b"});
  struct TCase {
    Int64 WasIdx, ActiveWas, ActiveIs;
    const char* Played;
  };
  const TCase cases[] = {
      {1, 0, 1, "01"},  // a music deck played item 1
      {0, 2, 0, "01"},  // the karaoke deck was active: nothing marked
      {5, 1, 0, "01"},  // an index past the end names nothing
      {0, 1, 4, "01"},  // no deck above 3: nothing at all
      {0, 1, 0, "11"},
  };
  for (const TCase& c : cases) {
    D().OnDeckQueued(c.WasIdx, c.ActiveWas, c.ActiveIs);
    EXPECT_EQ(Sub(0, QUEUE_SUB_PLAYED) + Sub(1, QUEUE_SUB_PLAYED), UTF8ToString(c.Played)) << c.WasIdx;
  }
  EXPECT_EQ(LinesWith(u"WasIdx:").size(), 4u);
}

TEST_F(SetlistQueueTest, TheJukeboxGetsThePointersFileAndNothingPastTheEnd) {
  EXPECT_EQ(D().getNextItemForJukeBox(false), u"");
  Add({u"a.params", u"b.params"});
  D().SetQueuePointer(1);
  EXPECT_EQ(D().getNextItemForJukeBox(false), Meta + u"b.params");
  D().SetQueuePointer(2);
  EXPECT_EQ(D().getNextItemForJukeBox(false), u"");
  D().SetQueuePointer(-1);
  EXPECT_EQ(W->GetNextJukeboxVideo(), u"");
}

TEST_F(SetlistQueueTest, AnUnloadingMessageThatArrivesAfterTheNextLoadLeavesThatTrackLoaded) {
  // The deck posts its unloading when a load begins; the window handles it later, when the next item
  // the jukebox preloaded may already be in.
  TPlaybackTrack& t = *D().Tracks[0];
  auto* turb = New<Tcmd_GenerateTurbulenceData>();
  turb->SetIsComplete(true);
  t.SetTurb(MakeHolder(turb));
  t.Loaded = true;
  ASSERT_TRUE(W->OnLaneTrackUnloading);
  W->OnLaneTrackUnloading(0);
  // Unloading the deck would have dropped the new track's analysis with the rest of it.
  EXPECT_TRUE(t.TurbH());
  t.Loaded = false;
  W->OnLaneTrackUnloading(0);  // a deck that is not loaded again unloads as before
  EXPECT_FALSE(t.TurbH());
}

TEST_F(SetlistQueueTest, RemoteRequestsAddInsideTheMetadataFolderOnlyAndRemoveByNumber) {
  Add({u"a", u"b", u"c", u"d"});
  struct TCase {
    UnicodeString Text;
    bool Unqueue;
    const char* Order;  // captions' first letters afterwards
  };
  const std::filesystem::path outside = Dir / "outside.params";
  const TCase cases[] = {
      {u"", false, "abcd"},                   // an empty request only clears the flag
      {u"3", true, "abc"},                    // removes entry 3
      {u"new.params", false, "abcn"},         // appended as the absolute file in the metadata folder
      {PathText(outside), false, "abcn"},     // an absolute path elsewhere is refused
      {u"../outside.params", false, "abcn"},  // so is a way out of the folder
      {u"x", true, "abcn"},                   // no number: reported, nothing removed, no comb
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Text));
    {
      TObjectLockGuard g(LSD());
      LSD()->Message = c.Text;
      LSD()->Unqueue = c.Unqueue;
      LSD()->Pending = true;
    }
    W->tmCombqueue->SetEnabled(false);
    W->Perform(1024, 0, 0);
    EXPECT_FALSE(LSD()->Pending.load());
    UnicodeString order;
    for (const UnicodeString& s : Captions()) order += s.substr(0, 1);
    EXPECT_EQ(order, UTF8ToString(c.Order));
    EXPECT_EQ(W->tmCombqueue->Enabled(), !c.Text.empty() && c.Text != u"x");
  }
  EXPECT_EQ(TDJSongQueueModel::PlaylistEntry(W->vlvQueue->GetItem(3)), Meta + u"new.params");
  EXPECT_EQ(LinesWith(u"[QUEUE] remote request refused, not inside the metadata folder").size(), 2u);
  EXPECT_EQ(LinesWith(u"[QUEUE] remote request not handled: ").size(), 1u);
}

}  // namespace
}  // namespace zp::test
