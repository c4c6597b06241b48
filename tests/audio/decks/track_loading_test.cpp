// Loading tracks onto decks with real ffmpeg and media generated in a temporary media folder: the
// conversion of missing files, karaoke and cloud-cached tracks, the level migration, the normalise
// level from the turbulence data, failures before and after the deck is prepared, the clean request,
// loads of one file on two decks, and a deck that keeps sounding while another loads.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "audio/analysis/turbulence.h"
#include "audio/decks/deck_test_util.h"
#include "audio/io/sound_device_portaudio.h"
#include "audio/media/media_process.h"
#include "audio/media/track_package.h"
#include "audio/stems/soundtouch_library.h"
#include "audio/stems/stem_mix.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

void Ffmpeg(const std::vector<std::string>& args) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner", u"-loglevel", u"error", u"-y"};
  for (const std::string& a : args) run.Args.push_back(UTF8ToString(a));
  ASSERT_NO_THROW(RunMediaProgram(run)) << StringToUTF8(run.Output);
}

// A small music video: test picture and a 440 Hz tone.
void MakeClip(const fs::path& out, double seconds) {
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-f", "lavfi", "-i",
          "sine=frequency=440:sample_rate=44100", "-t", std::to_string(seconds), "-pix_fmt", "yuv420p", "-ac",
          "2", out.string()});
}

void MakeMp3(const fs::path& out, double seconds) {
  Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", std::to_string(seconds), "-ac",
          "2", "-c:a", "libmp3lame", out.string()});
}

struct TrackLoading : ::testing::Test {
  fs::path Media = test::MakeTempDir("media");
  fs::path Meta = Media / "vmq_metadata";
  std::unique_ptr<test::TControllerFixture> F;
  static inline std::atomic<int> HueBuilds{0};
  // A media folder with "song.mp4" and its converted files, built once for the suite.
  static inline fs::path Template;

