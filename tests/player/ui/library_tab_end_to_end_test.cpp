// The Library tab from import to push on the real station, song-source registry and song places: the
// station's books on a private MariaDB through the stand-in, a song folder registered as the source of
// a book, a folder of generated karaoke songs imported into it through the tab, the rescan the tab asks
// for (a stand-in for the catalogue's scan: it counts the source's karaoke files), the card counting
// them and reading "… to push", and after the push through the data object's PushFilesToCloud, "up to
// date". The second test puts the program's catalogue in place of the stand-in scan.
#include <fstream>

#include "gui/controls/theme.h"
#include "library/sources/song_sources.h"
#include "library/sources/watcher_state.h"
#include "foundation/threads/gui_queue.h"
#include "library_panel_fixture.h"
#include "library_side_support.h"
#include "player/ui/library_side_hooks.h"
#include "show/station/station_fixture.h"

namespace zp::test {
namespace {

class LibraryTabEndToEnd : public StationFixture {
 protected:
  void SetUp() override {
    ZDSetVideoDriver("offscreen");
    if (!ZDVideoStart()) GTEST_SKIP() << "no SDL video driver";
    StationFixture::SetUp();
  }
  void TearDown() override {
    Surface.reset();
    SetSongSourceCatalogueHooks({});
    for (const TSongSource& s : SongSources()) RemoveSongSource(s.id);
    APPut(u"karaoke_path", u"");
    StationFixture::TearDown();
  }
  std::unique_ptr<TGuiSurfaceFixture> Surface;
};

TEST_F(LibraryTabEndToEnd, ImportedSongsAreCountedOnTheCardAndUpToDateAfterThePush) {
  MasterLink.Execute("INSERT INTO book (bookid, name, hidden) VALUES (9, 'House', 0), (20, 'Party Book', 0)");
  const fs::path karaoke = MakeTempDir("karaoke"), songs = MakeTempDir("songs"), party = MakeTempDir("party");
  APPut(u"karaoke_path", PathText(karaoke));
  SetStation(3, 9);
  const LongInt source = AddSongSource(PathText(songs), 20, 0, u"", u"Party Book", false);
  SetSongSourceOnline(source, true);
  for (int i = 0; i < 12; ++i) {
    const fs::path disc = party / ("disc" + std::to_string(i % 3));
    fs::create_directories(disc);
    std::ofstream(disc / ("Singer - Song " + std::to_string(i) + ".zip")) << "PK" << i;
  }
  std::ofstream(party / "cover.jpg") << "jpeg";

  // The catalogue's side of the song places: its scan of a source counts that source's karaoke files.
  std::map<LongInt, LongInt> counted;
  TSongSourceCatalogueHooks catalogue;
  catalogue.LoadStage = [] { return LongInt(4); };
  catalogue.ScanSongSource = [&counted](LongInt id) {
    TSongSource s;
    if (!FindSongSource(id, s)) return LongInt(0);
    LongInt n = 0;
    for (const auto& e : fs::recursive_directory_iterator(StringToUTF8(s.root)))
      if (e.is_regular_file() && HasExt(UTF8ToString(e.path().string()), SONG_EXT)) ++n;
    const LongInt added = n - counted[id];
    counted[id] = n;
    return added;
  };
  catalogue.KaraokeCountForSource = [&counted](LongInt id) { return counted.count(id) ? counted[id] : 0; };
  SetSongSourceCatalogueHooks(catalogue);

  Surface = std::make_unique<TGuiSurfaceFixture>(1200, 800);
  auto* panel = NewControl<TLibraryPanel>(Surface->Root());
  panel->RunWork = [](std::function<void()> work, std::function<void()> finish) {
    work();
    finish();
  };
  // The folder the user picks; the push sends the source's files to its book as the window's push does.
  panel->Calls.PickFolder = [&party](const UnicodeString&, const UnicodeString&, UnicodeString& folder) {
    folder = PathText(party);
    return true;
  };
  std::vector<LongInt> scans;
  panel->Setup(
      nullptr, nullptr, nullptr,
      [&] {
        std::vector<UnicodeString> lines;
        Int64 id = 0;
        for (const auto& e : fs::recursive_directory_iterator(songs))
          if (e.is_regular_file())
            lines.push_back(IntToStr(++id) + u":" + UTF8ToString(fs::relative(e.path(), songs).string()));
        T->PushFilesToCloud(lines, false, 20);
      },
      [&](LongInt id) {
        scans.push_back(id);
        catalogue.ScanSongSource(id);
      });
  panel->SetBounds(0, 0, 1200, 800);
  panel->Shown();
  auto card = [&]() -> const TStationBook* {
    for (const TStationBook& b : panel->Books)
      if (b.BookID == 20) return &b;
    return nullptr;
  };
  auto pushLine = [&](TZDColor& colour) {
    const TStationBook* b = card();
    const LongInt row = LongInt(b - panel->Books.data());
    return panel->PushText(*b, panel->LocalCount(row), panel->BookList->GetTheme(), colour);
  };
  ASSERT_NE(card(), nullptr);
  EXPECT_EQ(card()->SourceID, source);
  TZDColor colour = 0;
  EXPECT_EQ(pushLine(colour), u"0 songs on this computer  \u00B7  0 pushed  \u00B7  up to date");

  panel->MenuBook = *card();
  panel->MenuImportFolder();
  EXPECT_EQ(
      panel->StatusLine->GetCaption(),
      u"Imported 12 files into \"Party Book\". Looking for the new songs now: they go into the book in a "
      u"minute or two.");
  EXPECT_EQ(scans, (std::vector<LongInt>{source}));
  EXPECT_TRUE(fs::exists(songs / party.filename() / "disc1" / "Singer - Song 4.zip"));
  EXPECT_FALSE(fs::exists(songs / party.filename() / "cover.jpg"));
  // The rescan changed nothing in the registry: the tab reloads when the station or the sources change
  // (here the Refresh button).
  panel->RefreshClick();
  EXPECT_EQ(pushLine(colour), u"12 songs on this computer  \u00B7  0 pushed  \u00B7  12 to push");
  EXPECT_EQ(colour, panel->BookList->GetTheme()->Colors[ztcAccent]);

  panel->PushNowClick();
  panel->RefreshClick();
  EXPECT_EQ(pushLine(colour), u"12 songs on this computer  \u00B7  12 pushed  \u00B7  up to date");
  EXPECT_EQ(colour, 0xFF6BCB77u);
}

// The same chain through the program's catalogue: the import queues the song folder's rescan, which is
// taken as the window's one-second step takes it (the catalogue scans the source and, with new songs,
// is loaded again); the card then counts the catalogue's songs of that folder and reads "… to push",
// and once the catalogue's files of the source are pushed to the book, as the window's push sends them,
// "up to date".
TEST_F(LibraryTabEndToEnd, SongsTheCatalogueScannedAfterAnImportAreCountedOnTheCardUntilPushed) {
  MasterLink.Execute("INSERT INTO book (bookid, name, hidden) VALUES (9, 'House', 0), (20, 'Party Book', 0)");
  const fs::path karaoke = MakeTempDir("karaoke"), songs = MakeTempDir("songs"), party = MakeTempDir("party");
  APPut(u"karaoke_path", PathText(karaoke));
  SetStation(3, 9);
  InstallLibraryTestCatalogue(PathText(karaoke), PathText(MakeTempDir("entries")));
  struct TDrop {
    ~TDrop() { DropLibraryTestCatalogue(); }
  } drop;
  InstallTestCatalogueScans();
  const LongInt source = AddSongSource(PathText(songs), 20, 0, u"", u"Party Book", false);
  SetSongSourceOnline(source, true);
  for (int i = 0; i < 3; ++i) {
    const fs::path disc = party / ("disc" + std::to_string(i % 2));
    fs::create_directories(disc);
    std::ofstream(disc / ("Singer - Song " + std::to_string(i) + ".mp4")) << "video " << i;
  }
  std::ofstream(party / "cover.jpg") << "jpeg";

  // The catalogue's load as the window starts it (prepare, then the load, in the background); it ends
  // ready.
  TLibrarySideHooks& h = LibrarySideHooks();
  const auto load = [&h] {
    h.PrepareToLoadKaraoke();
    h.LoadKaraokeDeets();
    return PumpGUIUntil([&h] { return h.LoadState() == LibraryLoadReady; }, 60000);
  };
  ASSERT_TRUE(load());

  Surface = std::make_unique<TGuiSurfaceFixture>(1200, 800);
  auto* panel = NewControl<TLibraryPanel>(Surface->Root());
  panel->RunWork = [](std::function<void()> work, std::function<void()> finish) {
    work();
    finish();
  };
  panel->Calls.PickFolder = [&party](const UnicodeString&, const UnicodeString&, UnicodeString& folder) {
    folder = PathText(party);
    return true;
  };
  // Push now sends the catalogue's files of the source to its book; a scan is queued for the one-second
  // step, as the window's calls do.
  panel->Setup(
      nullptr, nullptr, nullptr,
      [&] {
        Int64 upTo = 0;
        T->PushFilesToCloud(h.KaraokeFilesForSource(source, 0, upTo), false, 20);
      },
      [](LongInt id) { QueueSongSourceScan(id); });
  panel->SetBounds(0, 0, 1200, 800);
  panel->Shown();
  auto card = [&]() -> const TStationBook* {
    for (const TStationBook& b : panel->Books)
      if (b.BookID == 20) return &b;
    return nullptr;
  };
  auto pushLine = [&](TZDColor& colour) {
    const TStationBook* b = card();
    const LongInt row = LongInt(b - panel->Books.data());
    return panel->PushText(*b, panel->LocalCount(row), panel->BookList->GetTheme(), colour);
  };
  ASSERT_NE(card(), nullptr);
  TZDColor colour = 0;
  EXPECT_EQ(pushLine(colour), u"0 songs on this computer  \u00B7  0 pushed  \u00B7  up to date");

  panel->MenuBook = *card();
  panel->MenuImportFolder();
  EXPECT_EQ(
      panel->StatusLine->GetCaption(),
      u"Imported 3 files into \"Party Book\". Looking for the new songs now: they go into the book in a "
      u"minute or two.");
  // The one-second step: the catalogue scans the queued source; its new songs load the catalogue again.
  EXPECT_EQ(TakeSongSourceScans(), (std::vector<LongInt>{source}));
  EXPECT_EQ(ScanSongSourceNow(source), 3);
  h.UnloadKaraoke();
  ASSERT_TRUE(load());
  panel->RefreshClick();
  EXPECT_EQ(pushLine(colour), u"3 songs on this computer  \u00B7  0 pushed  \u00B7  3 to push");
  EXPECT_EQ(colour, panel->BookList->GetTheme()->Colors[ztcAccent]);

  panel->PushNowClick();
  panel->RefreshClick();
  EXPECT_EQ(pushLine(colour), u"3 songs on this computer  \u00B7  3 pushed  \u00B7  up to date");
  EXPECT_EQ(colour, 0xFF6BCB77u);
}

}  // namespace
}  // namespace zp::test
