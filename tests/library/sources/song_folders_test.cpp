// Adding and removing song folders over real trees of the test root, with a scripted station (books
// made, sources arrived and left, refusals) and a scripted whose-songs window; the finishing steps run
// on the GUI queue, which the test thread pumps.
#include "library/sources/song_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/threads/gui_queue.h"
#include "library/sources/song_sources.h"
#include "library/sources/watcher_state.h"
#include "support/test_env.h"

namespace zp {

// The station's refusal class, known to the song-folder code by its name only.
ZP_EXCEPTION(EStation, Exception);

namespace {

namespace fs = std::filesystem;
using test::PathText;

struct TAsked {
  UnicodeString Title, Place, CancelText;
  std::function<void(TWhoseAnswer)> Then;
};

struct TDone {
  bool Ok = false;
  UnicodeString Message;
};

class SongFolders : public testing::Test {
 protected:
  void SetUp() override {
    ExpireCachedGap(true);
    dir_ = test::MakeTempDir("folders");
    SetAlternateParamsFileName(PathText(dir_ / "app.params"));
    ResetSongSourcesForTest();
    TakeSongSourceScans();
    TSongSourceStationHooks h;
    h.NewSourceBook = [this](const UnicodeString& place, bool mine, Int64& owner, UnicodeString& ownerName) {
      Books.push_back(place + (mine ? u" (mine)" : u" (everyone)"));
      if (Refusal) throw EStation(*Refusal);
      if (Broken) throw ECritical(u"the back end went away");
      owner = mine ? 7 : 0;
      ownerName = mine ? u"Ann" : u"";
      return Int64(500 + Books.size());
    };
    h.SourceArrived = [this](LongInt id) { Arrived.push_back(id); };
    h.SourceLeft = [this](LongInt id, Int64 book) { Left.push_back({id, book}); };
    SetSongSourceStationHooks(h);
    SetSongFolderWindows({[this](const UnicodeString& title, const UnicodeString& place,
                                 const UnicodeString& cancel, std::function<void(TWhoseAnswer)> then) {
                            Asked.push_back({title, place, cancel, std::move(then)});
                          },
                          nullptr});
  }
  void TearDown() override {
    PumpGUIUntil([] { return PendingGUICalls() == 0; }, 10000);
    SetSongSourceStationHooks({});
    SetSongFolderWindows({});
    for (const TSongSource& s : SongSources()) ForgetSource(s.id);
    ExpireCachedGap(true);
    SetAlternateParamsFileName(u"");
    ResetSongSourcesForTest();
  }
  // A folder below the test's folder, as the user picks it (no trailing separator).
  UnicodeString Make(const std::string& name) {
    fs::create_directories(dir_ / name);
    return PathText(dir_ / name);
  }
  void Song(const std::string& file) { test::WriteFileBytes(dir_ / file, "song"); }
  // Adds the folder and pumps the GUI queue until done ran or a question waits.
  std::optional<TDone> Add(const UnicodeString& folder) {
    std::optional<TDone> result;
    const size_t asked = Asked.size();
    AddSongFolder(folder, [&result](bool ok, const UnicodeString& m) { result = TDone{ok, m}; });
    EXPECT_TRUE(PumpGUIUntil([&] { return result.has_value() || Asked.size() > asked; }, 60000));
    return result;
  }
  // Answers the last question and pumps until done ran.
  TDone Answer(TWhoseAnswer answer) {
    std::optional<TDone> result;
    EXPECT_FALSE(Asked.empty());
    auto then = Asked.back().Then;
    // The done callback given to AddSongFolder was captured by the question; catch its result here.
    LastDone.reset();
    then(answer);
    EXPECT_TRUE(PumpGUIUntil([&] { return LastDone.has_value(); }, 60000));
    return LastDone.value_or(TDone{});
  }
  // Adds with a done that records into LastDone, for flows that go through the question.
  void AddAsking(const UnicodeString& folder) {
    const size_t asked = Asked.size();
    AddSongFolder(folder, [this](bool ok, const UnicodeString& m) { LastDone = TDone{ok, m}; });
    ASSERT_TRUE(PumpGUIUntil([&] { return Asked.size() > asked || LastDone.has_value(); }, 60000));
    ASSERT_EQ(Asked.size(), asked + 1) << (LastDone ? StringToUTF8(LastDone->Message) : "");
  }
  TSongSource Only() {
    const auto all = SongSources();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? TSongSource{} : all[0];
  }

