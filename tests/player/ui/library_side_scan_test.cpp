// The library side's scans and imports: the tab's rescans, a folder imported into a song folder and
// scanned into the program's catalogue, filler imports reaching the library list, and the reset of the
// book data.

#include "library_side_fixture.h"

namespace zp::test {

TEST_F(LibrarySideTest, LibraryScanRebuildsOnlyForMinusTwoAndScansForZero) {
  int unloads = 0;
  LibrarySideHooks().UnloadKaraoke = [&] { ++unloads; };
  Song("a.mp4");
  auto* w = Window();
  const size_t rebuilds = LinesWith(u"[CATALOGUE] video rows").size();
  w->LibraryScan(-2);
  Settle(w);
  EXPECT_EQ(LinesWith(u"[CATALOGUE] video rows").size(), rebuilds + 1);
  EXPECT_EQ(unloads, 0);
  w->LibraryScan(0);
  Settle(w);
  EXPECT_EQ(unloads, 1);
  EXPECT_TRUE(w->PushPending);
  // A song source's id queues its rescan for the one-second timer; nothing is scanned now.
  w->LibraryScan(5);
  Settle(w);
  EXPECT_EQ(unloads, 1);
}

// A folder imported through the Library tab into a book's song folder: the import asks for the rescan
// of that song source, the one-second step hands it to the catalogue once the catalogue is ready, and
// the catalogue's scan of the folder makes an entry (a params file naming the song) for each new song.
TEST_F(LibrarySideTest, AFolderImportedIntoASongFolderIsScannedIntoTheCatalogue) {
  const fs::path karaoke = MakeTempDir("karaoke"), songs = MakeTempDir("songs"), party = MakeTempDir("party");
  InstallLibraryTestCatalogue(PathText(karaoke), PathText(MakeTempDir("entries")));
  InstallTestCatalogueScans();
  const LongInt source = AddSongSource(PathText(songs), 20, 0, u"", u"Party Book", false);
  SetSongSourceOnline(source, true);
  struct TRemove {
    LongInt Id;
    ~TRemove() { RemoveSongSource(Id); }
  } remove{source};
  for (int i = 0; i < 3; ++i) WriteText(party / ("Singer - Song " + std::to_string(i) + ".mp4"), "video");
  auto* w = Window();
  TLibraryPanel* panel = ImportFolderIntoPartyBook(w, party, songs, source);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(Pump([&] {
    w->FatMessageTimer();
    return !panel->Busy && !w->HasLazyWork();
  })) << LogTail();
  EXPECT_EQ(
      panel->StatusLine->GetCaption(),
      u"Imported 3 files into \"Party Book\". Looking for the new songs now: they go into the book in a "
      u"minute or two.");
  EXPECT_TRUE(SongSourceScanWaiting(source)) << LogTail();
  // While the catalogue is still loading the one-second step leaves the rescan waiting.
  w->LibrarySecond();
  Settle(w);
  EXPECT_TRUE(SongSourceScanWaiting(source));
  SetTestCatalogueLoadState(4);
  w->LibrarySecond();
  Settle(w);
  EXPECT_FALSE(SongSourceScanWaiting(source));
  EXPECT_EQ(LinesWith(u"SongSources: source " + IntToStr(Int64(source)) + u" scanned, 3 new files").size(),
            1u)
      << LogTail();
  // One entry a song, naming the copied file in the book's folder (the folder may hold other tests'
  // entries).
  std::vector<UnicodeString> named;
  ASSERT_TRUE(fs::is_directory(U8(TestCatalogueParamsFolder())));
  for (const auto& e : fs::recursive_directory_iterator(U8(TestCatalogueParamsFolder())))
    if (e.is_regular_file() && e.path().extension() == ".params") {
      TOwned<TNameValuePairList> nv(New<TNameValuePairList>());
      nv->LoadFromFile(PathText(e.path()));
      const UnicodeString file = nv->GetItemEx(u"FullFileName", u"");
      if (file.starts_with(PathText(songs))) named.push_back(ExtractFileName(file));
    }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<UnicodeString>{u"Singer - Song 0.mp4", u"Singer - Song 1.mp4",
                                               u"Singer - Song 2.mp4"}));
  EXPECT_TRUE(fs::exists(songs / party.filename() / "Singer - Song 1.mp4"));
}

// The same import with the catalogue's load set as the program sets it: the rescan's new songs reload
// the catalogue, which then counts them for the book's song folder (the card's "on this computer").
TEST_F(LibrarySideTest, AfterTheRescanTheReloadedCatalogueCountsTheImportedSongsForTheirFolder) {
  const fs::path karaoke = MakeTempDir("karaoke"), songs = MakeTempDir("songs"), party = MakeTempDir("party");
  InstallLibraryTestCatalogue(PathText(karaoke), PathText(MakeTempDir("entries")));
  InstallTestCatalogueScans();
  TMainWindowHooks& h = MainWindowHooks();
  h.CataloguePrepareToLoadKaraoke = [](bool) { LibrarySideHooks().PrepareToLoadKaraoke(); };
  h.CatalogueLoadKaraokeDeets = [] { LibrarySideHooks().LoadKaraokeDeets(); };
  h.SongSourceChanged = [](LongInt id) { return SongSourceChanged(id); };
  h.CatalogueScanSongSourceNow = [](LongInt id) { return Int64(ScanSongSourceNow(id)); };
  const LongInt source = AddSongSource(PathText(songs), 20, 0, u"", u"Party Book", false);
  SetSongSourceOnline(source, true);
  struct TRemove {
    LongInt Id;
    ~TRemove() { RemoveSongSource(Id); }
  } remove{source};
  for (int i = 0; i < 2; ++i) WriteText(party / ("Singer - Tune " + std::to_string(i) + ".mp4"), "video");
  auto* w = Window();
  const auto ready = [] { return LibrarySideHooks().LoadState() == LibraryLoadReady; };
  ASSERT_TRUE(Pump([&] {
    w->FatMessageTimer();
    return ready() && !w->HasLazyWork();
  })) << LogTail();
  const auto count = SongSourceCatalogueHooks().KaraokeCountForSource;
  ASSERT_TRUE(count);
  EXPECT_EQ(count(source), 0);
  TLibraryPanel* panel = ImportFolderIntoPartyBook(w, party, songs, source);
  ASSERT_NE(panel, nullptr);
  // The import, then the one-second step's rescan and the reload it starts.
  ASSERT_TRUE(Pump([&] {
    w->FatMessageTimer();
    if (!panel->Busy && ready()) w->LibrarySecond();
    return !panel->Busy && !SongSourceScanWaiting(source) && ready() && !w->HasLazyWork() &&
           count(source) == 2;
  })) << LogTail();
}

