// The drive watcher: its first pass on Linux (no drive letters), and, with drives put on folders of the
// test root through the volume seams, drives that arrive and leave, markers, the whose-songs questions
// and their answers. The watcher's millisecond count is moved by hand; the worker's finishing step runs on
// the GUI queue, which the test thread pumps.
#include "library/sources/drive_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/volumes.h"
#include "foundation/threads/gui_queue.h"
#include "library/sources/song_folders.h"
#include "library/sources/song_sources.h"
#include "library/sources/watcher_state.h"
#include "support/test_env.h"

namespace zp {

ZP_EXCEPTION(EStation, Exception);

namespace {

namespace fs = std::filesystem;
using test::PathText;

constexpr LongWord kE = 1u << 4, kG = 1u << 6;

struct TAsked {
  UnicodeString Title, Place, CancelText;
  std::function<void(TWhoseAnswer)> Then;
};

class DriveWatcher : public testing::Test {
 protected:
  void SetUp() override {
    ExpireCachedGap(true);
    dir_ = test::MakeTempDir("drives");
    SetAlternateParamsFileName(PathText(dir_ / "app.params"));
    ResetSongSourcesForTest();
    TakeSongSourceScans();
    ResetDriveWatcherForTest();
    SetDriveWatcherTicks([this] { return Ticks; });
    TSongSourceStationHooks h;
    h.NewSourceBook = [this](const UnicodeString&, bool, Int64&, UnicodeString&) -> Int64 {
      if (Refusal) throw EStation(*Refusal);
      return 600;
    };
    h.SourceArrived = [this](LongInt id) { Arrived.push_back(id); };
    h.SourceLeft = [this](LongInt id, Int64 book) { Left.push_back({id, book}); };
    SetSongSourceStationHooks(h);
    SetSongFolderWindows({[this](const UnicodeString& title, const UnicodeString& place,
                                 const UnicodeString& cancel, std::function<void(TWhoseAnswer)> then) {
                            Asked.push_back({title, place, cancel, std::move(then)});
                          },
                          [this](const UnicodeString& title, const UnicodeString& message) {
                            Warned.push_back(title + u": " + message);
                          }});
  }
  void TearDown() override {
    Hold = false;
    PumpGUIUntil([] { return !DriveWorkerBusy() && PendingGUICalls() == 0; }, 10000);
    SetVolumeQueries({});
    SetDriveLetterQueries({});
    SetDriveWatcherTicks(nullptr);
    SetSongSourceStationHooks({});
    SetSongFolderWindows({});
    ResetDriveWatcherForTest();
    for (const TSongSource& s : SongSources()) ForgetSource(s.id);
    ExpireCachedGap(true);
    SetAlternateParamsFileName(u"");
    ResetSongSourcesForTest();
  }
  // Drives E, F and G live in folders of the test's folder; Kinds answers each letter's kind (removable
  // unless told), and while Hold is set the worker waits in its first kind question.
  void UseDrives() {
    TVolumeQueries q;
    q.Drives = [this] { return Present.load(); };
    q.Kind = [this](char16_t letter) -> LongInt {
      if (Hold) {
        Held = true;
        test::WaitUntil([this] { return !Hold.load(); });
      }
      return letter == u'G' ? GKind.load() : 2;
    };
    SetVolumeQueries(q);
    TDriveLetterQueries l;
    l.Root = [this](char16_t letter) { return Root(letter); };
    l.LetterOf = [this](UnicodeStringView path) -> char16_t {
      for (char16_t c : {u'E', u'F', u'G'})
        if (path.substr(0, Root(c).size()) == Root(c)) return c;
      return 0;
    };
    SetDriveLetterQueries(l);
  }
  UnicodeString Root(char16_t letter) const { return PathText(dir_ / std::string(1, char(letter))) + u"/"; }
  void Plug(char16_t letter) {
    fs::create_directories(dir_ / std::string(1, char(letter)));
    Present |= 1u << (letter - u'A');
  }
  void Unplug(char16_t letter) {
    const std::string name(1, char(letter));
    fs::rename(dir_ / name, dir_ / (name + ".away" + std::to_string(++Away)));
    Present &= ~(1u << (letter - u'A'));
  }
  void Song(const std::string& file) { test::WriteFileBytes(dir_ / file, "song"); }
  // One poll 3000 ms after the last; waits for the worker it starts to finish.
  void Poll() {
    Ticks += 3000;
    SongSourcesTick();
    // Every worker the ticks started has run its end on the GUI thread (the worker itself may have
    // marked the watcher idle already).
    const LongInt started = DriveWorkersStarted();
    ASSERT_TRUE(PumpGUIUntil([&] { return DriveWorkersFinished() >= started; }, 60000));
  }

