// The karaoke song search of the search page and choosing a file for a slip: the local search (delay,
// superseded searches, the 200-row cap, the rows' cells and colours), the online search over a scripted
// search model (the tree's texts and colours, a failing search, the empty search), the double click, the
// flag of a search for review (never waiting on the GUI thread), and on the stand-in back end the file
// link of a slip (saved by ids, re-applied after a reload, a newer link winning, a deleted singer).
#include <atomic>
#include <condition_variable>

#include "gui/controls/list_view.h"
#include "gui/controls/tree_view.h"
#include "karaoke_fixture.h"
#include "player/ui/karaoke_search_hooks.h"
#include "show/station/station.h"

namespace zp::test {
namespace {

TKaraokeSearchRow Row(Int64 id, const UnicodeString& display, const UnicodeString& media = u"m.cdg") {
  return {id, display, media, u"/k/" + media};
}

TParamFileInfo File(Int64 id, const UnicodeString& name, TLastSongFlags flags = {}) {
  TParamFileInfo f;
  f.ParamFileID = id;
  f.FileName = name;
  f.SongID = 500 + id;
  f.Flags = flags;
  return f;
}

TBookSearchResult Song(const UnicodeString& artist, const UnicodeString& song,
                       std::vector<TParamFileInfo> files) {
  TBookSearchResult r;
  r.Artist = artist;
  r.Song = song;
  r.SongID = files.empty() ? 0 : files[0].SongID;
  r.Files = std::move(files);
  return r;
}

class SearchTest : public KaraokeTest {
 protected:
  void SetUp() override {
    KaraokeTest::SetUp();
    if (IsSkipped()) return;
    KaraokeSearchHooks().KaraokeFileSearch = [this](const UnicodeString& q) {
      ++LocalSearches;
      std::vector<TKaraokeSearchRow> rows;
      for (const TKaraokeSearchRow& r : Catalogue)
        if (LowerCase(r.Display).find(LowerCase(q)) != UnicodeString::npos) rows.push_back(r);
      return rows;
    };
    KaraokeSearchHooks().KaraokeSource = [](Int64 id) { return id >= 1000 ? u"cloud" : u"local"; };
    KaraokeSearchHooks().ResolveOnlineSearch = [](TBookSearchResults&) {};
  }
  void TearDown() override {
    KaraokeSearchHooks() = {};
    SetStationHooks({});
    KaraokeTest::TearDown();
  }
  // A search model that answers every search with Online (or raises Failure).
  void ScriptedModel(bool ready = true) {
    TStationHooks h;
    h.SearchIsReady = [this, ready] { return ready && Ready.load(); };
    h.SearchKJ = [this](const std::vector<Int64>&, const UnicodeString& text,
                        const std::function<UnicodeString(Int64)>&) {
      SearchedFor = text;
      if (!Failure.empty()) throw Exception(Failure);
      return Online;
    };
    h.FlagSearchForReview = [this](Int64 book, const UnicodeString& phrase) {
      std::unique_lock<std::mutex> l(FlagLock);
      FlagWake.wait(l, [this] { return FlagRelease; });
      Flagged.push_back(IntToStr(book) + u":" + phrase);
    };
    SetStationHooks(h);
  }
  // Types the text into the search box and presses Enter, then runs the local search's delay.
  void Search(TfrmZUZIzidaVuvid* w, const UnicodeString& text) {
    w->edSong2->SetText(text);
    Word key = 13;
    w->edSong2KeyUp(w, key);
    if (w->tmSongSearchDelay->Enabled()) w->tmSongSearchDelayTimer(w);
  }
  TfrmZUZIzidaVuvid* SearchWindow() {
    auto* w = Window();
    w->tabControlMain->SetActivePage(w->tabKaraoke);
    // The editing pages start hidden (no singer is being edited); the search paints into a shown list.
    w->tabPerformerEdit->SetVisible(true);
    w->tabPerformerEdit->SetActivePage(w->tabSearch);
    return w;
  }
  std::vector<TKaraokeSearchRow> Catalogue;
  std::atomic<int> LocalSearches{0};
  TBookSearchResults Online;
  UnicodeString Failure, SearchedFor;
  std::atomic<bool> Ready{true};
  std::mutex FlagLock;
  std::condition_variable FlagWake;
  bool FlagRelease = true;
  std::vector<UnicodeString> Flagged;
};

TEST_F(SearchTest, EnterOnALinkStartsTheDownloadAndNoSearch) {
  auto* w = SearchWindow();
  w->tmSongSearchDelay->SetEnabled(false);
  w->edSong2->SetText(u"HTTPS://www.example.com/watch?v=1");
  Word key = 13;
  w->edSong2KeyUp(w, key);
  EXPECT_EQ(key, 0);
  EXPECT_FALSE(w->tmSongSearchDelay->Enabled());
  EXPECT_EQ(w->OnlineSearchGeneration->load(), 0);
  // A single character searches nothing either.
  w->edSong2->SetText(u"a");
  w->tmSongSearchDelayTimer(w);
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(w->LocalSearchGeneration->load(), 0);
  EXPECT_EQ(LocalSearches.load(), 0);
}

TEST_F(SearchTest, TheLocalSearchShowsAtMostTwoHundredRowsWithTheirCells) {
  for (Int64 i = 1; i <= 250; ++i)
    Catalogue.push_back(
        Row(i == 250 ? 1250 : i, u"Queen - Song " + IntToStr(i), u"q" + IntToStr(i) + u".cdg"));
  auto* w = SearchWindow();
  Search(w, u"queen");
  ASSERT_TRUE(Settle(w)) << LogTail();
  ASSERT_EQ(w->lvSongSearch2->Items->GetCount(), 200);
  EXPECT_TRUE(Logged(u"SEARCH-LOCAL[g1]: capping 250 results to 200"));
  EXPECT_EQ(w->panLocalSearch->GetCaption(), u"200 library matches");
  EXPECT_FALSE(w->panLocalSearch->GetBusy());
  TZDListItem* first = w->lvSongSearch2->Items->GetItem(0);
  EXPECT_EQ(first->GetCaption(), u"Queen - Song 1");
  EXPECT_EQ(first->SubItems()->GetItem(0), u"local");
  EXPECT_EQ(first->SubItems()->GetItem(1), u"q1.cdg");
  EXPECT_EQ(first->SubItems()->GetItem(2), u"/k/q1.cdg");
  EXPECT_EQ(first->SubItems()->GetItem(3), u"1");
  EXPECT_EQ(LinesWith(u"SEARCH-LOCAL[g1]: paint COMPLETE in ").size(), 1u);
}

TEST_F(SearchTest, OfTwoQuickSearchesOnlyTheSecondPaints) {
  Catalogue = {Row(1, u"Abba - Waterloo"), Row(2, u"Adele - Hello")};
  auto* w = SearchWindow();
  Search(w, u"abba");
  Search(w, u"adele");
  ASSERT_TRUE(Settle(w)) << LogTail();
  ASSERT_EQ(w->lvSongSearch2->Items->GetCount(), 1);
  EXPECT_EQ(w->lvSongSearch2->Items->GetItem(0)->GetCaption(), u"Adele - Hello");
  EXPECT_TRUE(LinesWith(u"SEARCH-LOCAL[g1]: paint BEGIN").empty()) << LogTail();
  EXPECT_EQ(LinesWith(u"SEARCH-LOCAL[g2]: paint COMPLETE").size(), 1u);
  EXPECT_TRUE(LinesWith(u"SEARCH-LOCAL[g1]: paint COMPLETE").empty());
  // A search whose fetch is still running when the next one starts: its late results never reach the list.
  std::mutex gate;
  std::condition_variable wake;
  bool entered = false, release = false;
  auto plain = KaraokeSearchHooks().KaraokeFileSearch;
  KaraokeSearchHooks().KaraokeFileSearch = [&](const UnicodeString& q) {
    if (q == u"abba") {
      std::unique_lock<std::mutex> l(gate);
      entered = true;
      wake.notify_all();
      wake.wait(l, [&] { return release; });
    }
    return plain(q);
  };
  Search(w, u"abba");
  ASSERT_TRUE(Pump([&] {
    w->FatMessageTimer();
    std::lock_guard<std::mutex> l(gate);
    return entered;
  }));
  Search(w, u"adele");
  {
    std::lock_guard<std::mutex> l(gate);
    release = true;
  }
  wake.notify_all();
  ASSERT_TRUE(Settle(w)) << LogTail();
  ASSERT_EQ(w->lvSongSearch2->Items->GetCount(), 1);
  EXPECT_EQ(w->lvSongSearch2->Items->GetItem(0)->GetCaption(), u"Adele - Hello");
  EXPECT_TRUE(LinesWith(u"SEARCH-LOCAL[g3]: paint BEGIN").empty()) << LogTail();
  EXPECT_EQ(LinesWith(u"SEARCH-LOCAL[g4]: paint COMPLETE").size(), 1u);
}

TEST_F(SearchTest, RowsMentioningVocalsAreBrown) {
  auto* w = SearchWindow();
  struct TCase {
    UnicodeString Caption, Source, Media;
    TZDColor Want;
  } cases[] = {{u"Song (Vocal)", u"local", u"a.cdg", 0xFFAA4400},
               {u"Song", u"VOCAL", u"a.cdg", 0xFFAA4400},
               {u"Song", u"local", u"a_vocals.cdg", 0xFFAA4400},
               {u"Song", u"local", u"a.cdg", 0}};
  for (const TCase& c : cases) {
    TZDListItem* item = w->lvSongSearch2->Items->Add();
    item->SetCaption(c.Caption);
    item->SubItems()->Add(c.Source);
    item->SubItems()->Add(c.Media);
    TZDColor text = 0;
    w->lvSongSearch2ItemColors(item, text);
    EXPECT_EQ(text, c.Want) << U8(c.Caption) << " " << U8(c.Source) << " " << U8(c.Media);
  }
}

TEST_F(SearchTest, TheOnlineTreeShowsSongsAndTheirFilesWithTheFlagsMarksAndColours) {
  TLastSongFlags misfiledPreferred, preferred, duet, long2;
  misfiledPreferred.misfiled = 1;
  misfiledPreferred.preferred = 4;
  preferred.preferred = 2;
  duet.duet = 2;
  duet.solo = 1;
  long2.toolong = 2;
  long2.abridged = 1;
  Online.Entries = {Song(u"Queen", u"Bohemian Rhapsody",
                         {File(1, u"q1.cdg", misfiledPreferred), File(2, u"q2.cdg", preferred),
                          File(3, u"Q3 Vocal.cdg", preferred)}),
                    Song(u"Abba", u"Waterloo", {File(4, u"a.cdg", duet), File(5, u"b.cdg", long2)})};
  ScriptedModel();
  auto* w = SearchWindow();
  Search(w, u"rhapsody");
  ASSERT_TRUE(Settle(w)) << LogTail();
  EXPECT_EQ(SearchedFor, u"rhapsody");
  TZDTreeView* t = w->tvOnlineSearch;
  ASSERT_EQ(t->Items->GetCount(), 2);
  EXPECT_TRUE(t->Enabled);
  EXPECT_EQ(w->panCloudSearch->GetCaption(), u"2 online matches in your libraries");
  TZDTreeNode* queen = t->Items->GetItem(0);
  EXPECT_EQ(queen->GetText(), u"Queen - Bohemian Rhapsody");
  EXPECT_EQ(queen->Data, nullptr);
  struct TWant {
    TZDTreeNode* Node;
    UnicodeString Text;
    TZDColor Color;
    bool Bold;
  } wants[] = {
      {queen->GetItem(0), u"q1.cdg !MISFILE (1)! (Preferred by 4)", 0xFFFF0000, false},
      {queen->GetItem(1), u"q2.cdg (Preferred by 2)", 0xFF00FF00, true},
      {queen->GetItem(2), u"Q3 Vocal.cdg (Preferred by 2)", 0xFFAA4400, true},
      {t->Items->GetItem(1)->GetItem(0), u"a.cdg (Duet)", 0, false},
      {t->Items->GetItem(1)->GetItem(1), u"b.cdg (Long! (2)) !Abridged! (1)", 0xFF4080FF, false},
  };
  for (const TWant& x : wants) {
    EXPECT_EQ(x.Node->GetText(), x.Text);
    EXPECT_EQ(x.Node->GetTextColor(), x.Color) << U8(x.Text);
    EXPECT_EQ(x.Node->GetFontStyle().Contains(zfsBold), x.Bold) << U8(x.Text);
  }
  // The file nodes point at their records in the window's copy of the results.
  ASSERT_NE(queen->GetItem(1)->Data, nullptr);
  EXPECT_EQ(static_cast<TParamFileInfo*>(queen->GetItem(1)->Data)->ParamFileID, 2);
}

TEST_F(SearchTest, AFailingOrEmptyOnlineSearchSaysSoAndClearsTheTree) {
  Online.Entries = {Song(u"Queen", u"Bohemian Rhapsody", {File(1, u"q1.cdg")})};
  ScriptedModel();
  auto* w = SearchWindow();
  Search(w, u"rhapsody");
  ASSERT_TRUE(Settle(w));
  ASSERT_EQ(w->tvOnlineSearch->Items->GetCount(), 1);
  Failure = u"the book server went away";
  Search(w, u"queen");
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(w->panCloudSearch->GetCaption(), u"Search failed: the book server went away");
  EXPECT_TRUE(Logged(u"SEARCH-ONLINE failed: the book server went away"));
  EXPECT_TRUE(w->tvOnlineSearch->Enabled);
  EXPECT_FALSE(w->panCloudSearch->GetBusy());
  // An empty text clears the tree.
  w->edSong2->SetText(u"");
  w->GUI_DoOnlineSearch();
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(w->tvOnlineSearch->Items->GetCount(), 0);
  EXPECT_TRUE(Logged(u"SEARCH-ONLINE[g3]: tree cleared"));
}

TEST_F(SearchTest, ADoubleClickOnASongNodeLinksNothing) {
  Online.Entries = {Song(u"Queen", u"Bohemian Rhapsody", {File(1, u"q1.cdg")})};
  ScriptedModel();
  Fill({MakePerformer(1, u"Ann", 10, {{11, 101}})});
  auto* w = SearchWindow();
  w->UpdateState_KJ();
  w->SelectRotationRow(0);
  w->SelectSongRow(0);
  Search(w, u"queen");
  ASSERT_TRUE(Settle(w));
  w->btnTreeChangeSong->SetVisible(true);
  w->tvOnlineSearch->SetSelected(w->tvOnlineSearch->Items->GetItem(0));
  w->SongResultDblClick(w->tvOnlineSearch);
  EXPECT_EQ(w->LinkGeneration->load(), 0);
  EXPECT_EQ(w->LastResultList, nullptr);
  auto l = Rot->LockI();
  EXPECT_EQ(Rot->FPerformers[0].Songs[0].ParamFileID, 101);
}

TEST_F(SearchTest, FlaggingASearchWaitsForNoModelOnTheGUIThread) {
  ScriptedModel();
  auto* w = SearchWindow();
  w->edSong2->SetText(u"misspeled song");
  // No model yet: the page says so and the button stays ready for a later try.
  Ready = false;
  w->btnFlagSearchClick(w);
  EXPECT_TRUE(w->btnFlagSearch->Enabled);
  EXPECT_EQ(w->panCloudSearch->GetCaption(),
            u"The online search is not ready yet; flag the search again later");
  // A model: the flag is filed in the background; the click returns while the filing still waits.
  Ready = true;
  KJSess.SetBookID(42);
  {
    std::lock_guard<std::mutex> g(FlagLock);
    FlagRelease = false;
  }
  w->btnFlagSearchClick(w);
  EXPECT_FALSE(w->btnFlagSearch->Enabled);
  EXPECT_EQ(w->btnFlagSearch->GetCaption(), u"Search Flagged");
  {
    std::lock_guard<std::mutex> g(FlagLock);
    EXPECT_TRUE(Flagged.empty());
    FlagRelease = true;
  }
  FlagWake.notify_all();
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(Flagged, (std::vector<UnicodeString>{u"42:misspeled song"}));
  // The next online search enables the button again.
  w->GUI_DoOnlineSearch();
  EXPECT_TRUE(w->btnFlagSearch->Enabled);
  EXPECT_EQ(w->btnFlagSearch->GetCaption(), u"Flag Search for Review");
  ASSERT_TRUE(Settle(w));
}

// ---- the file link of a slip on the stand-in back end ----

class LinkStoreTest : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    if (IsSkipped()) return;
    Store.Begin();
    KJSess.SetVenueID(StoreVenue);
    KJSess.SetBookID(StoreBook);
    // The song book's song table carries the featured artists (featnames) the artist-and-song look-up
    // reads.
    Store.MasterLink.Execute("INSERT INTO artist (artistid,name) VALUES (7,'Queen')");
    Store.MasterLink.Execute("INSERT INTO song (songid,artistid,name) VALUES (70,7,'Bohemian Rhapsody')");
    Store.Performer(1, "'Ann'", 30);
    Store.Slip(11, 1, "'Old'");
    Store.Performer(2, "'Bob'", 20);
    Store.Slip(21, 2, "'Other'");
  }
  void TearDown() override {
    // A link to the first singer's slip makes the karaoke deck load that file: let the load end first.
    if (Decks_) {
      TPlaybackTrack* k = Decks_->Ctl->KaraokeTrack();
      Pump([&] {
        Decks_->Ctl->ProcessJukebox();
        return k->WantedFile.Get() == k->ParamsFileName.Get();
      });
    }
    for (lcl::TForm* f : std::vector<lcl::TForm*>(lcl::Application().Forms())) f->Free();
    lcl::Application().ProcessMessages();
    Store.End();
    SearchTest::TearDown();
  }
  TfrmZUZIzidaVuvid* Loaded() {
    auto* w = Window(Store.Rot);
    w->tabControlMain->SetActivePage(w->tabKaraoke);
    w->LazyWork([this] { Store.Rot->DB_LoadRotation(KJSess); }, [w] { w->UpdateState_KJ(); });
    EXPECT_TRUE(Settle(w));
    w->SelectRotationRow(0);
    w->SelectSongRow(0);
    return w;
  }
  std::string One(const std::string& sql) {
    const auto rows = Store.MasterLink.Query(sql).Rows;
    if (rows.empty() || rows[0].empty()) return "";
    return rows[0][0] ? *rows[0][0] : "NULL";
  }
  // Waits until the write-behind has written the slip's row.
  bool RowHas(Int64 slip, const std::string& column, const std::string& value) {
    return Pump([&] {
      return One("SELECT " + column + " FROM liveperformersong WHERE slipid=" + std::to_string(slip)) ==
             value;
    });
  }
  TRotationOnStandIn Store;
};

