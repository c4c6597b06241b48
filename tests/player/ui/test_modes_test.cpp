// The main window's unattended test modes, their timer handlers called as the timers would call them:
// autoplay waits for a ready deck for at most two minutes and plays once, the dedupe run logs its
// before and after lines, and the soak run loads the default playlist, waits five minutes and then
// counts the dropouts of every 30 s. The waits are passed by moving their start times back by hand.
#include <filesystem>
#include <vector>

#include "audio/graph/audio_clock.h"
#include "foundation/base/tick_count.h"
#include "main_window_fixture.h"

namespace zp::test {
namespace {

class TestModesTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (IsSkipped()) return;
    Dir = MakeTempDir("testmodes");
    Decks_->Ctl->SetMediaPathBase(PathText(Dir));
    Meta = Decks_->Ctl->MetaPathBase();
    std::filesystem::create_directories(StringToUTF8(Meta));
    // The visualizer is never started by these runs: its path names nothing.
    APPut(u"visualizer_path", u"/nowhere/None.zvis");
    W = Make();
    W->tmCombqueue->SetEnabled(false);
  }
  void TearDown() override {
    APPut(u"visualizer_path", u"");
    MainWindowTest::TearDown();
  }
  void WriteDefault(const std::string& lines) {
    WriteFileBytes(StringToUTF8(Meta + u"default.radizuzudev"), lines);
  }
  // Play-next was pressed since the last call: the deck controller noted what it waits for, or (with
  // the next deck not ready) queued the filler.
  bool Pressed() {
    TzpDecks& d = *Decks_->Ctl;
    const bool pressed = !d.WaitingKey.empty() || d.Jukebox.Cued;
    d.WaitingKey.clear();
    d.Jukebox.Cued = false;
    d.Jukebox.LastCueTick = 0;
    return pressed;
  }

  std::filesystem::path Dir;
  UnicodeString Meta;
  TfrmZUZIzidaVuvid* W = nullptr;
};

TEST_F(TestModesTest, AutoplayReloadsAnEmptyDefaultPlaylistAndNeverPlays) {
  WriteDefault("\n");
  W->AutoplayTimer = NewComponent<lcl::TTimer>(W);
  W->AutoplayTimer->SetEnabled(true);
  for (int tick = 0; tick < 5; ++tick) {
    W->AutoplayTimerTimer(nullptr);
    W->AutoplayStart -= 120000;  // even a long wait never plays an empty setlist
  }
  EXPECT_EQ(W->vlvQueue->GetItemCount(), 0);
  EXPECT_EQ(W->CurrentPlaylistFile, Meta + u"default.radizuzudev");
  EXPECT_TRUE(W->AutoplayTimer->Enabled());
  EXPECT_FALSE(Pressed());
}

TEST_F(TestModesTest, AutoplayRestsItsTimerWhileTheMissingPlaylistsMessageIsShown) {
  // No default playlist: each try shows "Playlist file not found", whose message loop runs the timers.
  W->AutoplayTimer = NewComponent<lcl::TTimer>(W);
  W->AutoplayTimer->SetEnabled(true);
  std::vector<bool> tickingDuringMessage;
  lcl::SetMessageDlgResponder([&](const lcl::TMessageDlgInfo& i) {
    EXPECT_NE(i.Message.find(u"Playlist file not found"), UnicodeString::npos) << U8(i.Message);
    tickingDuringMessage.push_back(W->AutoplayTimer->Enabled());
    return UnicodeString(u"OK");
  });
  W->AutoplayTimerTimer(nullptr);
  W->AutoplayTimerTimer(nullptr);
  EXPECT_EQ(tickingDuringMessage, (std::vector<bool>{false, false}));
  EXPECT_TRUE(W->AutoplayTimer->Enabled());  // it tries again on its next tick
  EXPECT_FALSE(Pressed());
}

TEST_F(TestModesTest, AutoplayWithADeckThatNeverGetsReadyPlaysAfterTwoMinutes) {
  WriteDefault("a.params\nb.params\n");
  W->AutoplayTimer = NewComponent<lcl::TTimer>(W);
  W->AutoplayTimer->SetEnabled(true);
  W->AutoplayTimerTimer(nullptr);  // loads the default playlist and starts waiting
  ASSERT_EQ(W->vlvQueue->GetItemCount(), 2);
  ASSERT_NE(W->AutoplayStart, 0);
  W->AutoplayStart = GetTicker() + 1000 - 120000;  // at least a second short of two minutes
  W->AutoplayTimerTimer(nullptr);
  EXPECT_FALSE(Pressed());
  EXPECT_TRUE(W->AutoplayTimer->Enabled());
  W->AutoplayStart = GetTicker() - 120000;
  W->AutoplayTimerTimer(nullptr);
  EXPECT_TRUE(Pressed());
  EXPECT_FALSE(W->AutoplayTimer->Enabled());
}