  Int64 Ticks = 1000;
  fs::path dir_;
  std::atomic<LongWord> Present{0};
  std::atomic<bool> Hold{false}, Held{false};
  std::atomic<LongInt> GKind{2};
  int Away = 0;
  std::optional<UnicodeString> Refusal;
  std::vector<LongInt> Arrived;
  std::vector<std::pair<LongInt, Int64>> Left;
  std::vector<TAsked> Asked;
  std::vector<UnicodeString> Warned;
};

// Without drive letters the first tick refreshes the online flags and queues every online source once;
// later ticks start nothing.
TEST_F(DriveWatcher, OnLinuxOnlyTheFirstTickDoesAnything) {
  fs::create_directories(dir_ / "here");
  const LongInt here = AddSongSource(PathText(dir_ / "here"), 20, 0, u"", u"Here", false);
  const LongInt gone = AddSongSource(PathText(dir_ / "gone"), 21, 0, u"", u"Gone", false);
  SetSongSourceOnline(gone, true);
  SongSourcesTick();
  ASSERT_TRUE(PumpGUIUntil([] { return DriveWorkersFinished() == 1; }, 60000));
  EXPECT_EQ(TakeSongSourceScans(), (std::vector<LongInt>{here}));
  TSongSource s;
  ASSERT_TRUE(FindSongSource(gone, s));
  EXPECT_FALSE(s.online);
  // Within 3000 ms of a poll, and at later polls without drives, nothing starts.
  SongSourcesTick();
  EXPECT_FALSE(DriveWorkerBusy());
  Poll();
  Poll();
  EXPECT_EQ(DriveWorkersFinished(), 1);
  EXPECT_FALSE(SongSourceScansWaiting());
  EXPECT_TRUE(Asked.empty());
}

// Two drives with new songs give two questions, one after the other; "Not now" holds while the drive
// stays plugged in, and a drive seen missing once is asked about again when it is back.
TEST_F(DriveWatcher, QuestionsComeInOrderAndNotNowHoldsUntilTheDriveLeaves) {
  UseDrives();
  Plug(u'E');
  Plug(u'F');
  Song("E/Pop/a.cdg");
  Song("F/b.mp4");
  Poll();
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].Title, u"New songs on your USB drive");
  EXPECT_EQ(Asked[0].Place, PathText(dir_ / "E"));
  EXPECT_EQ(Asked[0].CancelText, u"Not now");
  Asked[0].Then(waNotNow);
  ASSERT_EQ(Asked.size(), 2u);
  EXPECT_EQ(Asked[1].Place, PathText(dir_ / "F"));
  Asked[1].Then(waNotNow);
  EXPECT_TRUE(SongSources().empty());

  Poll();
  EXPECT_EQ(Asked.size(), 2u);
  // E leaves and comes back (the same folder): asked again. F, never missing, is not.
  Present &= ~kE;
  // Less than 3000 ms after the last poll the tick does not look.
  Ticks += 2999;
  SongSourcesTick();
  EXPECT_FALSE(DriveWorkerBusy());
  Poll();
  Present |= kE;
  Poll();
  ASSERT_EQ(Asked.size(), 3u);
  EXPECT_EQ(Asked[2].Place, PathText(dir_ / "E"));
  // A refused making is shown in the warning box.
  Refusal = u"Sign in first, so these songs can be yours.";
  Asked[2].Then(waMine);
  ASSERT_TRUE(PumpGUIUntil([&] { return !Warned.empty(); }, 60000));
  EXPECT_EQ(Warned[0], u"New songs on your USB drive: Sign in first, so these songs can be yours.");
  EXPECT_TRUE(SongSources().empty());
}

