// The karaoke state of the main window: the pre-cache of the next singers' files, "Play karaoke", the
// refresh's guard, the karaoke catalogue's loading, and end to end on the stand-in back end the road
// from the live tables to a performance that is recorded and rotates, with the row actions that find
// their singer and slip by id after a reload reordered the rows.
#include <filesystem>

#include "audio/decks/deck_hooks.h"
#include "foundation/platform/paths.h"
#include "karaoke_store_fixture.h"
#include "library/sources/song_sources.h"
#include "player/ui/karaoke_precache.h"
#include "player/ui/row_painters.h"

namespace zp::test {
namespace {

UnicodeString Join(const std::vector<UnicodeString>& v) {
  UnicodeString out;
  for (const UnicodeString& s : v) out += s + u" ";
  return out;
}

// ---- the pre-cache's choice ----

TEST(KaraokePrecache, ChoosesTheFirstFileWithoutAResultAndRetriesAFailureOnlyAfterTwoMinutes) {
  TKaraokePrecache p;
  // The gate: one look per 2000 ms, none while a job runs.
  EXPECT_TRUE(p.Due(10000));
  EXPECT_FALSE(p.Due(11999));
  EXPECT_TRUE(p.Due(12000));
  p.Busy = true;
  EXPECT_FALSE(p.Due(20000));
  p.Busy = false;
  const std::vector<UnicodeString> files{u"/k/A.params", u"/k/B.params", u"/k/C.params"};
  EXPECT_EQ(p.Choose(files, 0), u"/k/A.params");
  p.Record(u"/k/a.PARAMS", true, 1000);  // names compare without case
  EXPECT_EQ(p.Choose(files, 1000), u"/k/B.params");
  p.Record(u"/k/B.params", false, 5000);
  EXPECT_EQ(p.Result(u"/k/B.params"), -5000);
  EXPECT_EQ(p.Choose(files, 5000), u"/k/C.params");
  p.Record(u"/k/C.params", true, 6000);
  EXPECT_EQ(p.Choose(files, 5000 + 120000 - 1), u"");
  EXPECT_EQ(p.Choose(files, 5000 + 120000), u"/k/B.params");
  // A prepared file is never chosen again.
  p.Record(u"/k/B.params", true, 200000);
  EXPECT_EQ(p.Choose(files, 10000000), u"");
}

TEST(KaraokePrecache, TheResultsAreBoundedAndTheOldestIsForgottenFirst) {
  TKaraokePrecache p;
  for (size_t i = 0; i <= TKaraokePrecache::MaxResults; ++i)
    p.Record(u"/k/" + IntToStr(Int64(i)) + u".params", true, 1);
  EXPECT_EQ(p.ResultCount(), TKaraokePrecache::MaxResults);
  EXPECT_EQ(p.Result(u"/k/0.params"), 0);
  EXPECT_EQ(p.Result(u"/k/1.params"), 1);
  // Updating a kept file does not grow the results.
  p.Record(u"/k/1.params", false, 7);
  EXPECT_EQ(p.ResultCount(), TKaraokePrecache::MaxResults);
}

// ---- the pre-cache in the window ----

class PrecacheTest : public KaraokeTest {
 protected:
  void SetUp() override {
    KaraokeTest::SetUp();
    if (IsSkipped()) return;
    TDeckHooks h = GetDeckHooks();
    Saved = h;
    h.PrepareCachedTrack = [this](const UnicodeString& file, bool karaoke) {
      std::lock_guard<std::mutex> g(PrepLock);
      Prepared.push_back(ExtractFileName(file));
      if (!karaoke) throw Exception(u"not as karaoke");
      if (file == FailingFile) throw Exception(u"no such file in the cloud");
    };
    SetDeckHooks(h);
  }
  void TearDown() override {
    SetDeckHooks(Saved);
    KaraokeTest::TearDown();
  }
  std::vector<UnicodeString> PreparedFiles() {
    std::lock_guard<std::mutex> g(PrepLock);
    return Prepared;
  }
  TDeckHooks Saved;
  std::mutex PrepLock;
  std::vector<UnicodeString> Prepared;
  UnicodeString FailingFile;
};

TEST_F(PrecacheTest, TheFirstSlipsOfTheFifteenFirstSingersArePreparedOneAtATime) {
  std::vector<TPerformer> ps;
  // Sixteen singers waiting from 100 minutes down; the third has a slip without a file.
  for (Int64 i = 0; i < 16; ++i)
    ps.push_back(MakePerformer(i + 1, u"S" + IntToStr(i), double(100 - i), {{i + 1, i == 2 ? 0 : 500 + i}}));
  Fill(ps);
  {
    auto l = Rot->LockI();
    Rot->SortPerformers();
  }
  auto* w = Window();
  KJSess.SetUserID(42);
  FailingFile = Rot->PerformersCopy()[1].Songs[0].ParamsFile;
  TVirtualClock clock;
  size_t jobs = 0;
  for (int look = 0; look < 20; ++look) {
    clock.Advance(2000);
    w->PrecacheKaraokeAhead();
    // A second look at once starts nothing: the job runs, and the interval has not passed.
    w->PrecacheKaraokeAhead();
    if (w->Precache.Busy) ++jobs;
    ASSERT_TRUE(Settle(w));
    EXPECT_FALSE(w->Precache.Busy);
  }
  // Fourteen files (the third singer has none), each once; the sixteenth singer is beyond the fifteen.
  const std::vector<UnicodeString> prepared = PreparedFiles();
  EXPECT_EQ(jobs, 14u);
  ASSERT_EQ(prepared.size(), 14u) << StringToUTF8(Join(prepared)) << LogTail(60);
  for (Int64 i = 0; i < 15; ++i) {
    if (i == 2) continue;
    const UnicodeString name = ExtractFileName(Rot->PerformersCopy()[size_t(i)].Songs[0].ParamsFile);
    EXPECT_EQ(std::count(prepared.begin(), prepared.end(), name), 1) << i;
  }
  EXPECT_EQ(std::count(prepared.begin(), prepared.end(),
                       ExtractFileName(Rot->PerformersCopy()[15].Songs[0].ParamsFile)),
            0);
  EXPECT_EQ(
      LinesWith(u"[KARAOKE] precache failed (Exception: no such file in the cloud), again in 120 s: ").size(),
      1u)
      << LogTail();
  EXPECT_EQ(LinesWith(u"[KARAOKE] precache ready in ").size(), 13u);
  // The failed file comes back once its two minutes have passed.
  clock.Advance(120000);
  w->PrecacheKaraokeAhead();
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(PreparedFiles().size(), 15u);
  EXPECT_EQ(PreparedFiles().back(), ExtractFileName(FailingFile));
}

TEST_F(PrecacheTest, NobodySignedInOrNoRotationPreparesNothing) {
  Fill({MakePerformer(1, u"Ann", 10, {{11, 101}})});
  auto* w = Window();
  TVirtualClock clock;
  clock.Advance(2000);
  w->PrecacheKaraokeAhead();  // nobody signed in
  KJSess.SetUserID(42);
  w->RotationOverride = nullptr;  // and no rotation (the program's is not made in this suite)
  clock.Advance(2000);
  w->PrecacheKaraokeAhead();
  ASSERT_TRUE(Settle(w));
  EXPECT_TRUE(PreparedFiles().empty());
}

// ---- "Play karaoke", the refresh's guard, the catalogue's loading ----

TEST_F(KaraokeTest, PlayKaraokeNeedsAFirstSingerWithAFirstSong) {
  auto* w = Window();
  w->btnKaraokeGOClick(w);
  Fill({MakePerformer(1, u"Ann", 10)});
  w->UpdateState_KJ();
  w->btnKaraokeGOClick(w);
  EXPECT_EQ(Messages,
            (std::vector<UnicodeString>{u"select next performer before clicking GO!",
                                        u"select next performer's first song before clicking GO!"}));
  // The first singer was selected for it; nothing was queued or locked.
  EXPECT_EQ(w->RotationSelectedIndex(), 0);
  EXPECT_FALSE(Rot->PerformersCopy()[0].OnStage);
  EXPECT_EQ(Decks_->Ctl->ActiveIndex.load(), 0);
}

TEST_F(KaraokeTest, TheRefreshCalledFromInsideItselfReturnsAtOnce) {
  auto* w = Window();
  int states = 0;
  MainWindowHooks().CatalogueKaraokeLoadState = [&](TKaraokeLoadInfo& info) {
    ++states;
    w->UpdateState_KJ();  // re-entered through a step it runs
    info.State = klsIndexing;
    return true;
  };
  w->UpdateState_KJ();
  EXPECT_EQ(states, 1);
  EXPECT_EQ(w->tabKaraoke->GetCaption(), u"Karaoke (loading)");
  EXPECT_FALSE(w->tabKaraoke->Enabled);
  MainWindowHooks().CatalogueKaraokeLoadState = [](TKaraokeLoadInfo& info) {
    info.State = klsReady;
    return true;
  };
  w->UpdateState_KJ();
  EXPECT_EQ(w->tabKaraoke->GetCaption(), u"Karaoke");
  EXPECT_TRUE(w->tabKaraoke->Enabled);
}

TEST_F(KaraokeTest, TheTransportFollowsTheKaraokeDecksStateAndAStoppedSongDoesNotRotate) {
  Fill({MakePerformer(1, u"Ann", 20, {{11, 101}}), MakePerformer(2, u"Bob", 10, {{21, 102}})});
  auto* w = Window();
  TPlaybackTrack* k = Decks_->Ctl->KaraokeTrack();
  struct TCase {
    TTrackState State;
    bool Stop, StrikeOut;
  };
  for (const TCase& c :
       {TCase{tsPlaying, true, false}, TCase{tsPaused, false, true}, TCase{tsConcluded, false, true}}) {
    k->TrackState = c.State;
    w->UpdateState_KJ();
    EXPECT_EQ(w->btnStopKaraoke->Enabled, c.Stop) << int(c.State);
    EXPECT_EQ(w->btnStrikeOut->Enabled, c.StrikeOut) << int(c.State);
    EXPECT_EQ(w->btnNoShow->Enabled, c.StrikeOut) << int(c.State);
  }
  k->TrackState = tsPaused;
  // Ann on stage, then "Stop": the controller's report of the karaoke deck giving way finishes nothing.
  Rot->LockForPerformance();
  w->btnStopKaraokeClick(w);
  EXPECT_TRUE(Rot->DontRotate);
  EXPECT_TRUE(Decks_->Ctl->HurryRequested.load());
  w->KaraokeDeckChanged(2, 0);
  EXPECT_FALSE(w->HasLazyWork());
  EXPECT_FALSE(Rot->DontRotate);
  const std::vector<TPerformer> ps = Rot->PerformersCopy();
  EXPECT_EQ(ps[0].Name, u"Ann");
  EXPECT_FALSE(ps[0].OnStage);
  EXPECT_EQ(ps[0].Songs.size(), 1u);
  EXPECT_EQ(w->RotationSelectedIndex(), 0);
}

TEST_F(KaraokeTest, TheDebugPagesStateTextIsWrittenOnlyWhileThePageShows) {
  Fill({MakePerformer(1, u"Ann", 10, {{11, 101}})});
  auto* w = Window();
  w->memState->SetText(u"");
  w->UpdateState_KJ();
  EXPECT_EQ(w->memState->GetText(), u"");
  w->tabControlMain->SetActivePage(w->tabDebug);
  w->tabControlMainChange(w);
  const UnicodeString shown = w->memState->GetText();
  EXPECT_NE(shown.find(Rot->GetStateDebug()), UnicodeString::npos);
  EXPECT_NE(shown.find(Decks_->Ctl->GetStateDebug()), UnicodeString::npos);
}

TEST_F(KaraokeTest, TheBlinkSecondsAreStoredAsTypedAndAutoAdvanceReachesTheDecks) {
  auto* w = Window();
  w->edThatWasSecs->SetText(u"45");
  EXPECT_EQ(UPGet(w->StateKey(u"edThatWasSecs"), 0.0), 45.0);
  w->chkAutoAdvanceKaraoke->SetChecked(true);
  EXPECT_TRUE(Decks_->Ctl->AutoAdvanceKaraoke.load());
  w->chkAutoAdvanceKaraoke->SetChecked(false);
  EXPECT_FALSE(Decks_->Ctl->AutoAdvanceKaraoke.load());
}

TEST_F(KaraokeTest, OnlyTheFirstCatalogueLoadScansTheChangedSongSourcesFirst) {
  const std::filesystem::path folder = MakeTempDir("songs");
  const LongInt id = AddSongSource(PathText(folder), 77, 0, u"", u"Party", false);
  SetSongSourceOnline(id, true);
  int scans = 0, loads = 0, prepares = 0;
  MainWindowHooks().CataloguePrepareToLoadKaraoke = [&](bool) { ++prepares; };
  MainWindowHooks().SongSourceChanged = [&](LongInt s) { return s == id; };
  MainWindowHooks().CatalogueScanSongSourceNow = [&](LongInt) -> Int64 {
    ++scans;
    return 3;
  };
  MainWindowHooks().CatalogueLoadKaraokeDeets = [&] { ++loads; };
  auto* w = Window();  // the first activation loads
  ASSERT_TRUE(Settle(w));
  w->BeginLoadingKaraoke();
  ASSERT_TRUE(Settle(w));
  RemoveSongSource(id);
  EXPECT_EQ(prepares, 2);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(scans, 1);
  EXPECT_TRUE(w->PushPending);
  EXPECT_EQ(LinesWith(u"SongSources: \"Party\" scanned before the first load, 3 new files").size(), 1u);
}

// ---- end to end on the stand-in back end ----

TEST_F(KaraokeStoreTest, SingersFromTheLiveTablesArePlayedRecordedAndRotated) {
  ThreeSingers();
  auto* w = Window(Store.Rot);
  Reload(w);
  EXPECT_EQ(RowNames(w), (std::vector<UnicodeString>{u"Ann", u"Bob", u"Cy"}));
  // The karaoke deck follows the first singer's song.
  ASSERT_TRUE(KaraokeDeckHolds(FileOf(801))) << LogTail();
  w->UpdateState_KJ();
  ASSERT_TRUE(w->btnStartKaraokeTrack->Enabled)
      << Decks_->Ctl->KaraokeTrack()->TrackState.load() << " loaded "
      << Decks_->Ctl->KaraokeTrack()->Loaded.load() << " banned " << CueBanned(*Decks_->Ctl) << " "
      << StringToUTF8(Decks_->Ctl->KaraokeTrack()->GetParamsFile()) << " want " << StringToUTF8(FileOf(801));

  // "Play karaoke": the karaoke deck is queued and Ann is on stage.
  w->btnStartKaraokeTrack->PerformClick();
  EXPECT_TRUE(Messages.empty()) << StringToUTF8(Join(Messages));
  EXPECT_TRUE(Pump([&] {
    Decks_->Ctl->ProcessJukebox();
    return Decks_->Ctl->ActiveIndex.load() == 2;
  })) << LogTail(30);
  {
    auto l = Store.Rot->LockI();
    ASSERT_FALSE(Store.Rot->FPerformers.empty());
    EXPECT_EQ(Store.Rot->FPerformers[0].Name, u"Ann");
    EXPECT_TRUE(Store.Rot->FPerformers[0].OnStage);
    EXPECT_FALSE(Store.Rot->DontRotate);
  }

  // The controller moves on to a music deck: the performance is recorded, the rotation moves on and
  // the karaoke deck loads the next singer's file.
  Decks_->Ctl->OnDeckQueued(-1, 2, 0);
  ASSERT_TRUE(Settle(w)) << LogTail();
  EXPECT_EQ(One("SELECT performed FROM liveperformersong WHERE slipid=10"), "1");
  EXPECT_EQ(RowNames(w).front(), u"Bob");
  EXPECT_EQ(RowNames(w).back(), u"Ann");
  EXPECT_EQ(Decks_->Ctl->KaraokeTrack()->WantedFile.Get(), FileOf(802));
  EXPECT_EQ(w->lblThatWas->GetCaption(), u"Ann");
  EXPECT_GT(w->ThatWasFlashUntil, 0);
}

TEST_F(KaraokeStoreTest, RowActionsFindTheirSingerAndSlipByIdWhenAReloadReorderedTheRows) {
  ThreeSingers();
  Store.Slip(21, 2, "'Second'");
  Store.MasterLink.Execute("UPDATE liveperformersong SET customdisplayname='Bob' WHERE slipid=21");
  auto* w = Window(Store.Rot);
  Reload(w);
  ASSERT_EQ(RowNames(w), (std::vector<UnicodeString>{u"Ann", u"Bob", u"Cy"}));
  // Bob's second slip is selected and deleted; before the background step runs the rows change places.
  w->SelectRotationRow(1);
  w->SelectSongRow(1);
  ASSERT_EQ(w->SelectedSongColumn(u"slipid"), u"21");
  {
    auto l = Store.Rot->LockI();  // the background step waits for the lock
    w->GraphicButton1Click(nullptr);
    std::swap(Store.Rot->FPerformers[1], Store.Rot->FPerformers[2]);
  }
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(One("SELECT COUNT(*) FROM liveperformersong WHERE slipid=21"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM liveperformersong WHERE perfid=3"), "1");
  // "Move back one spot" for Bob while the rows change places again: Bob is the one banned.
  const NativeInt bob = w->vlvRotation->IndexOfColumnValue(u"perfid", u"2");
  w->SelectRotationRow(LongInt(bob));
  {
    auto l = Store.Rot->LockI();
    w->SpeedButton19Click(nullptr);
    std::swap(Store.Rot->FPerformers[0], Store.Rot->FPerformers[size_t(bob)]);
  }
  ASSERT_TRUE(Settle(w));
  EXPECT_NE(One("SELECT timepenalties FROM liveperformer WHERE perfid=2"),
            One("SELECT timepenalties FROM liveperformer WHERE perfid=1"));
  EXPECT_EQ(One("SELECT timepenalties FROM liveperformer WHERE perfid=1"),
            One("SELECT timepenalties FROM liveperformer WHERE perfid=3"));
}

}  // namespace
}  // namespace zp::test
