// The deck's effect controls on loaded decks: the level in decibels and the gain compensation, the
// remaster status texts for the track's preference, the default reference and the pitch, the stems
// from an injected stem cache (installing, switching, levels, a failed separation tried again), the
// reported position while the pitch stage shifts, the read-ahead of a file-backed deck stream, and
// loads with stems and remaster on while the render side runs.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>
#include <unistd.h>

#include "audio/decks/deck_test_util.h"
#include "audio/io/sound_device_portaudio.h"
#include "audio/mastering/reference_profiles.h"
#include "audio/mastering/remaster_stage.h"
#include "audio/media/track_package.h"
#include "audio/sources/read_ahead.h"
#include "audio/stems/pitch_stage.h"
#include "audio/stems/stem_mix.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/validation.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

TEST(DeckEffectControls, DecibelsReachTheLevelStageAndTheCompensation) {
  TPlaybackTrack d(0);
  EXPECT_FLOAT_EQ(d.TotalGainCompensation(), 1.0f) << "no stages: no compensation";
  auto level = NewChainH<TModosc_Gain>();
  auto normalize = NewChainH<TModosc_Gain>();
  {
    std::lock_guard<std::mutex> g(d.ChainLock);
    d.LevelGain = level;
    d.NormalizeGain = normalize;
  }
  d.SetParam(u"NormalizeLevel_New", 0.5f, false);
  const struct {
    Single Db;
    double Gain;
  } cases[] = {{0, 1.0}, {20, 10.0}, {-6, 0.501187}, {-20, 0.1}, {6.5f, 2.113489}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Db);
    d.SetGainDB(c.Db);
    EXPECT_FLOAT_EQ(d.GetGainDB(), c.Db);
    EXPECT_NEAR(level->gain.load(), c.Gain, 1e-5);
    EXPECT_FLOAT_EQ(normalize->gain.load(), 0.5f);
    EXPECT_NEAR(d.TotalGainCompensation(), 0.5 * c.Gain, 1e-5);
  }
}

// ---- loaded decks ----

void Ffmpeg(const std::vector<std::string>& args) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner", u"-loglevel", u"error", u"-y"};
  for (const std::string& a : args) run.Args.push_back(UTF8ToString(a));
  ASSERT_NO_THROW(RunMediaProgram(run)) << StringToUTF8(run.Output);
}

// A stereo tone at half of full scale (a peak meter reads -6 dB).
std::string HalfScaleTone(int hz, double seconds) {
  const std::string wave = "0.5*sin(2*PI*" + std::to_string(hz) + "*t)";
  return "aevalsrc=" + wave + "|" + wave + ":s=44100:d=" + std::to_string(seconds);
}

LongInt NoPriority(LongWord, LongWord, LongInt& error) {
  error = 0;
  return 0;
}

// The shipped "optimal" profile where the decks look for reference profiles. Copied under a private
// name and renamed, so test programs running side by side never read half a file.
void InstallOptimalProfile() {
  const fs::path dir = StringToUTF8(mastering::RemasterReferenceDir());
  fs::create_directories(dir);
  if (fs::exists(dir / "optimal.mref")) return;
  const fs::path shipped = fs::path(StringToUTF8(DLLPath())) / "remaster/optimal.mref";
  const fs::path part = dir / ("optimal.mref." + std::to_string(getpid()));
  fs::copy_file(shipped, part, fs::copy_options::overwrite_existing);
  fs::rename(part, dir / "optimal.mref");
}

// Stem jobs and measurements decode with ffmpeg: a loaded machine or a sanitizer build needs time.
constexpr Int64 kPatience = 300000;

int CountLines(const test::TLogCapture& log, UnicodeStringView fragment) {
  int n = 0;
  for (const UnicodeString& line : log.Lines())
    if (line.find(fragment) != UnicodeString::npos) ++n;
  return n;
}

