// The deck controller: deck roles, shared values, settings read at start, stand-in videos, the
// file-error request and the remaster reference cache.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/decks/deck_test_util.h"
#include "audio/io/sound_device_portaudio.h"
#include "audio/mastering/reference_profiles.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

TEST(DeckController, DeckRolesAndSharedValues) {
  test::TControllerFixture f;
  TzpDecks& c = *f.Ctl;
  EXPECT_EQ(c.Tracks[4]->DeckNumber, -1);
  EXPECT_TRUE(c.Tracks[2]->Karaoke.load());
  EXPECT_FALSE(c.Tracks[0]->Karaoke.load());
  c.ActiveIndex = 4;
  EXPECT_EQ(c.ActiveTrack(), c.Tracks[4].get());
  c.ActiveIndex = 3;
  EXPECT_EQ(c.ActiveTrack(), c.Tracks[3].get());

  c.InactiveIndex = 1;
  EXPECT_EQ(c.NextTrackToPlay(), 0);
  c.Alternate = true;
  EXPECT_EQ(c.NextTrackToPlay(), 1);
  c.NextInactiveTrack();
  EXPECT_EQ(c.InactiveIndex.load(), 0);

  EXPECT_EQ(c.GetTotalAnimationTime(), 8.0f);
  c.SetTotalAnimationTime(12.5f);
  EXPECT_EQ(c.GetTotalAnimationTime(), 12.5f);
  c.SetAnimationTimeRemaining(3.0f);
  EXPECT_EQ(c.GetAnimationTimeRemaining(), 3.0f);

  EXPECT_EQ(c.AdvanceQueuePointer(), 1);
  EXPECT_EQ(c.GetQueuePointer(), 1);
  EXPECT_EQ(c.GetStateDebug(), u"Deck State\r\n----------\r\nActiveTrack=3");

  // The callbacks reach decks 0 to 3 only.
  c.SetOnTrackLoaded([](TPlaybackTrack*) {});
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(static_cast<bool>(c.Tracks[static_cast<size_t>(i)]->OnTrackLoaded));
  EXPECT_FALSE(static_cast<bool>(c.Tracks[4]->OnTrackLoaded));
}

// A deck's load thread may call its unload callback while the window replaces it: the call runs on a
// copy, so the callback being called outlives a replacement made meanwhile (here from inside itself).
TEST(DeckController, ATrackCallbackReplacedWhileItRunsFinishesOnItsOwnCopy) {
  test::TControllerFixture f;
  TPlaybackTrack& t = *f.Ctl->Tracks[0];
  auto seen = std::make_shared<std::vector<size_t>>();
  t.OnTrackUnloading = [&t, seen, text = std::string(64, 'x')](TPlaybackTrack*) {
    t.OnTrackUnloading = nullptr;
    seen->push_back(text.size());
  };
  t.OnTrackUnloading(&t);
  EXPECT_EQ(*seen, std::vector<size_t>{64});
  EXPECT_FALSE(static_cast<bool>(t.OnTrackUnloading));
  t.OnTrackUnloading(&t);  // cleared: nothing runs
  EXPECT_EQ(seen->size(), 1u);
}

// An item appended to the setlist moves the queue pointer off the playing item: past the first item
// always, on the first only while the active deck plays.
TEST(DeckController, AnAddStepsThePointerOffThePlayingItem) {
  test::TControllerFixture f;
  TzpDecks& c = *f.Ctl;
  test::GiveChain(*c.Tracks[0], test::MakeTone(1));
  c.ActiveIndex = 0;
  struct TCase {
    Integer Next;
    Int64 Playing;
    bool DeckPlays;
    Integer After;
  };
  const TCase cases[] = {
      {2, 2, false, 3}, {1, 2, true, 1}, {0, 0, false, 0}, {0, 0, true, 1}, {0, -1, true, 0},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(testing::Message() << k.Next << "/" << k.Playing << "/" << k.DeckPlays);
    c.QueueState.NextIndex = k.Next;
    c.QueueState.PlayingIndex = k.Playing;
    if (k.DeckPlays)
      c.Tracks[0]->GetOsc()->Start();
    else
      c.Tracks[0]->GetOsc()->Pause();
    ASSERT_EQ(c.Tracks[0]->GetIsPlaying(), k.DeckPlays);
    EXPECT_EQ(c.StepQueuePointerOffPlaying(), k.After != k.Next);
    EXPECT_EQ(c.GetQueuePointer(), k.After);
  }
}