  static void InstallHueBuilder() {
    SetHueTrackBuilder([](const UnicodeString&, const UnicodeString&, const UnicodeString& base) {
      ++HueBuilds;
      test::WriteFileBytes(StringToUTF8(base + u".hue"), "hue");
    });
  }
  static void SetUpTestSuite() {
    Template = test::MakeTempDir("template");
    MakeClip(Template / "song.mp4", 2);
    fs::create_directories(Template / "vmq_metadata");
    InstallHueBuilder();
    VideoToZADVideo(false, test::PathText(Template / "song.mp4"),
                    test::PathText(Template / "vmq_metadata/song.mp4"));
  }
  void SetUp() override {
    fs::copy(Template, Media, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    F = std::make_unique<test::TControllerFixture>(test::PathText(Media));
    InstallHueBuilder();
    HueBuilds = 0;
  }
  void TearDown() override {
    SetDeckHooks({});
    SetHueTrackBuilder(nullptr);
    F.reset();
  }
  TPlaybackTrack& Deck(int i) { return *F->Ctl->Tracks[static_cast<size_t>(i)]; }
  // Edits a track file as another program would: the decks let go of their tracks first, since a
  // deck still holding a track writes its cues and params back when it loads the next one.
  void Rewrite(const fs::path& file, const std::string& text) {
    for (int i = 0; i < 4; ++i) Deck(i).Unload();
    test::WriteFileBytes(file, text);
  }
  // Loads the track as the state machine's work does; true when the load logged a conversion.
  bool Load(TPlaybackTrack& d, const UnicodeString& name, bool karaoke = false) {
    test::TLogCapture log;
    d.BeginLoad(name, karaoke);
    d.LoadFromFile(name);
    EXPECT_FALSE(d.LoadFailed.load()) << StringToUTF8(d.LoadErrorText.Get());
    return log.Contains(u"conform=True");
  }
};

TEST_F(TrackLoading, ConvertsOnceAndAgainWhenAConvertedFileIsGone) {
  TPlaybackTrack& d = Deck(0);
  fs::remove_all(Meta);
  EXPECT_TRUE(Load(d, u"song.mp4.params"));
  for (const char* ext : {".mp4", ".mp3", ".hue", ".turb"})
    EXPECT_TRUE(fs::exists(Meta / (std::string("song.mp4") + ext))) << ext;
  EXPECT_TRUE(d.Loaded.load());
  EXPECT_TRUE(d.GetPrepared());
  ASSERT_TRUE(d.GetOsc());
  EXPECT_NEAR(d.LengthInSeconds(), 2.0, 0.1);
  EXPECT_FALSE(d.GetOsc()->IsPlaying());
  EXPECT_EQ(d.GetFade()->GetFCur(), 0.0f);
  EXPECT_EQ(d.ServableCount(), 1);
  EXPECT_TRUE(d.TurbH() && d.TurbH()->o()->GetCount() > 0);
  EXPECT_EQ(HueBuilds.load(), 1);

  EXPECT_FALSE(Load(d, u"song.mp4.params"));
  EXPECT_EQ(HueBuilds.load(), 1);
  for (const char* ext : {".hue", ".mp4", ".mp3", ".turb"}) {
    SCOPED_TRACE(ext);
    fs::remove(Meta / (std::string("song.mp4") + ext));
    EXPECT_TRUE(Load(d, u"song.mp4.params"));
    EXPECT_TRUE(fs::exists(Meta / (std::string("song.mp4") + ext)));
    EXPECT_TRUE(d.Loaded.load());
  }
}

TEST_F(TrackLoading, CleanRequestRebuildsTheTrack) {
  TPlaybackTrack& d = Deck(1);
  EXPECT_FALSE(Load(d, u"song.mp4.params"));
  Rewrite(Meta / "song.mp4.params", "NeedsCleanX=true\n");
  EXPECT_TRUE(Load(d, u"song.mp4.params"));
  EXPECT_FALSE(d.GetParam(u"NeedsCleanX", true));
  EXPECT_EQ(HueBuilds.load(), 1);
}

TEST_F(TrackLoading, KaraokeNeverConvertsNorBuildsColoursAndSkipsPitchWithoutTheLibrary) {
  const fs::path songs = test::MakeTempDir("karaoke");
  MakeClip(songs / "k.mp4", 2);
  test::WriteFileBytes(Meta / "k.mp4.params", "BaseDir=" + songs.string() + "/\nRelativeFileName=k.mp4\n");
  TPlaybackTrack& d = Deck(2);
  d.PendingSemitones = -2;
  LoadSoundTouchFrom("");
  test::TLogCapture log;
  EXPECT_FALSE(Load(d, u"k.mp4.params", true));
  EXPECT_TRUE(log.Contains(u"SyncLoad pitch: SoundTouch NOT loaded, skipping pitch modifier"));
  EXPECT_EQ(HueBuilds.load(), 0);
  EXPECT_FALSE(log.Contains(u"hues loaded."));
  EXPECT_TRUE(d.Loaded.load());
  EXPECT_NEAR(d.LengthInSeconds(), 2.0, 0.1);
  EXPECT_EQ(d.GetParam(u"karaoke_pitch", 0.0f), -2.0f);
  EXPECT_FALSE(d.Pitch);
  EXPECT_FALSE(fs::exists(Meta / "k.mp4.mp4"));

  // With the pitch library (when this machine has it) the stage is part of the chain.
  if (!LoadSoundTouch()) return;
  Load(d, u"k.mp4.params", true);
  ASSERT_TRUE(d.Pitch);
  const auto& mods = d.GetOsc()->Modifiers;
  EXPECT_NE(std::find(mods.begin(), mods.end(), d.Pitch.get()), mods.end());
  EXPECT_EQ(mods.size(), 9u);
  EXPECT_TRUE(dynamic_cast<Tmodosc_StemMix*>(mods[1]) != nullptr);
}

TEST_F(TrackLoading, CloudCachedTracksNeverConvert) {
  const fs::path cache = test::MakeTempDir("cloud");
  MakeMp3(cache / "a.mp3", 1);
  test::WriteFileBytes(Meta / "c.mp4.params", "CloudFileID=9\nCloudAudioFile=" + (cache / "a.mp3").string() +
                                                  "\nCloudVideoFile=" + (cache / "v.mp4").string() +
                                                  "\nCloudHueFile=" + (cache / "v.hue").string() + "\n");
  int prepared = 0;
  std::vector<UnicodeString> published;
  TDeckHooks hooks;
  hooks.PrepareCachedTrack = [&](const UnicodeString&, bool) { ++prepared; };
  hooks.PublishGeneratedFile = [&](const UnicodeString&, const UnicodeString& file, bool,
                                   const UnicodeString&) { published.push_back(file); };
  SetDeckHooks(hooks);
  TPlaybackTrack& d = Deck(0);
  {
    // Without the cached colour track, none is loaded (nor built).
    test::TLogCapture log;
    EXPECT_FALSE(Load(d, u"c.mp4.params"));
    EXPECT_FALSE(log.Contains(u"hues loaded."));
  }
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(published, std::vector<UnicodeString>{test::PathText(cache / "a.turb")});
  test::WriteFileBytes(cache / "v.hue", "hue");
  {
    test::TLogCapture log;
    EXPECT_FALSE(Load(d, u"c.mp4.params"));
    EXPECT_TRUE(log.Contains(u"hues loaded."));
  }
  EXPECT_EQ(HueBuilds.load(), 0);
}

TEST_F(TrackLoading, OldBoostBecomesDecibelsOnce) {
  TPlaybackTrack& d = Deck(0);
  Load(d, u"song.mp4.params");
  struct TCase {
    std::string Params;
    const char16_t* Db;
  };
  const TCase cases[] = {{"boost=2\nBoostCuts=0\n", u"0"},
                         {"boost=100\nBoostCuts=1\n", u"26"},
                         {"boost=0.0001\n", u""},
                         {"boost=2\ngain_db=-3\n", u"-3"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Params);
    Rewrite(Meta / "song.mp4.params", c.Params);
    Load(d, u"song.mp4.params");
    EXPECT_EQ(d.GetParamStr(u"gain_db", u""), c.Db);
    const double db = UnicodeString(c.Db).empty() ? 0 : std::stod(StringToUTF8(c.Db));
    EXPECT_NEAR(d.LevelGain->gain.load(), std::pow(10.0, db / 20), 1e-4);
  }
}

TEST_F(TrackLoading, ZeroNormaliseLevelIsTakenFromTheTurbulenceData) {
  TPlaybackTrack& d = Deck(0);
  Load(d, u"song.mp4.params");
  // Three records whose loudest level is 0.5 (the package's marker keeps the file from being rebuilt).
  std::string records(3 * sizeof(TTurbulenceRecord), '\0');
  const float levels[] = {0.25f, 0.5f, 0.125f};
  for (size_t i = 0; i < 3; ++i) std::memcpy(&records[i * sizeof(TTurbulenceRecord) + 260], &levels[i], 4);
  Rewrite(Meta / "song.mp4.turb", records);
  ASSERT_TRUE(fs::exists(Meta / "song.mp4.turb.native-eq-v2"));

  Load(d, u"song.mp4.params");
  EXPECT_EQ(d.GetNormalizeLevel(), 1.0f);  // no value: the default stays
  Rewrite(Meta / "song.mp4.params", "NormalizeLevel_New=0\n");
  Load(d, u"song.mp4.params");
  EXPECT_EQ(d.GetNormalizeLevel(), 2.0f);
  EXPECT_EQ(d.NormalizeGain->gain.load(), 2.0f);
  EXPECT_NE(test::ReadFileBytes(Meta / "song.mp4.params").find("NormalizeLevel_New=2"), std::string::npos);
}

TEST_F(TrackLoading, FailuresBeforeAndAfterTheDeckIsPrepared) {
  TPlaybackTrack& d = Deck(0);
  // After: a failing cue load is logged; the deck stays prepared and loaded.
  test::WriteFileBytes(Meta / "song.mp4.params", "Cue0.In=bad\n");
  TDeckHooks hooks;
  test::TLogCapture log;
  Load(d, u"song.mp4.params");
  EXPECT_TRUE(d.GetPrepared());
  EXPECT_TRUE(d.Loaded.load());
  EXPECT_TRUE(log.Contains(u"LoadFromfile post-Prepared LoadCues raised: EConvertError"));

  // Before: the catalogue's preparation fails the load, even with a range error.
  hooks.PrepareCachedTrack = [](const UnicodeString&, bool) { throw ERangeError(u"out of range"); };
  SetDeckHooks(hooks);
  d.TrackState = tsLoading;
  d.LoadFromFile(u"song.mp4.params");
  EXPECT_EQ(d.TrackState.load(), tsFailedToLoad);
  EXPECT_EQ(d.LoadErrorText.Get(), u"out of range");
  EXPECT_FALSE(d.GetPrepared());
  EXPECT_TRUE(log.Contains(u"[DECK] failed track=0 metadata="));
}

TEST_F(TrackLoading, AudioOnlyTrackWithoutStandInServesNothingAndWithOneServesIt) {
  MakeMp3(Media / "tune.mp3", 1);
  TPlaybackTrack& d = Deck(1);
  Load(d, u"tune.mp3.params");
  EXPECT_TRUE(d.Loaded.load()) << StringToUTF8(d.LoadErrorText.Get());
  EXPECT_TRUE(d.StandInVideo.empty());
  EXPECT_EQ(d.ScreenVideoFileName(), d.FullVideoFileName());
  EXPECT_EQ(d.ServableCount(), 0);

  const fs::path standins = test::MakeTempDir("standins");
  MakeClip(standins / "s.mp4", 1);
  APPut(u"novideo_mode", u"standin");
  APPut(u"standin_video", test::PathText(standins));
  Load(d, u"tune.mp3.params");
  APPut(u"novideo_mode", u"visual");
  EXPECT_EQ(d.StandInVideo.Get(), test::PathText(standins / "s.mp4"));
  EXPECT_GE(d.StandInOffset.load(), 0);
  EXPECT_LE(d.StandInOffset.load(), 599);
  EXPECT_EQ(d.ServableCount(), 1);
}

TEST_F(TrackLoading, TwoDecksLoadOneFileOneAfterTheOther) {
  Load(Deck(0), u"song.mp4.params");
  std::atomic<int> inside{0}, most{0};
  TDeckHooks hooks;
  hooks.PrepareCachedTrack = [&](const UnicodeString&, bool) {
    most = std::max(most.load(), ++inside);
    zp::Sleep(50);
    --inside;
  };
  SetDeckHooks(hooks);
  std::thread other([&] { Deck(1).LoadFromFile(u"song.mp4.params"); });
  Deck(0).LoadFromFile(u"song.mp4.params");
  other.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_TRUE(Deck(0).Loaded.load());
  EXPECT_TRUE(Deck(1).Loaded.load());
}

LongInt NoPriority(LongWord, LongWord, LongInt& error) {
  error = 0;
  return 0;
}

TEST_F(TrackLoading, ADeckKeepsSoundingWhileAnotherLoads) {
  SetAudioRenderPriorityHooks(&NoPriority, nullptr);
  TzpDecks& c = *F->Ctl;
  c.StartAudio();
  ASSERT_TRUE(test::PollFor([&] { return c.Device->StreamOpen.load(); }));
  TPlaybackTrack& a = Deck(0);
  Load(a, u"song.mp4.params");
  a.GetOsc()->SetLoop(true);
  a.GetFade()->SetLevel(1);
  a.GetOsc()->Start();

  std::atomic<bool> loading{true};
  std::atomic<int> buffers{0}, silent{0};
  Single quietest = 1;
  std::thread render([&] {
    std::vector<float> out;
    for (int i = 0; i < 20; ++i) F->Backend.Pump(2048, out);  // the equaliser's block latency
    while (loading) {
      F->Backend.Pump(2048, out);
      Single peak = 0;
      for (const float v : out) peak = std::max(peak, std::fabs(v));
      quietest = std::min(quietest, peak);
      ++buffers;
      if (peak < 0.05f) ++silent;
      zp::Sleep(5);
    }
  });
  MakeClip(Media / "other.mp4", 2);
  Load(Deck(1), u"other.mp4.params");
  Load(Deck(1), u"song.mp4.params");
  loading = false;
  render.join();
  c.StopAudio();
  SetAudioRenderPriorityHooks(nullptr, nullptr);
  EXPECT_GT(buffers.load(), 5);
  // A buffer may be silent only when its render pass could not get the device lock within half a
  // buffer, which a holder descheduled on a busy machine causes; the playing deck itself is never
  // refused. Nothing that waits on the disk happens under the loading deck's sampling lock or the
  // device lock (how long the holds last is measured by bench/deck_load_bench).
  EXPECT_LE(silent.load(), c.Device->LockTimeouts.load()) << "quietest buffer peak " << quietest;
  EXPECT_EQ(Deck(1).FileOpensUnderSamplingLock.load(), 0);
  EXPECT_EQ(c.Device->FileOpensUnderLock.load(), 0);
}

}  // namespace
}  // namespace zp