  fs::path dir_;
  std::vector<UnicodeString> Books;
  std::vector<LongInt> Arrived;
  std::vector<std::pair<LongInt, Int64>> Left;
  std::vector<TAsked> Asked;
  std::optional<UnicodeString> Refusal;
  bool Broken = false;
  std::optional<TDone> LastDone;
};

// Folders that overlap this computer's karaoke folder or an online source are refused at once, on the
// calling thread; an offline source's folder is not in the way.
TEST_F(SongFolders, CoveredFoldersAreRefusedAtOnce) {
  const UnicodeString karaoke = Make("Music/Karaoke");
  APPut(u"karaoke_path", karaoke);
  const UnicodeString online = Make("usb/Songs"), offline = Make("old/Songs");
  SetSongSourceOnline(AddSongSource(online, 20, 0, u"", u"Pub songs", true), true);
  SetSongSourceOnline(AddSongSource(offline, 21, 0, u"", u"Old songs", true), false);
  const UnicodeString kText = u"Those songs are already in this computer's karaoke folder.";
  const UnicodeString sText = u"Those songs are already on the list: \"Pub songs\".";
  const UnicodeString base = PathText(dir_);
  struct {
    UnicodeString Folder, Reason;
  } cases[] = {
      {base + u"/Music", kText},              // holds the karaoke folder
      {base + u"/Music/Karaoke", kText},      // is it
      {base + u"/MUSIC/karaoke/Pop", kText},  // lies inside it, letters in another case
      {base + u"/usb/Songs/Rock", sText},     // inside an online source
      {base + u"/usb", sText},                // holds one
      {base + u"/old/Songs", u""},            // an offline source's folder: looked at
      {base + u"/Music/Karaoke2", u""},       // a sibling whose name only starts alike
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Folder));
    EXPECT_EQ(FolderTaken(NormFolder(c.Folder)), c.Reason);
    if (c.Reason.empty()) continue;
    bool called = false;
    AddSongFolder(c.Folder, [&](bool ok, const UnicodeString& m) {
      called = true;
      EXPECT_FALSE(ok);
      EXPECT_EQ(m, c.Reason);
    });
    EXPECT_TRUE(called);
  }
  EXPECT_TRUE(HoldsHouseFolders(NormFolder(base + u"/music")));
  EXPECT_FALSE(HoldsHouseFolders(NormFolder(base + u"/Music/Karaoke/Pop")));
}

// The karaoke walk: the four extensions in any case, down to eight folder levels, never through a
// linked folder, and its time limit.
TEST_F(SongFolders, TheKaraokeWalkSeesEightLevelsAndNoLinks) {
  struct {
    const char16_t* Name;
    bool Karaoke;
  } names[] = {{u"a.cdg", true}, {u"A.CDG", true},      {u"b.Mp4", true},  {u"c.zip", true},
               {u"d.wmv", true}, {u"e.cdg.txt", false}, {u"f.mp3", false}, {u"cdg", false}};
  for (const auto& n : names) EXPECT_EQ(IsKaraokeFile(n.Name), n.Karaoke) << StringToUTF8(n.Name);

  const UnicodeString eight = Make("eight");
  Song("eight/1/2/3/4/5/6/7/8/song.CDG");
  const UnicodeString nine = Make("nine");
  Song("nine/1/2/3/4/5/6/7/8/9/song.cdg");
  Song("nine/notes.cdg.txt");
  EXPECT_TRUE(HasKaraokeSongs(eight, 3000, false));
  EXPECT_FALSE(HasKaraokeSongs(nine, 3000, true));
  // A limit that has run out before the first entry: the answer is whether a time-out counts.
  EXPECT_TRUE(HasKaraokeSongs(nine, -1, true));
  EXPECT_FALSE(HasKaraokeSongs(nine, -1, false));

  // A link loop and a link to a folder of songs are not followed.
  const UnicodeString looped = Make("looped/a");
  fs::create_directory_symlink(dir_ / "looped", dir_ / "looped/a/back");
  Song("linked/x.cdg");
  fs::create_directory_symlink(dir_ / "linked", dir_ / "looped/a/songs");
  EXPECT_FALSE(HasKaraokeSongs(PathText(dir_ / "looped"), 3000, false));
  EXPECT_TRUE(HasKaraokeSongs(PathText(dir_ / "looped/a/songs/"), 3000, false));
}