struct DeckEffects : ::testing::Test {
  fs::path Media = test::MakeTempDir("fxmedia");
  fs::path Meta = Media / "vmq_metadata";
  fs::path CacheRoot = test::MakeTempDir("fxcloud");
  std::unique_ptr<test::TControllerFixture> F;
  std::atomic<int> ParamsPublished{0};
  // A media folder with "song.mp4" (a half-scale 440 Hz tone) and its converted files, and one stem
  // file (a 220 Hz tone), built once for the suite.
  static inline fs::path Template;

  static void InstallHueBuilder() {
    SetHueTrackBuilder([](const UnicodeString&, const UnicodeString&, const UnicodeString& base) {
      test::WriteFileBytes(StringToUTF8(base + u".hue"), "hue");
    });
  }
  static void SetUpTestSuite() {
    Template = test::MakeTempDir("fxtemplate");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-f", "lavfi", "-i", HalfScaleTone(440, 3),
            "-t", "3", "-pix_fmt", "yuv420p", "-ac", "2", (Template / "song.mp4").string()});
    Ffmpeg({"-f", "lavfi", "-i", HalfScaleTone(220, 3), "-ac", "2", (Template / "stem.mp3").string()});
    fs::create_directories(Template / "vmq_metadata");
    InstallHueBuilder();
    VideoToZADVideo(false, test::PathText(Template / "song.mp4"),
                    test::PathText(Template / "vmq_metadata/song.mp4"));
    SetHueTrackBuilder(nullptr);
  }
  void SetUp() override {
    fs::copy(Template, Media, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    InstallOptimalProfile();
    InstallHueBuilder();
    APPut(u"RemasterReference", u"optimal");
    // A separation the test does not expect fails at once.
    APPut(u"stem_backend", u"custom");
    APPut(u"stem_server_url", u" ");
    F = std::make_unique<test::TControllerFixture>(test::PathText(Media));
    TDeckHooks hooks;
    hooks.CloudCacheRoot = [this] { return test::PathText(CacheRoot); };
    hooks.PublishTrackParams = [this](const UnicodeString&, bool) { ++ParamsPublished; };
    SetDeckHooks(hooks);
  }
  void TearDown() override {
    F.reset();
    SetDeckHooks({});
    SetHueTrackBuilder(nullptr);
  }
  TPlaybackTrack& Deck(int i) { return *F->Ctl->Tracks[static_cast<size_t>(i)]; }
  void Load(TPlaybackTrack& d, const UnicodeString& name = u"song.mp4.params") {
    d.BeginLoad(name, false);
    d.LoadFromFile(name);
    ASSERT_FALSE(d.LoadFailed.load()) << StringToUTF8(d.LoadErrorText.Get());
  }
  void WaitForMeasurement(TPlaybackTrack& d) {
    // The target is ready a moment before the measurement applies it and sets the status line.
    ASSERT_TRUE(test::PollFor(
        [&] {
          const UnicodeString status = d.RemasterStatusText();
          return (d.RemasterTargetReady() && status != u"analysing") || status == u"failed";
        },
        kPatience))
        << StringToUTF8(d.RemasterStatusText());
  }
  // The stem cache of the deck's audio holds all four stems.
  void FillStemCache(TPlaybackTrack& d) {
    const fs::path dir = CacheRoot / "stems" / StringToUTF8(MD5File(d.FullMp3FileName()));
    fs::create_directories(dir);
    for (auto name : STEM_NAMES)
      fs::copy_file(Template / "stem.mp3", dir / (StringToUTF8(UnicodeString(name)) + ".mp3"),
                    fs::copy_options::overwrite_existing);
  }
  Tmodosc_StemMix* Mix(TPlaybackTrack& d) {
    std::lock_guard<std::mutex> g(d.ChainLock);
    return dynamic_cast<Tmodosc_StemMix*>(d.StemMix.get());
  }
  // Renders the device's output (the deck must be started); returns the loudest sample.
  Single Pump(int buffers) {
    std::vector<float> out;
    Single peak = 0;
    for (int i = 0; i < buffers; ++i) {
      F->Backend.Pump(2048, out);
      for (const float v : out) peak = std::max(peak, std::fabs(v));
    }
    return peak;
  }
  void StartAudio() {
    SetAudioRenderPriorityHooks(&NoPriority, nullptr);
    F->Ctl->StartAudio();
    ASSERT_TRUE(test::PollFor([&] { return F->Ctl->Device->StreamOpen.load(); }, kPatience));
  }
  void StopAudio() {
    F->Ctl->StopAudio();
    SetAudioRenderPriorityHooks(nullptr, nullptr);
  }
};

