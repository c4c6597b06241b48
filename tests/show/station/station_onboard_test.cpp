// Onboarding steps on the station tables: the folder flags and the folder looks (scripted), the show
// status from the stand-in (held up by a table lock to play a slow back end), the bounded waits on a
// millisecond count that the caller's pauses move, and the storing rules of the library folders.
#include "show/station/station_onboard.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/config/app_params.h"
#include "show/station/station_fixture.h"
#include "show/station/station_shows.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

class StationOnboard : public StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    for (const char16_t* key : {u"no_karaoke_files", u"no_filler_videos"}) APPut(key, u"False");
    SetHooks([this](TStationHooks& h) {
      h.KaraokeFolderSetup = [this] {
        if (HoldFolders) test::WaitUntil([this] { return !HoldFolders.load(); });
        return KaraokeThere.load();
      };
      h.VideoFolderSetup = [this] { return VideoThere.load(); };
      h.Ticks = [this] { return Ticks.load(); };
      // Each pause of the caller moves the count on by its length.
      h.WaitAWhile = [this](Int64 ms) {
        ++Pauses;
        Ticks += ms;
        Sleep(1);
      };
    });
    MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (3, 'The Pub')");
    MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (9, 'House')");
    SetStation(3, 9);
  }
  void TearDown() override {
    HoldFolders = false;
    ASSERT_TRUE(test::WaitUntil([] { return OnboardingChecksRunning() == 0; }));
    StationFixture::TearDown();
  }
  std::atomic<bool> KaraokeThere{false}, VideoThere{false}, HoldFolders{false};
  std::atomic<Int64> Ticks{0};
  std::atomic<LongInt> Pauses{0};
};

TEST_F(StationOnboard, TheFolderStepsFollowTheFlagsAndTheFolders) {
  struct {
    const char* Case;
    bool KaraokeThere, VideoThere;
    const char16_t *NoKaraoke, *NoFiller;
    TOnboardSteps Steps;
  } cases[] = {
      {"nothing set up", false, false, u"False", u"False", {obKaraokeFolder, obVideoFolder}},
      {"no karaoke files here", false, false, u"True", u"False", {obVideoFolder}},
      {"no filler videos here", false, false, u"False", u"True", {obKaraokeFolder}},
      {"both folders there", true, true, u"False", u"False", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    KaraokeThere = c.KaraokeThere;
    VideoThere = c.VideoThere;
    APPut(u"no_karaoke_files", c.NoKaraoke);
    APPut(u"no_filler_videos", c.NoFiller);
    EXPECT_EQ(OnboardingStepsNeeded().Bits, c.Steps.Bits);
  }
  // Signed out, the show status is never asked.
  EXPECT_TRUE(Statements(u"venuestatus").empty());
}

// Signed in, a show is to be picked unless the station's venue has the DJ's own show open.
TEST_F(StationOnboard, SignedInTheShowStepDependsOnTheOpenShow) {
  KaraokeThere = VideoThere = true;
  SignIn();
  EXPECT_EQ(OnboardingStepsNeeded().Bits, TOnboardSteps{obPickShow}.Bits);
  StationGo(3, 9, 2, u"The Pub");
  EXPECT_TRUE(OnboardingStepsNeeded().IsEmpty());
  // The open show is another DJ's.
  KJSess.SetUserID(8);
  EXPECT_EQ(OnboardingStepsNeeded().Bits, TOnboardSteps{obPickShow}.Bits);
}

// A back end that does not answer within the show's wait: the step is due after 4000 ms of pauses; a
// folder look that never ends is given up after its own wait and counts as fine.
TEST_F(StationOnboard, SlowLooksAreGivenUpAfterTheirWaits) {
  SignIn();
  MasterLink.Execute("LOCK TABLES venuestatus WRITE");
  TOnboardSteps steps = OnboardingStepsNeeded();
  MasterLink.Execute("UNLOCK TABLES");
  EXPECT_EQ(steps.Bits, (TOnboardSteps{obKaraokeFolder, obVideoFolder, obPickShow}.Bits));
  // The show's wait ran out (after however many pauses the folder look took, itself bounded).
  EXPECT_GE(Ticks.load(), 4000);
  EXPECT_LE(Ticks.load(), 4000 + 4000 + 20);
  ASSERT_TRUE(test::WaitUntil([] { return OnboardingChecksRunning() == 0; }));

  KJSess.Clear();
  Ticks = 0;
  HoldFolders = true;
  TLogCapture log(u"still being looked at");
  steps = OnboardingStepsNeeded();
  EXPECT_TRUE(steps.IsEmpty());
  EXPECT_EQ(log.Lines().size(), 1u);
  // The folder wait and then the show wait have both run out.
  EXPECT_GE(Ticks.load(), 4000 + 4000);
}

TEST_F(StationOnboard, StoringTheFoldersAndTheirFlags) {
  APPut(u"karaoke_path", u"/old/karaoke");
  APPut(u"media_path", u"/old/media");
  APPut(u"no_filler_videos", u"True");
  StationSetLibraryFolders(u"", u"", true, false);
  EXPECT_EQ(APGet(u"no_karaoke_files", u""), u"True");
  EXPECT_EQ(APGet(u"no_filler_videos", u""), u"True");
  EXPECT_EQ(APGet(u"karaoke_path", u""), u"/old/karaoke");
  EXPECT_EQ(APGet(u"media_path", u""), u"/old/media");

  StationSetLibraryFolders(u"/songs/karaoke", u"/songs/media", false, false);
  EXPECT_EQ(APGet(u"karaoke_path", u""), u"/songs/karaoke");
  EXPECT_EQ(APGet(u"media_path", u""), u"/songs/media");
  EXPECT_EQ(APGet(u"no_karaoke_files", u""), u"False");
  EXPECT_EQ(APGet(u"no_filler_videos", u""), u"False");
  // The stored flags read as Booleans.
  APPut(u"no_karaoke_files", u"True");
  EXPECT_TRUE(APGet(u"no_karaoke_files", false));
}

}  // namespace
}  // namespace zp::test