// A marked drive brings its source back online at the new place; unplugged, the source goes offline and
// the station is told.
TEST_F(DriveWatcher, AMarkedDriveArrivesAndLeaves) {
  UseDrives();
  fs::create_directories(dir_ / "old");
  const LongInt id = AddSongSource(PathText(dir_ / "old"), 20, 0, u"", u"Pub songs", true);
  fs::remove(dir_ / "old");
  Poll();
  TakeSongSourceScans();
  Plug(u'E');
  fs::create_directories(dir_ / "E" / "Songs");
  WriteSongSourceMarker(Root(u'E') + u"Songs", 20, 0, u"", u"Pub songs");
  test::TLogCapture log(u"SongSourceWatch:");
  Poll();
  TSongSource s;
  ASSERT_TRUE(FindSongSource(id, s));
  EXPECT_TRUE(s.online);
  EXPECT_EQ(s.root, Root(u'E') + u"Songs/");
  EXPECT_EQ(TakeSongSourceScans(), (std::vector<LongInt>{id}));
  EXPECT_EQ(Arrived, (std::vector<LongInt>{id}));
  EXPECT_TRUE(Asked.empty());

  Unplug(u'E');
  Poll();
  ASSERT_TRUE(FindSongSource(id, s));
  EXPECT_FALSE(s.online);
  EXPECT_EQ(Left, (std::vector<std::pair<LongInt, Int64>>{{id, 0}}));
  EXPECT_TRUE(log.Contains(u"\"Pub songs\" (song source " + IntToStr(id) + u") was unplugged"));
}

// No question for: a drive whose only marker names a book removed here, a drive that holds this
// computer's karaoke folder, and a fixed drive present at the start (a fixed drive plugged in later is
// examined).
TEST_F(DriveWatcher, SomeDrivesRaiseNoQuestion) {
  UseDrives();
  GKind = 3;
  for (char16_t c : {u'E', u'F', u'G'}) Plug(c);
  Song("E/Pop/a.cdg");
  WriteSongSourceMarker(Root(u'E') + u"Pop", 30, 0, u"", u"Removed");
  SetSongBookRemovedHere(30, true);
  Song("F/Karaoke/b.cdg");
  APPut(u"karaoke_path", Root(u'F') + u"Karaoke");
  Song("G/c.cdg");
  test::TLogCapture log(u"removed from this computer: left alone");
  Poll();
  EXPECT_TRUE(Asked.empty());
  EXPECT_TRUE(SongSources().empty());
  EXPECT_EQ(log.Lines().size(), 1u);

  Unplug(u'G');
  Poll();
  fs::rename(dir_ / "G.away1", dir_ / "G");
  Present |= kG;
  Poll();
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].Place, PathText(dir_ / "G"));
}

// A drive unplugged and plugged in again between two polls is not seen; one that leaves and comes back
// while the worker is busy is handled as a leave (its source stays, its folder being there) and then as
// an arrival.
TEST_F(DriveWatcher, ChangesBetweenPollsAndDuringAWorker) {
  UseDrives();
  Plug(u'E');
  fs::create_directories(dir_ / "E" / "Songs");
  WriteSongSourceMarker(Root(u'E') + u"Songs", 20, 0, u"", u"Pub songs");
  test::TLogCapture here(u"is here, on");
  test::TLogCapture unplugged(u"was unplugged");
  Hold = true;
  Ticks += 3000;
  SongSourcesTick();
  ASSERT_TRUE(test::WaitUntil([&] { return Held.load(); }));
  Present &= ~kE;
  Ticks += 3000;
  SongSourcesTick();
  Present |= kE;
  Ticks += 3000;
  SongSourcesTick();
  Hold = false;
  ASSERT_TRUE(PumpGUIUntil([] { return DriveWorkersFinished() == 1; }, 60000));
  EXPECT_FALSE(DriveWorkerBusy());
  EXPECT_EQ(here.Lines().size(), 2u);
  EXPECT_TRUE(unplugged.Lines().empty());
  ASSERT_EQ(SongSources().size(), 1u);
  EXPECT_TRUE(SongSources()[0].online);

  // Out and in again between two polls: nothing to do.
  Present &= ~kE;
  Present |= kE;
  Poll();
  EXPECT_EQ(DriveWorkersFinished(), 1);
  EXPECT_EQ(here.Lines().size(), 2u);
  EXPECT_TRUE(Left.empty());
}

}  // namespace
}  // namespace zp