TEST_F(DeckEffects, RemasterStatusFollowsThePreferenceTheDefaultAndThePitch) {
  test::WriteFileBytes(Meta / "song.mp4.params", "remaster=off\n");
  TPlaybackTrack& d = Deck(0);
  Load(d);
  WaitForMeasurement(d);
  EXPECT_EQ(d.EffectiveRemaster(), u"");
  EXPECT_EQ(d.RemasterStatusText(), u"off (track)");
  EXPECT_EQ(d.RemasterAppliedKey(), u"");
  EXPECT_FALSE(d.Remaster->Enabled.load());

  // The status line adds the peaks since the previous call: a half-scale tone reads -6 dB, and nothing
  // played since reads "-inf".
  StartAudio();
  d.GetOsc()->Start();
  Pump(10);
  EXPECT_EQ(d.RemasterStatus(), u"off (track) (in -6 / out -6 dB, 0 restarts)");
  EXPECT_EQ(d.RemasterStatus(), u"off (track) (in -inf / out -inf dB, 0 restarts)");
  StopAudio();

  const struct {
    const char16_t* Preference;
    const char16_t* Effective;
    const char16_t* Status;
    const char16_t* Key;
  } preferences[] = {{u"dubstep", u"optimal", u"optimal (track)", u"optimal@0.00"},
                     {u"", u"optimal", u"optimal (default)", u"optimal@0.00"},
                     {u"NoSuchProfile", u"NoSuchProfile", u"off (track)", u""},
                     {u"OFF", u"", u"off (track)", u""},
                     {u"optimal", u"optimal", u"optimal (track)", u"optimal@0.00"}};
  int published = ParamsPublished.load();
  for (const auto& p : preferences) {
    SCOPED_TRACE(StringToUTF8(p.Preference));
    d.SetRemasterPreference(p.Preference);
    EXPECT_EQ(d.EffectiveRemaster(), p.Effective);
    EXPECT_EQ(d.RemasterStatusText(), p.Status);
    EXPECT_EQ(d.RemasterAppliedKey(), p.Key);
    EXPECT_EQ(d.Remaster->Enabled.load(), !UnicodeString(p.Key).empty());
    EXPECT_EQ(ParamsPublished.load(), ++published);
  }
  EXPECT_NE(test::ReadFileBytes(Meta / "song.mp4.params").find("remaster=optimal"), std::string::npos);

  // The preference it has already: nothing saved, nothing uploaded.
  d.SetParam(u"unsaved", u"1", false);
  d.SetRemasterPreference(u"optimal");
  EXPECT_EQ(ParamsPublished.load(), published);
  EXPECT_EQ(test::ReadFileBytes(Meta / "song.mp4.params").find("unsaved"), std::string::npos);

  // Applying again with nothing changed hands the stage no new profile; forcing does.
  {
    test::TLogCapture log;
    d.ApplyRemaster(false);
    d.ApplyRemaster(false);
    EXPECT_EQ(CountLines(log, u"[REMASTER] track=0 -> "), 0);
    d.ApplyRemaster(true);
    EXPECT_EQ(CountLines(log, u"[REMASTER] track=0 -> optimal@0.00: level "), 1);
  }

  // The pitch enters the key and the status; the default applies again.
  d.SetRemasterPreference(u"");
  auto pitch = NewChainH<Tmodosc_SoundTouch>();
  {
    std::lock_guard<std::mutex> g(d.ChainLock);
    d.Pitch = pitch;
  }
  const struct {
    Single Semitones;
    const char16_t* Key;
    const char16_t* Status;
  } pitches[] = {{-2, u"optimal@-2.00", u"optimal (default) @ -2.0 st"},
                 {0.004f, u"optimal@0.00", u"optimal (default)"},
                 {1.5f, u"optimal@1.50", u"optimal (default) @ 1.5 st"},
                 {-0.004f, u"optimal@0.00", u"optimal (default)"}};
  for (const auto& p : pitches) {
    SCOPED_TRACE(p.Semitones);
    d.SetPitchSemitones(p.Semitones);
    EXPECT_EQ(d.GetPitchSemitones(), p.Semitones);
    EXPECT_EQ(pitch->GetPitch(), p.Semitones);
    EXPECT_EQ(d.GetParam(u"karaoke_pitch", 99.0f), p.Semitones);
    EXPECT_EQ(d.PendingSemitones.load(), static_cast<double>(p.Semitones));
    EXPECT_EQ(d.RemasterAppliedKey(), p.Key);
    EXPECT_EQ(d.RemasterStatusText(), p.Status);
  }
}