TEST_F(TestModesTest, TheDedupeRunLogsItsCountsAndPasses) {
  struct TCase {
    const char* Lines;
    const char16_t* Before;
    const char16_t* After;
  };
  const TCase cases[] = {
      {"a.params\nb.params\nA.PARAMS\nc.params\nb.params\n",
       u"[DEDUPE-TEST] before: virtual 5, visual 5 rows (5 in the list), 2 later copies",
       u"[DEDUPE-TEST] after: virtual 3, visual 3 rows (3 in the list), first mismatch -1, later copies left "
       u"0 -- "
       u"PASS"},
      {"a.params\nb.params\n",
       u"[DEDUPE-TEST] before: virtual 2, visual 2 rows (2 in the list), 0 later copies",
       u"[DEDUPE-TEST] after: virtual 2, visual 2 rows (2 in the list), first mismatch -1, later copies left "
       u"0 -- "
       u"PASS"},
  };
  for (const TCase& c : cases) {
    auto* w = Make();
    WriteDefault(c.Lines);
    w->DedupeTimer = NewComponent<lcl::TTimer>(w);
    w->DedupeTimer->SetEnabled(true);
    Log_->Clear();
    w->DedupeTestTimerTimer(nullptr);
    EXPECT_FALSE(w->DedupeTimer->Enabled());
    EXPECT_EQ(LinesWith(u"[DEDUPE-TEST]"), (std::vector<UnicodeString>{c.Before, c.After})) << c.Lines;
    w->Free();
  }
}

TEST_F(TestModesTest, TheSoakRunPassesAfterTenCleanPeriodsAndKeepsSayingSo) {
  WriteDefault("a.params\nb.params\n");
  W->SoakTimer = NewComponent<lcl::TTimer>(W);
  W->SoakPhase = 0;
  W->SoakTimerTimer(nullptr);
  EXPECT_TRUE(Logged(u"[SOAK] loading the default playlist"));
  ASSERT_EQ(W->vlvQueue->GetItemCount(), 2);
  EXPECT_FALSE(W->btnLoadDefaultPlaylist->Visible);
  W->SoakTimerTimer(nullptr);
  EXPECT_TRUE(Logged(u"[SOAK] playlist loaded; waiting 5 minutes for everything to load"));
  EXPECT_EQ(W->SoakPhase, 1);
  W->SoakWaitStart = GetTicker() + 1000 - 300000;
  W->SoakTimerTimer(nullptr);
  EXPECT_EQ(W->SoakPhase, 1);
  W->SoakWaitStart = GetTicker() - 300000;
  W->SoakTimerTimer(nullptr);
  EXPECT_EQ(W->SoakPhase, 2);
  EXPECT_TRUE(Logged(u"[SOAK] the visualizer is not running: launching it"));
  EXPECT_TRUE(Logged(u"Visualizer: not starting: Not found: /nowhere/None.zvis"));
  EXPECT_TRUE(Logged(u"[SOAK] intermission: track 1"));
  EXPECT_EQ(W->SoakTimer->Interval(), 30000);

  for (int period = 1; period <= 11; ++period) {
    if (period == 11) AudioDropouts += 3;
    Log_->Clear();
    // No deck here gets ready, so Next plays the filler; the screen line names a deck only while one is
    // active.
    const Int64 active = Decks_->Ctl->ActiveIndex.load();
    W->SoakTimerTimer(nullptr);
    const std::vector<UnicodeString> lines = LinesWith(u"[SOAK] track ");
    ASSERT_EQ(lines.size(), 1u);
    const UnicodeString track = IntToStr(period);
    if (period < 10) {
      EXPECT_NE(lines[0].find(u"[SOAK] track " + track + u": 0 dropouts in 30 s; " + track +
                              u" clean in a row (best " + track + u")"),
                UnicodeString::npos)
          << StringToUTF8(lines[0]);
    }
    if (period < 10) {
      EXPECT_EQ(lines[0].find(u"PASS"), UnicodeString::npos);
    }
    if (period == 10) {
      EXPECT_NE(lines[0].find(u"10 clean in a row (best 10) -- PASS: 10 in a row"), UnicodeString::npos);
    }
    if (period == 11) {
      EXPECT_NE(lines[0].find(
                    u"[SOAK] track 11: 3 dropouts in 30 s; 0 clean in a row (best 10) -- PASS: 10 in a row"),
                UnicodeString::npos)
          << StringToUTF8(lines[0]);
    }
    EXPECT_TRUE(Logged(u"[SOAK] intermission: track " + IntToStr(period + 1)));
    EXPECT_EQ(Logged(u"[SOAK] screen: deck "), active >= 0 && active <= 3) << active;
  }
}

}  // namespace
}  // namespace zp::test