TEST_F(LinkStoreTest, ALocalResultLinkedToTheSelectedSlipIsSavedWithItsSongAndPitch) {
  Catalogue = {Row(901, u"Queen - Bohemian Rhapsody", u"bo.cdg")};
  auto* w = Loaded();
  ASSERT_EQ(w->SelectedSongColumn(u"slipid"), u"11");
  // The editing pages start hidden (no singer is being edited); the search paints into a shown list.
  w->tabPerformerEdit->SetVisible(true);
  w->tabPerformerEdit->SetActivePage(w->tabSearch);
  Search(w, u"bohemian");
  ASSERT_TRUE(Settle(w));
  ASSERT_EQ(w->lvSongSearch2->Items->GetCount(), 1);
  w->lvSongSearch2->SetItemIndex(0);
  w->LastResultList = w->lvSongSearch2;
  w->cbSongPitch->SetItemIndex(14);
  w->btnTreeChooseFileForSongClick(w->btnTreeChangeSong);
  ASSERT_TRUE(Settle(w)) << LogTail();
  EXPECT_TRUE(RowHas(11, "paramfileid", "901")) << LogTail();
  EXPECT_TRUE(RowHas(11, "pitchsemitones", "2"));
  EXPECT_TRUE(Logged(u"[SLIP] linked slip=11 paramfileid=901")) << LogTail();
  // Bob's slip is untouched.
  EXPECT_EQ(One("SELECT paramfileid FROM liveperformersong WHERE slipid=21"), "0");
}