TEST_F(DeckEffects, TheBoostIsKeptWithTheTrackForItsNextLoad) {
  TPlaybackTrack& d = Deck(0);
  Load(d);
  // A load that finds no boost of the track's own writes none.
  EXPECT_EQ(test::ReadFileBytes(Meta / "song.mp4.params").find("fader_gain"), std::string::npos);
  EXPECT_EQ(d.BoostGain->gain.load(), 1.0f);
  d.SetBoost(0.5f);
  EXPECT_EQ(d.GetBoost(), 0.5f);
  EXPECT_EQ(d.BoostGain->gain.load(), 0.5f);
  EXPECT_NE(test::ReadFileBytes(Meta / "song.mp4.params").find("fader_gain=0.5"), std::string::npos);
  d.SetBoost(1.0f);
  d.Unload();
  test::WriteFileBytes(Meta / "song.mp4.params", "fader_gain=0.25\n");
  Load(d);
  EXPECT_EQ(d.GetBoost(), 0.25f);
  EXPECT_EQ(d.BoostGain->gain.load(), 0.25f);
}

TEST_F(DeckEffects, AMeasurementThatFailsSaysSoAndAStopClearsTheStatus) {
  TPlaybackTrack& d = Deck(0);
  // Audio too short to measure.
  Ffmpeg({"-f", "lavfi", "-i", HalfScaleTone(440, 0.05), "-ac", "2", (Meta / "song.mp4.mp3").string()});
  const UnicodeString audio = test::PathText(Meta / "song.mp4.mp3");
  test::TLogCapture log;
  Load(d);
  WaitForMeasurement(d);
  EXPECT_EQ(d.RemasterStatusText(), u"failed");
  EXPECT_FALSE(d.RemasterTargetReady());
  EXPECT_TRUE(log.Contains(u"[REMASTER] track=0 " + audio + u": too short: " + audio));
  d.StopRemaster();
  EXPECT_EQ(d.RemasterStatusText(), u"");
  EXPECT_EQ(d.RemasterStatus(), u"");
}