// Markers in the root and in its direct folders are found; deeper ones are not.
TEST_F(SongFolders, MarkersAreFoundInARootAndItsFolders) {
  const UnicodeString root = Make("drive") + u"/";
  WriteSongSourceMarker(root, 11, 0, u"", u"Root");
  Make("drive/Pop");
  WriteSongSourceMarker(root + u"Pop", 12, 7, u"Ann", u"Pop");
  Make("drive/a/deep");
  WriteSongSourceMarker(root + u"a/deep", 13, 0, u"", u"Deep");
  const auto found = FindMarkers(root);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].folder, root);
  EXPECT_EQ(found[0].bookid, 11);
  EXPECT_EQ(found[1].folder, root + u"Pop/");
  EXPECT_EQ(found[1].ownerid, 7);
  EXPECT_EQ(found[1].owner, u"Ann");
}

// A picked folder whose marker names a known book moves that source there without a question; one
// whose book was removed here earlier is registered again and leaves the removed list.
TEST_F(SongFolders, AMarkedFolderComesBackWithoutAQuestion) {
  const UnicodeString oldRoot = Make("old"), newRoot = Make("new");
  const LongInt id = AddSongSource(oldRoot, 20, 7, u"Ann", u"Ann's drive", true);
  SetSongSourceOnline(id, false);
  WriteSongSourceMarker(newRoot, 20, 7, u"Ann", u"Ann's drive");
  auto done = Add(newRoot);
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->Ok);
  EXPECT_EQ(done->Message, u"");
  TSongSource s = Only();
  EXPECT_EQ(s.id, id);
  EXPECT_EQ(s.root, NormFolder(newRoot));
  EXPECT_TRUE(s.online);
  EXPECT_EQ(TakeSongSourceScans(), (std::vector<LongInt>{id}));
  EXPECT_EQ(Arrived, (std::vector<LongInt>{id}));
  EXPECT_TRUE(Asked.empty());
  EXPECT_TRUE(Books.empty());

  const UnicodeString gone = Make("gone");
  WriteSongSourceMarker(gone, 30, 0, u"", u"Gone");
  SetSongBookRemovedHere(30, true);
  done = Add(gone);
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->Ok);
  EXPECT_FALSE(SongBookRemovedHere(30));
  TSongSource back;
  ASSERT_TRUE(SongSourceByBookID(30, back));
  EXPECT_EQ(back.name, u"Gone");
  EXPECT_TRUE(Asked.empty());
}

// A folder without a marker: no songs is said at once; with songs the user is asked, and the answer
// decides: declined makes nothing, mine makes the DJ's book, writes the marker and registers it.
TEST_F(SongFolders, NewSongsAreAskedAboutAndTheAnswerDecides) {
  const UnicodeString empty = Make("empty");
  Song("empty/readme.cdg.txt");
  auto done = Add(empty);
  ASSERT_TRUE(done.has_value());
  EXPECT_FALSE(done->Ok);
  EXPECT_EQ(done->Message,
            u"There are no karaoke songs in that folder. Choose the folder that has your songs in it.");

  const UnicodeString pop = Make("Pop");
  Song("Pop/a/b/song.cdg");
  AddAsking(pop);
  EXPECT_EQ(Asked.back().Title, u"New songs");
  EXPECT_EQ(Asked.back().Place, pop);
  EXPECT_EQ(Asked.back().CancelText, u"Cancel");
  Asked.back().Then(waNotNow);
  ASSERT_TRUE(LastDone.has_value());
  EXPECT_FALSE(LastDone->Ok);
  EXPECT_EQ(LastDone->Message, u"");
  EXPECT_TRUE(SongSources().empty());
  EXPECT_TRUE(Books.empty());

  LastDone.reset();
  AddAsking(pop);
  const TDone mine = Answer(waMine);
  EXPECT_TRUE(mine.Ok);
  EXPECT_EQ(mine.Message, u"");
  EXPECT_EQ(Books, (std::vector<UnicodeString>{u"Pop (mine)"}));
  const TSongSource s = Only();
  EXPECT_EQ(s.bookid, 501);
  EXPECT_EQ(s.ownerid, 7);
  EXPECT_EQ(s.owner, u"Ann");
  EXPECT_EQ(s.name, u"Pop");
  Int64 book = 0, owner = 0;
  UnicodeString ownerName, name;
  ASSERT_TRUE(ReadSongSourceMarker(pop, book, owner, ownerName, name));
  EXPECT_EQ(book, 501);
  EXPECT_EQ(owner, 7);
  EXPECT_EQ(name, u"Pop");
  EXPECT_FALSE(fs::exists(dir_ / "Pop" / "zeltoplayer-songs.txt.tmp"));
  EXPECT_EQ(TakeSongSourceScans(), (std::vector<LongInt>{s.id}));
  EXPECT_EQ(Arrived, (std::vector<LongInt>{s.id}));
}