// The filler imports through the Library tab (chosen files, then a folder tree) land where the library
// list is built from, the filler folder's own files: after the tab's rescan of the filler list the new
// songs are rows of the list, as the finished import's message says.
TEST_F(LibrarySideTest, FillerImportsBecomeRowsOfTheLibraryList) {
  // The filler folder is the media folder; both settings go back to what they were.
  struct TPutBack {
    UnicodeString Folder = APGet(u"media_path", u""), None = APGet(u"no_filler_videos", u"");
    ~TPutBack() {
      APPut(u"media_path", Folder);
      APPut(u"no_filler_videos", None);
    }
  } putBack;
  APPut(u"media_path", PathText(Media) + u"/");
  APPut(u"no_filler_videos", u"False");
  Song("old.mp4");
  const fs::path picks = MakeTempDir("picks");
  WriteText(picks / "Picked One.mp4", "video");
  WriteText(picks / "Picked Two.mp3", "audio");
  WriteText(picks / "tree/deep/Deep Cut.webm", "video");
  WriteText(picks / "tree/notes.txt", "text");
  auto* w = Window();
  TLibraryPanel* panel = w->LibraryPanel;
  ASSERT_NE(panel, nullptr);
  panel->Calls.PickFiles = [&](const UnicodeString&, const UnicodeString&, const UnicodeString&) {
    return std::vector<UnicodeString>{PathText(picks / "Picked One.mp4"), PathText(picks / "Picked Two.mp3")};
  };
  panel->Calls.PickFolder = [&](const UnicodeString&, const UnicodeString&, UnicodeString& folder) {
    folder = PathText(picks / "tree");
    return true;
  };
  const auto finished = [&] {
    return Pump([&] {
      w->FatMessageTimer();
      return !panel->Busy && !w->HasLazyWork() && w->ActiveCommands() == 0;
    });
  };
  panel->FillerImportFiles();
  ASSERT_TRUE(finished()) << LogTail();
  EXPECT_EQ(panel->StatusLine->GetCaption(),
            u"Imported 2 files into \"your filler music\". They are in the filler list in a moment.");
  EXPECT_EQ(Captions(w->vlvFiles),
            (std::vector<UnicodeString>{u"old.mp4", u"Picked One.mp4", u"Picked Two.mp3"}));

  panel->FillerImportFolder();
  ASSERT_TRUE(finished()) << LogTail();
  EXPECT_EQ(panel->StatusLine->GetCaption(),
            u"Imported 1 file into \"your filler music\". They are in the filler list in a moment.");
  EXPECT_EQ(Captions(w->vlvFiles),
            (std::vector<UnicodeString>{u"Deep Cut.webm", u"old.mp4", u"Picked One.mp4", u"Picked Two.mp3"}));
  // The copied song sits in the filler folder, its stub params file in the folder the list reads.
  EXPECT_TRUE(fs::exists(Media / "Deep Cut.webm"));
  EXPECT_TRUE(fs::exists(Meta / "Deep Cut.webm.params"));
}

// "Reset Book Data": the catalogue is unloaded and readied first; in the background its params files
// are wiped and made again, then the karaoke load starts; the tab says so meanwhile.
TEST_F(LibrarySideTest, ResetBookDataWipesAndRemakesTheParamsFilesThenLoads) {
  std::vector<std::string> calls;
  std::mutex m;
  auto note = [&](const char* what) {
    std::lock_guard<std::mutex> g(m);
    calls.push_back(what);
  };
  TLibrarySideHooks& k = LibrarySideHooks();
  k.UnloadKaraoke = [&] { note("unload"); };
  k.PrepareToLoadKaraoke = [&] { note("prepare"); };
  k.WipeKaraokeParamsFiles = [&] { note("wipe"); };
  k.CreateKaraokeParamsFiles = [&] { note("create"); };
  MainWindowHooks().CatalogueLoadKaraokeDeets = [&] { note("load"); };
  auto* w = Window();
  {
    std::lock_guard<std::mutex> g(m);
    calls.clear();
  }
  w->btnResetBookDataClick(nullptr);
  // The finishing step runs on this thread only when it pumps: the caption still says what runs.
  EXPECT_EQ(w->tabKaraoke->GetCaption(), u"KJ...Resetting");
  ASSERT_TRUE(Pump([&] {
    w->FatMessageTimer();
    std::lock_guard<std::mutex> g(m);
    return !calls.empty() && calls.back() == "load" && !w->HasLazyWork();
  }));
  std::lock_guard<std::mutex> g(m);
  EXPECT_EQ(calls, (std::vector<std::string>{"unload", "prepare", "wipe", "create", "load"}));
}

}  // namespace zp::test