TEST_F(DeckEffects, ReadyStemsAreInstalledByTheGuiStepAndSwitchedWithoutANewJob) {
  TPlaybackTrack& d = Deck(0);
  {
    // Without stems wanted the job does not start.
    test::WriteFileBytes(Meta / "song.mp4.params", "stems_on=0\n");
    Load(d);
    EXPECT_EQ(d.StemState(), stmNone);
    EXPECT_EQ(d.StemStatus(), u"");
    EXPECT_EQ(d.StemProgress(), -1.0f);
    d.Unload();
  }
  test::WriteFileBytes(Meta / "song.mp4.params",
                       "stems_on=-1\nstem_vocals_eq_band2=0.5\nstem_drums_gain=0.25\nstem_bass_mute=-1\n");
  FillStemCache(d);
  Load(d);
  ASSERT_TRUE(
      test::PollFor([&] { return d.StemState() == stmReady || d.StemState() == stmFailed; }, kPatience));
  ASSERT_EQ(d.StemState(), stmReady) << StringToUTF8(d.StemStatus());
  Tmodosc_StemMix* mix = Mix(d);
  ASSERT_NE(mix, nullptr);
  EXPECT_TRUE(mix->GetChannels().empty()) << "installed only by the GUI step";

  // Switched off before the GUI step: the channels go into the mix, which stays disengaged.
  d.ToggleStems();
  EXPECT_FALSE(d.StemsWanted());
  {
    test::TLogCapture log;
    d.SyncStems();
    EXPECT_TRUE(log.Contains(u"[STEMS] track=0 stems in the mix (song.mp4.mp3)"));
  }
  ASSERT_EQ(mix->GetChannels().size(), 4u);
  EXPECT_FALSE(mix->Engaged.load());
  EXPECT_FALSE(d.StemsEngaged());
  // On again: engaged at once, with the same job and channels.
  d.ToggleStems();
  EXPECT_TRUE(d.StemsEngaged());
  EXPECT_TRUE(mix->Engaged.load());
  EXPECT_EQ(d.StemState(), stmReady);
  d.SyncStems();
  EXPECT_EQ(mix->GetChannels().size(), 4u);

  // Levels and equalisers from the params.
  auto level = [&](size_t s) { return mix->GetChannels()[s]->Level.load(); };
  EXPECT_EQ(level(0), 1.0f);
  EXPECT_EQ(level(1), 0.25f);
  EXPECT_EQ(level(2), 0.0f);
  EXPECT_EQ(level(3), 1.0f);
  ASSERT_TRUE(d.StemEQ(0));
  EXPECT_EQ(d.StemEQ(0)->GetHolding()->GetBands(2), 0.5f);
  EXPECT_EQ(d.StemEQ(0)->GetHolding()->GetBands(1), 1.0f);
  EXPECT_FALSE(d.StemEQ(4));
  EXPECT_FALSE(d.StemEQ(-1));
  EXPECT_GT(d.StemPeakBetween(1, 0.5, 1.0), 0.0f);
  EXPECT_EQ(d.StemPeakBetween(4, 0.5, 1.0), 0.0f);

  // Gains and mutes are heard at once; stems outside 0 to 3 are ignored.
  const struct {
    std::function<void()> Change;
    std::array<Single, 4> Levels;
  } changes[] = {
      {[&] { d.SetStemMute(0, true); }, {0, 0.25f, 0, 1}},
      {[&] { d.SetStemGain(0, 0.5f); }, {0, 0.25f, 0, 1}},
      {[&] { d.SetStemMute(0, false); }, {0.5f, 0.25f, 0, 1}},
      {[&] { d.SetStemMute(2, false); }, {0.5f, 0.25f, 1, 1}},
      {[&] { d.SetStemGain(4, 0.5f); }, {0.5f, 0.25f, 1, 1}},
      {[&] { d.SetStemMute(-1, true); }, {0.5f, 0.25f, 1, 1}},
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    changes[i].Change();
    for (size_t s = 0; s < 4; ++s) EXPECT_EQ(level(s), changes[i].Levels[s]) << s;
  }
  EXPECT_EQ(d.GetStemGain(7), 1.0f);
  EXPECT_FALSE(d.GetStemMute(7));
  EXPECT_EQ(d.GetParamStr(u"stem_vocals_gain", u""), u"0.5");
  EXPECT_EQ(d.GetParamStr(u"stem_bass_mute", u""), u"0");

  // Switching saved the settings in the background and queued them for upload.
  ASSERT_TRUE(test::PollFor([&] { return ParamsPublished.load() >= 2; }, kPatience));
  EXPECT_NE(test::ReadFileBytes(Meta / "song.mp4.params").find("stems_on=-1"), std::string::npos);

  // The next load takes the stems out of the old mix and the deck's hands.
  Load(d);
  EXPECT_TRUE(mix != Mix(d));
  EXPECT_EQ(d.StemEQ(0), nullptr);
  EXPECT_FALSE(d.StemsEngaged());
}