TEST(DeckController, AttenuateFadesTheDeckLastDucked) {
  test::TControllerFixture f;
  TzpDecks& c = *f.Ctl;
  for (int i = 0; i < 2; ++i) test::GiveChain(*c.Tracks[static_cast<size_t>(i)], test::MakeTone(1));
  // Never ducked: the deck of the initial index 0 is restored.
  c.ActiveIndex = 1;
  c.Attenuate(false);
  EXPECT_TRUE(c.Tracks[0]->GetFade()->GetFading());
  EXPECT_FALSE(c.Tracks[1]->GetFade()->GetFading());
  c.Attenuate(true);
  EXPECT_EQ(c.AttenuatedIndex.load(), 1);
  EXPECT_TRUE(c.Tracks[1]->GetFade()->GetFading());
}

TEST(DeckController, AStoredMediaPathIsSlashedAndWrittenBackTheBuiltInOneIsNotStored) {
  const UnicodeString media = test::PathText(test::MakeTempDir("mv"));
  struct TCase {
    UnicodeString Stored, Used, StoredAfter;
  };
  // No folder chosen: the decks use the built-in one, and the setting stays empty (onboarding asks).
  const TCase cases[] = {{media, media + u"/", media + u"/"}, {u"", GetHomeRoot() + u"MusicVideos/", u""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Stored));
    APPut(u"media_path", c.Stored);
    test::TControllerFixture f;
    EXPECT_EQ(f.Ctl->MediaPath.Get(), c.Used);
    EXPECT_EQ(APGet(u"media_path", u"(none)"), c.StoredAfter);
    EXPECT_EQ(f.Ctl->Tracks[0]->MediaPathBase.Get(), c.Used);
    EXPECT_EQ(f.Ctl->MetaPathBase(), c.Used + u"vmq_metadata/");
  }
}

TEST(DeckController, StandInVideosAlternate) {
  test::TControllerFixture f;
  const fs::path one = test::MakeTempDir("standin1"), two = test::MakeTempDir("standin2");
  test::WriteFileBytes(one / "only.mp4", "x");
  test::WriteFileBytes(two / "a.mp4", "x");
  test::WriteFileBytes(two / "b.mp4", "x");
  APPut(u"standin_video", test::PathText(one));
  EXPECT_EQ(f.Ctl->PickStandInVideo(), u"");  // "novideo_mode" is not "standin"
  APPut(u"novideo_mode", u"StandIn");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Ctl->PickStandInVideo(), test::PathText(one / "only.mp4"));
  APPut(u"standin_video", test::PathText(two));
  UnicodeString last = f.Ctl->PickStandInVideo();
  for (int i = 0; i < 20; ++i) {
    const UnicodeString next = f.Ctl->PickStandInVideo();
    EXPECT_NE(next, last);
    last = next;
  }
  APPut(u"standin_video", test::PathText(one / "only.mp4"));
  EXPECT_EQ(f.Ctl->PickStandInVideo(), test::PathText(one / "only.mp4"));
  APPut(u"novideo_mode", u"visual");
}