TEST_F(LinkStoreTest, ALinkFromTheTreeTakesTheFilesSongAndItsNames) {
  auto* w = Loaded();
  TParamFileInfo f = File(902, u"bo.cdg");
  f.SongID = 70;
  w->OnlineResults.Entries = {Song(u"Queen", u"Bohemian Rhapsody", {f})};
  TZDTreeNode* song = w->tvOnlineSearch->Items->Add(u"Queen - Bohemian Rhapsody");
  TZDTreeNode* file = w->tvOnlineSearch->Items->AddChild(song, u"bo.cdg");
  file->Data = &w->OnlineResults.Entries[0].Files[0];
  w->tvOnlineSearch->SetSelected(file);
  w->LastResultList = w->tvOnlineSearch;
  w->btnTreeChooseFileForSongClick(w->btnTreeChangeSong);
  ASSERT_TRUE(Settle(w));
  EXPECT_TRUE(RowHas(11, "songid", "70")) << LogTail();
  EXPECT_TRUE(RowHas(11, "slipsong", "Bohemian Rhapsody"));
  EXPECT_TRUE(RowHas(11, "slipartist", "Queen"));
}

TEST_F(LinkStoreTest, ALinkOutlivesAReloadANewerLinkWinsAndAGoneSingersLinkIsDropped) {
  auto* w = Loaded();
  // A reload lands between the pick and its background step: the step re-applies the pick.
  {
    auto l = Store.Rot->LockI();  // the background step waits for the lock
    w->GUI_LinkParamFileForQueuedSong(0, 0, 903, 0);
    Store.Rot->FPerformers[0].Songs[0].Init();
    Store.Rot->FPerformers[0].Songs[0].SlipID = 11;
  }
  ASSERT_TRUE(Settle(w));
  EXPECT_TRUE(Logged(u"[SLIP] link re-applied after a reload: slip=11 paramfileid=903 (reloaded had 0)"))
      << LogTail();
  EXPECT_TRUE(RowHas(11, "paramfileid", "903"));
  // Two picks for the same slip before either is saved: the newer one is what the slip keeps.
  {
    auto l = Store.Rot->LockI();
    w->GUI_LinkParamFileForQueuedSong(0, 0, 904, 0);
    w->GUI_LinkParamFileForQueuedSong(0, 0, 905, 0);
  }
  ASSERT_TRUE(Settle(w));
  EXPECT_TRUE(RowHas(11, "paramfileid", "905"));
  EXPECT_FALSE(Logged(u"paramfileid=904 songid="));
  // The singer leaves while the pick waits.
  {
    auto l = Store.Rot->LockI();
    w->GUI_LinkParamFileForQueuedSong(1, 0, 906, 0);
    Store.Rot->FPerformers.erase(Store.Rot->FPerformers.begin() + 1);
  }
  ASSERT_TRUE(Settle(w));
  EXPECT_TRUE(Logged(u"[SLIP] link dropped: performer 2 gone, paramfileid=906")) << LogTail();
  EXPECT_EQ(One("SELECT paramfileid FROM liveperformersong WHERE slipid=21"), "0");
}

TEST_F(LinkStoreTest, ASlipsPitchIsSavedOnTheSlipItWasChosenForWhenTheRowsMovedMeanwhile) {
  auto* w = Loaded();
  w->SelectRotationRow(1);  // Bob
  w->SelectSongRow(0);
  ASSERT_EQ(w->SelectedSongColumn(u"slipid"), u"21");
  {
    auto l = Store.Rot->LockI();  // the save waits for the lock
    w->cbPerformerSongPitch->SetItemIndex(15);
    std::swap(Store.Rot->FPerformers[0], Store.Rot->FPerformers[1]);
  }
  ASSERT_TRUE(Settle(w));
  EXPECT_TRUE(RowHas(21, "pitchsemitones", "3")) << LogTail();
  EXPECT_EQ(One("SELECT pitchsemitones FROM liveperformersong WHERE slipid=11"), "0");
}

}  // namespace
}  // namespace zp::test