TEST_F(DeckEffects, SwitchingStemsOnAgainRetriesAFailedSeparation) {
  test::WriteFileBytes(Meta / "song.mp4.params", "stems_on=-1\n");
  TPlaybackTrack& d = Deck(1);
  Load(d);
  ASSERT_TRUE(test::PollFor([&] { return d.StemState() == stmFailed; }, kPatience))
      << StringToUTF8(d.StemStatus());
  EXPECT_EQ(d.StemStatus(), u"Stems failed: no Demucs server set (Settings > Stems)");
  d.SyncStems();
  EXPECT_FALSE(d.StemsEngaged());

  FillStemCache(d);
  d.ToggleStems();  // off: nothing is requested
  EXPECT_EQ(d.StemState(), stmFailed);
  d.ToggleStems();  // on: the failed job runs again and finds the cache
  ASSERT_TRUE(test::PollFor([&] { return d.StemState() == stmReady; }, kPatience))
      << StringToUTF8(d.StemStatus());
  d.SyncStems();
  EXPECT_TRUE(d.StemsEngaged());
  EXPECT_TRUE(Mix(d)->Engaged.load());
}

// A pitch stage whose input ring can be watched.
class TWatchedPitch : public Tmodosc_SoundTouch {
  ZP_CLASS(TWatchedPitch, Tmodosc_SoundTouch)
 public:
  bool InputDrained() const { return InputRead.load() == InputWrite.load(); }
};

TEST(DeckPitchLatency, ReportedPositionsTrailThePitchStageOnlyWhileItShifts) {
  ASSERT_TRUE(LoadSoundTouch()) << "Debian's libsoundtouch1 is needed";
  TPlaybackTrack d(2);
  test::GiveChain(d, test::MakeTone(4.0));
  const auto osc = d.GetOsc();
  auto pitch = NewChainH<TWatchedPitch>();
  osc->AddModifier(pitch.get(), false);
  {
    std::lock_guard<std::mutex> g(d.ChainLock);
    d.Pitch = pitch;
  }
  d.SetPitchSemitones(2);
  osc->Start();
  // Render in small windows, each handed to the worker before the next, until shifted audio plays.
  Int64 t = 0;
  auto render = [&](Int64 frames) {
    for (Int64 end = t + frames; t < end; t += 256) {
      test::RenderWindow(osc.get(), t, 256);
      ASSERT_TRUE(test::PollFor([&] { return pitch->InputDrained(); }, kPatience));
    }
  };
  // A second of audio, then on to the end of a window whose last sample was a shifted one (the stage
  // reports no delay for a sample it had to pass through unshifted).
  render(44100);
  while (pitch->GetLatency() == 0 && t < 3 * 44100) render(256);
  const LongInt latency = pitch->GetLatency();
  EXPECT_GE(latency, 4000);
  EXPECT_LE(latency, Tmodosc_SoundTouch::RING_SIZE);
  const double rendered = osc->GetPositionInSeconds();
  const double heard = rendered - latency / 44100.0;
  EXPECT_NEAR(d.PitchLatencySeconds(), latency / 44100.0, 1e-9);
  EXPECT_NEAR(d.GetPositionInSeconds(), heard, 1e-5);
  EXPECT_NEAR(d.PlayState().Position, heard, 1e-9);
  EXPECT_EQ(d.GetPlaybackTimeInMs(), static_cast<Int64>(std::round(heard * 1000)));
  EXPECT_NEAR(d.CurrentTime(), heard, 1e-5);

  // Paused: the deck resumes where it was rendered, and reports that.
  osc->Pause();
  EXPECT_EQ(d.PitchLatencySeconds(), 0.0);
  EXPECT_NEAR(d.GetPositionInSeconds(), osc->GetPositionInSeconds(), 1e-6);
  // Playing at pitch 0: the stage passes audio through without delay.
  osc->Start();
  d.SetPitchSemitones(0);
  EXPECT_EQ(d.PitchLatencySeconds(), 0.0);
  EXPECT_NEAR(d.GetPositionInSeconds(), osc->GetPositionInSeconds(), 1e-6);
  osc->Pause();
}