TEST(DeckController, DeclareFileErrorMarksTheTrackAndKeepsAnExistingLock) {
  const fs::path media = test::MakeTempDir("fe");
  test::TControllerFixture f(test::PathText(media));
  const fs::path meta = media / "vmq_metadata";
  f.Ctl->DeclareFileError(u"song.mp4.params");
  EXPECT_NE(test::ReadFileBytes(meta / "song.mp4.params").find("NeedsCleanX=true"), std::string::npos);
  EXPECT_EQ(test::ReadFileBytes(meta / "song.mp4.lck"), "whatever");
  test::WriteFileBytes(meta / "song.mp4.lck", "mine");
  f.Ctl->DeclareFileError(u"song.mp4.params");
  EXPECT_EQ(test::ReadFileBytes(meta / "song.mp4.lck"), "mine");

  // A deck holding the track is marked, unloaded and pointed at the params file.
  TPlaybackTrack& d = *f.Ctl->Tracks[0];
  d.ParamsFileName = u"other.mp4.params";
  test::GiveChain(d, test::MakeTone(1));
  d.GetOsc()->SetMasterStream(
      IPtr<ISoundOscillatorRenderer>(static_cast<ISoundOscillatorRenderer*>(f.Ctl->Device)));
  d.GetOsc()->Start();
  f.Ctl->DeclareFileError(u"other.mp4.params");
  EXPECT_FALSE(d.GetOsc());
  EXPECT_TRUE(d.GetParam(u"NeedsCleanX", false));
  EXPECT_EQ(d.ParamsFileName.Get(), test::PathText(meta / "other.mp4.params"));
  // The unloaded oscillator is silent and off the output; the next tear-down takes its stages off it.
  EXPECT_FALSE(d.RetiredStreamOscillator->IsPlaying());
  EXPECT_EQ(f.Ctl->Device->GetOscillatorCount(), 0);
  const auto unloaded = d.RetiredStreamOscillator;
  d.DestroySoundObjects();
  EXPECT_FALSE(d.GetFade());
  EXPECT_EQ(unloaded->GetModifierCount(), 0);
}

// A file error is declared for a track by its media file or by its params file; either way the deck
// holding the track's params file (song.mp4.params) is found and unloaded, and the lock goes beside it.
TEST(DeckController, DeclareFileErrorFindsTheDeckByTheTracksSidecarName) {
  const fs::path media = test::MakeTempDir("fes");
  test::TControllerFixture f(test::PathText(media));
  const fs::path meta = media / "vmq_metadata";
  const UnicodeString names[] = {u"song.mp4", test::PathText(media / "song.mp4"), u"song.mp4.params",
                                 test::PathText(meta / "song.mp4.params")};
  for (const UnicodeString& name : names) {
    SCOPED_TRACE(StringToUTF8(name));
    fs::remove(meta / "song.mp4.lck");
    TPlaybackTrack& d = *f.Ctl->Tracks[0];
    d.ParamsFileName = u"song.mp4.params";
    test::GiveChain(d, test::MakeTone(1));
    d.GetOsc()->SetMasterStream(
        IPtr<ISoundOscillatorRenderer>(static_cast<ISoundOscillatorRenderer*>(f.Ctl->Device)));
    d.GetOsc()->Start();
    f.Ctl->DeclareFileError(name);
    EXPECT_FALSE(d.GetOsc());
    EXPECT_EQ(d.ParamsFileName.Get(), test::PathText(meta / "song.mp4.params"));
    EXPECT_TRUE(d.GetParam(u"NeedsCleanX", false));
    EXPECT_EQ(test::ReadFileBytes(meta / "song.mp4.lck"), "whatever");
    d.DestroySoundObjects();
  }
  EXPECT_FALSE(fs::exists(meta / "song.params"));
  EXPECT_FALSE(fs::exists(meta / "song.lck"));
}

TEST(DeckController, RemasterReferencesAreCachedWithoutRegardToCase) {
  test::TControllerFixture f;
  const UnicodeString dir = mastering::RemasterReferenceDir();
  ForceDirectories(dir);
  const UnicodeString file = dir + u"/DeckTestRef.mref";
  // The shipped profile, under a name of the test's own.
  const fs::path shipped = fs::path(StringToUTF8(DLLPath())) / "remaster/optimal.mref";
  fs::copy_file(shipped, StringToUTF8(file), fs::copy_options::overwrite_existing);
  mastering::TSideAnalysis a;
  EXPECT_FALSE(f.Ctl->RemasterRef(u"", a));
  EXPECT_TRUE(f.Ctl->RemasterRef(u"DeckTestRef", a));
  DeleteFile(file);
  EXPECT_TRUE(f.Ctl->RemasterRef(u"decktestREF", a));
  EXPECT_GT(a.Frames, 0);
  EXPECT_FALSE(f.Ctl->RemasterRef(u"NoSuchProfile", a));
}

}  // namespace
}  // namespace zp