// Making a source fails with the user's text: a folder gone before the book was made, the station's
// refusal as it is, any other failure as the general text (and logged).
TEST_F(SongFolders, MakingASourceReportsItsFailures) {
  const UnicodeString songs = Make("songs");
  Song("songs/x.mp4");
  struct {
    const char* Case;
    UnicodeString Root;
    std::optional<UnicodeString> Refusal;
    bool Broken;
    UnicodeString Message;
  } cases[] = {
      {"vanished", PathText(dir_ / "nowhere") + u"/", std::nullopt, false,
       u"The songs are not there any more. If they are on a USB drive, plug it in again."},
      {"refused", songs + u"/", u"Sign in first, so these songs can be yours.", false,
       u"Sign in first, so these songs can be yours."},
      {"broken", songs + u"/", std::nullopt, true,
       u"These songs could not be set up right now. Check that this computer is on the internet, then try "
       u"again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Refusal = c.Refusal;
    Broken = c.Broken;
    test::TLogCapture log(u"were not set up");
    std::optional<TDone> done;
    MakeSongSource(c.Root, u"songs", u"songs", true, false, [&](bool ok, const UnicodeString& m) {
      done = TDone{ok, m};
    });
    ASSERT_TRUE(PumpGUIUntil([&] { return done.has_value(); }, 60000));
    EXPECT_FALSE(done->Ok);
    EXPECT_EQ(done->Message, c.Message);
    EXPECT_EQ(log.Lines().size(), c.Broken ? 1u : 0u);
    EXPECT_TRUE(SongSources().empty());
  }
  EXPECT_FALSE(fs::exists(dir_ / "songs" / "zeltoplayer-songs.txt"));
}

// Removing a source takes it off the list and marks its book removed here; the folder, its songs and
// its marker stay.
TEST_F(SongFolders, RemovingASourceTouchesNothingOnDisk) {
  const UnicodeString root = Make("drive");
  Song("drive/song.cdg");
  WriteSongSourceMarker(root, 40, 0, u"", u"Drive");
  const LongInt id = AddSongSource(root, 40, 0, u"", u"Drive", true);
  QueueSongSourceScan(id);
  bool removed = false;
  RemoveSongSourceHere(id, [&] { removed = true; });
  ASSERT_TRUE(PumpGUIUntil([&] { return removed; }, 60000));
  EXPECT_TRUE(SongSources().empty());
  EXPECT_FALSE(SongSourceScanWaiting(id));
  EXPECT_TRUE(SongBookRemovedHere(40));
  EXPECT_EQ(Left, (std::vector<std::pair<LongInt, Int64>>{{id, 40}}));
  EXPECT_TRUE(fs::exists(dir_ / "drive" / "song.cdg"));
  EXPECT_TRUE(fs::exists(dir_ / "drive" / "zeltoplayer-songs.txt"));
  // An unknown source: nothing happens, and the callback still runs.
  removed = false;
  RemoveSongSourceHere(99, [&] { removed = true; });
  ASSERT_TRUE(PumpGUIUntil([&] { return removed; }, 60000));
  EXPECT_EQ(Left.size(), 1u);
}

TEST_F(SongFolders, PlaceTextsNameFoldersAndDriveRoots) {
  struct {
    UnicodeString Root, Label, Place, Book, Source;
  } cases[] = {
      {u"/home/ann/Songs/Pop/", u"", u"/home/ann/Songs/Pop", u"Pop", u"Pop"},
      {u"/home/ann/Songs/Pop/", u"KARAOKE", u"/home/ann/Songs/Pop", u"Pop", u"Pop"},
      {u"E:/", u"KARAOKE", u"KARAOKE (E:)", u"KARAOKE", u"KARAOKE"},
      {u"E:/", u"", u"USB drive (E:)", u"E:", u"USB drive (E:)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Root + u"|" + c.Label));
    EXPECT_EQ(PlaceText(c.Root, c.Label), c.Place);
    EXPECT_EQ(BookPlace(c.Root, c.Label), c.Book);
    EXPECT_EQ(SourceName(c.Root, c.Label), c.Source);
  }
}

}  // namespace
}  // namespace zp