TEST_F(DeckEffects, AFileBackedDeckStreamIsReadAheadAndDecodedAudioIsNot) {
  const fs::path cache = test::MakeTempDir("fxwav");
  Ffmpeg({"-f", "lavfi", "-i", HalfScaleTone(440, 2), "-ac", "2", "-c:a", "pcm_s16le",
          (cache / "a.wav").string()});
  test::WriteFileBytes(Meta / "w.mp4.params", "CloudFileID=9\nCloudAudioFile=" + (cache / "a.wav").string() +
                                                  "\nCloudVideoFile=" + (cache / "v.mp4").string() + "\n");
  TPlaybackTrack& wav = Deck(0);
  TPlaybackTrack& mp3 = Deck(1);
  Load(wav, u"w.mp4.params");
  Load(mp3);
  ASSERT_NE(wav.Stream, nullptr);
  ASSERT_NE(mp3.Stream, nullptr);
  EXPECT_EQ(mp3.Stream->ReadAhead(), nullptr);
  TSoundReadAhead* ahead = wav.Stream->ReadAhead();
  ASSERT_NE(ahead, nullptr);

  // The deck sounds from the blocks read ahead.
  StartAudio();
  ASSERT_TRUE(ahead->WaitReady(0, static_cast<int>(kPatience)));
  wav.GetFade()->SetLevel(1);
  wav.GetOsc()->Start();
  EXPECT_GT(Pump(20), 0.3f);
  StopAudio();
  EXPECT_GT(ahead->BlocksRead(), 0);
}

TEST_F(DeckEffects, LoadsWithStemsAndRemasterOnNeitherDeadlockNorHoldTheSamplingLock) {
  test::WriteFileBytes(Meta / "song.mp4.params", "stems_on=-1\n");
  TPlaybackTrack& d = Deck(0);
  d.ParamsFileName = u"song.mp4.params";
  FillStemCache(d);
  StartAudio();
  std::atomic<bool> loading{true};
  std::atomic<int> buffers{0}, steps{0};
  // The render side pumps the device; the GUI side steps the stem and remaster controls meanwhile.
  std::thread render([&] {
    std::vector<float> out;
    while (loading) {
      F->Backend.Pump(2048, out);
      ++buffers;
      zp::Sleep(2);
    }
  });
  std::thread gui([&] {
    while (loading) {
      d.SyncStems();
      (void)d.RemasterStatus();
      (void)d.StemsEngaged();
      ++steps;
      zp::Sleep(1);
    }
  });
  // Each load ends the measurement and the stem job of the one before, which are still running or
  // just finished; every other load measures afresh.
  auto loads = std::async(std::launch::async, [&] {
    for (int i = 0; i < 8; ++i) {
      if (i % 2 == 0) fs::remove(Meta / "song.mp4.mtgt");
      d.BeginLoad(u"song.mp4.params", false);
      d.LoadFromFile(u"song.mp4.params");
      if (d.LoadFailed.load()) return false;
      d.GetFade()->SetLevel(1);
      d.GetOsc()->Start();
      if (i == 3) zp::Sleep(300);
    }
    return true;
  });
  const bool finished = loads.wait_for(std::chrono::minutes(15)) == std::future_status::ready;
  if (!finished) {
    ADD_FAILURE() << "the loads did not end: deadlock";
    std::_Exit(1);
  }
  EXPECT_TRUE(loads.get()) << StringToUTF8(d.LoadErrorText.Get());
  // The last load's stems reach the mix through the GUI step, and its measurement applies.
  EXPECT_TRUE(test::PollFor([&] { return d.StemsEngaged(); }, kPatience)) << StringToUTF8(d.StemStatus());
  EXPECT_TRUE(test::PollFor([&] { return d.RemasterStatusText() == u"optimal (default)"; }, kPatience))
      << StringToUTF8(d.RemasterStatusText());
  loading = false;
  render.join();
  gui.join();
  StopAudio();
  EXPECT_GT(buffers.load(), 5);
  EXPECT_GT(steps.load(), 5);
  // Nothing that waits on the disk happens under the locks the audio thread takes; how long the holds
  // last is measured by bench/deck_load_bench (a bound in time here would fail on a busy machine).
  EXPECT_EQ(d.FileOpensUnderSamplingLock.load(), 0);
  EXPECT_EQ(F->Ctl->Device->FileOpensUnderLock.load(), 0);
}

}  // namespace
}  // namespace zp
