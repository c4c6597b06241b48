// The fader bank over real decks on a stand-in output (pumped by the test as the sound card would):
// the gain curves and meter ballistics, user drags against programmatic moves, the envelope meters,
// the gain knobs' deferred save, the EQ target badge and frame, and the stem strips' folds.
#include "player/ui/deck_faders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/analysis/turbulence.h"
#include "audio/decks/deck_test_util.h"
#include "audio/effects/equalisers.h"
#include "audio/io/audio_backend.h"
#include "audio/io/sound_device_portaudio.h"
#include "audio/media/track_package.h"
#include "audio/stems/stem_mix.h"
#include "audio/stems/track_stems.h"
#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/strings/validation.h"
#include "gui/controls/surface.h"
#include "support/gui_test_surface.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

TEST(FaderCurves, TheTaperAndItsInverse) {
  struct TCase {
    Single Pos, Gain;
  };
  for (const TCase& c : {TCase{0, 0}, TCase{0.75f, 1}, TCase{1, 3.16228f}, TCase{0.5f, 0.316228f},
                         TCase{0.025f, DbToGain(-60) / 2}, TCase{1.5f, 3.16228f}, TCase{-1, 0}})
    EXPECT_NEAR(ZDFaderToGain(c.Pos), c.Gain, 1e-4 * std::max(1.0f, c.Gain)) << c.Pos;
  EXPECT_FLOAT_EQ(ZDGainToFader(1), 0.75f);
  EXPECT_EQ(ZDGainToFader(10), 1);
  EXPECT_EQ(ZDGainToFader(0), 0);
  for (int i = 0; i <= 100; ++i) {
    const Single x = Single(i) / 100;
    EXPECT_NEAR(ZDGainToFader(ZDFaderToGain(x)), x, 1e-4) << x;
  }
  EXPECT_NEAR(MeterFromPeak(0.5f), 0.666f, 0.001);
  EXPECT_EQ(MeterFromPeak(0.001f), 0);
  EXPECT_EQ(MeterFromPeak(2), 1);
}

TEST(FaderCurves, MeterReadsStartWhereTheLastEnded) {
  // Stem meters: seconds; a pause or a jump of 0.5 s or more reads only the new position.
  for (auto [last, pos, want] : {std::tuple{10.0, 10.3, 10.0},
                                 {10.0, 10.5, 10.5},
                                 {10.0, 9.0, 9.0},
                                 {-1.0, 3.0, 3.0},
                                 {2.0, -1.0, -1.0}})
    EXPECT_EQ(StemReadFrom(last, pos), want) << last << " " << pos;
  // Deck meters: records; more than 64 between reads only the new one.
  for (auto [cursor, k, want] :
       {std::tuple{10, 20, 11}, {10, 74, 11}, {10, 75, 75}, {-1, 5, 5}, {7, 7, 7}, {9, 3, 3}})
    EXPECT_EQ(EnvelopeReadFrom(cursor, k), want) << cursor << " " << k;
}

void Ffmpeg(const std::vector<std::string>& args) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner", u"-loglevel", u"error", u"-y"};
  for (const std::string& a : args) run.Args.push_back(UTF8ToString(a));
  ASSERT_NO_THROW(RunMediaProgram(run)) << StringToUTF8(run.Output);
}

LongInt NoPriority(LongWord, LongWord, LongInt& error) {
  error = 0;
  return 0;
}

constexpr Int64 kPatience = 300000;

// A half-scale 440 Hz tone as a music video with its converted files, one stem file, and the decks on
// the stand-in output; the bank's controls on a software-rendered surface.
class DeckFadersTest : public ::testing::Test {
 protected:
  static inline fs::path Template;
  static void HueStub() {
    SetHueTrackBuilder([](const UnicodeString&, const UnicodeString&, const UnicodeString& base) {
      WriteFileBytes(StringToUTF8(base + u".hue"), "hue");
    });
  }
  static void SetUpTestSuite() {
    Template = MakeTempDir("fadertemplate");
    const std::string tone = "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100:d=6";
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-f", "lavfi", "-i", tone, "-t", "6",
            "-pix_fmt", "yuv420p", "-ac", "2", (Template / "song.mp4").string()});
    Ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.4*sin(2*PI*220*t):s=44100:d=6", "-ac", "2",
            (Template / "stem.mp3").string()});
    fs::create_directories(Template / "vmq_metadata");
    HueStub();
    VideoToZADVideo(false, PathText(Template / "song.mp4"), PathText(Template / "vmq_metadata/song.mp4"));
    SetHueTrackBuilder(nullptr);
  }
  void SetUp() override {
    fs::copy(Template, Media, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    HueStub();
    APPut(u"RemasterReference", u"");
    APPut(u"stem_backend", u"custom");
    APPut(u"stem_server_url", u" ");
    F = std::make_unique<TControllerFixture>(PathText(Media));
    TDeckHooks hooks;
    hooks.CloudCacheRoot = [this] { return PathText(CacheRoot); };
    SetDeckHooks(hooks);
    // The advanced panel (equaliser, knobs, stems toggle) and the bank of five faders.
    auto* advanced = NewControl<TZDPanel>(S.Root());
    advanced->SetBounds(0, 0, 420, 220);
    Eq = NewControl<TZDCrossoverEQ>(advanced);
    Eq->SetAlign(zalTop);
    Eq->SetHeight(104);
    Eq->SetBandCount(4);
    auto* knobs = NewControl<TZDPanel>(advanced);
    knobs->SetAlign(zalTop);
    knobs->SetHeight(60);
    for (LongInt d = 0; d < 4; ++d) {
      auto* k = NewControl<TZDKnob>(knobs);
      k->SetName(u"knbGain" + IntToStr(d));
      k->SetAlign(zalLeft);
      k->SetWidth(64);
      k->Min = -12;
      k->Max = 26;
      k->Default = 0;
      k->SetValue(0);
    }
    auto* stems = NewControl<TZDPanel>(advanced);
    stems->SetAlign(zalTop);
    stems->SetHeight(28);
    auto* button = NewControl<TZDButton>(stems);
    button->SetName(u"btnStems");
    button->SetAlign(zalLeft);
    button->Toggle = true;
    auto* label = NewControl<TZDLabel>(stems);
    label->SetName(u"lblStems");
    label->SetAlign(zalClient);
    auto* bank = NewControl<TZDPanel>(S.Root());
    bank->SetBounds(0, 230, 1400, 360);
    bank->SetPadding({0, 0, 0, 0});
    std::array<TZDFader*, 5> faders{};
    const char16_t* captions[] = {u"Music A", u"Music B", u"Karaoke", u"Tech", u"Master"};
    for (size_t i = 0; i < 5; ++i) {
      faders[i] = NewControl<TZDFader>(bank);
      faders[i]->SetAlign(zalLeft);
      faders[i]->SetWidth(64);
      faders[i]->SetCaption(captions[i]);
    }
    Bank = New<TZDDeckFaders>();
    Bank->Setup(Eq, faders);
    Bank->Tracks.assign(4, {});
    for (size_t i = 0; i < 4; ++i) Bank->Tracks[i].SetPT(F->Ctl->Tracks[i].get());
    S.Tick(16);
  }
  void TearDown() override {
    if (AudioStarted) {
      F->Ctl->StopAudio();
      SetAudioRenderPriorityHooks(nullptr, nullptr);
    }
    Bank->Free();
    F.reset();
    SetDeckHooks({});
    SetHueTrackBuilder(nullptr);
  }
  TPlaybackTrack& Deck(int i) { return *F->Ctl->Tracks[static_cast<size_t>(i)]; }
  void Load(int i, const std::string& params = "") {
    if (!params.empty()) WriteFileBytes(Media / "vmq_metadata" / "song.mp4.params", params);
    TPlaybackTrack& d = Deck(i);
    d.BeginLoad(u"song.mp4.params", false);
    d.LoadFromFile(u"song.mp4.params");
    ASSERT_FALSE(d.LoadFailed.load()) << StringToUTF8(d.LoadErrorText.Get());
  }
  void StartAudio() {
    SetAudioRenderPriorityHooks(&NoPriority, nullptr);
    F->Ctl->StartAudio();
    AudioStarted = true;
    ASSERT_TRUE(PollFor([&] { return F->Ctl->Device->StreamOpen.load(); }, kPatience));
  }
  void Play(int i) {
    Deck(i).GetFade()->SetLevel(1);
    Deck(i).GetOsc()->Start();
  }
  void Pump(int buffers) {
    std::vector<float> out;
    for (int b = 0; b < buffers; ++b) F->Backend.Pump(2048, out);
  }
  // The four stems of the deck's audio in the stem cache, so that its stem job loads them.
  void FillStemCache(TPlaybackTrack& d) {
    const fs::path dir = CacheRoot / "stems" / StringToUTF8(MD5File(d.FullMp3FileName()));
    fs::create_directories(dir);
    for (auto name : STEM_NAMES)
      fs::copy_file(Template / "stem.mp3", dir / (StringToUTF8(UnicodeString(name)) + ".mp3"),
                    fs::copy_options::overwrite_existing);
  }
  // Loads the deck with its stems on and steps the GUI side until they play in the mix.
  void LoadWithStems(int i) {
    Deck(i).ParamsFileName = u"song.mp4.params";
    FillStemCache(Deck(i));
    Load(i, "stems_on=-1\n");
    ASSERT_TRUE(PollFor(
        [&] {
          Deck(i).SyncStems();
          return Deck(i).StemsEngaged() || Deck(i).StemState() == stmFailed;
        },
        kPatience));
    ASSERT_TRUE(Deck(i).StemsEngaged()) << StringToUTF8(Deck(i).StemStatus());
  }
  void Drag(TZDControl* c, Single fromY, Single dy) {
    const TZDPoint p = c->LocalToAbsolute(c->Width / 2, fromY);
    TZDShiftState left;
    left.Include(zssLeft);
    S.Surface->MouseDown(zmbLeft, p.X, p.Y, left);
    for (int i = 1; i <= 4; ++i) S.Surface->MouseMove(p.X, p.Y + dy * Single(i) / 4, left);
    S.Surface->MouseUp(zmbLeft, p.X, p.Y + dy, {});
    S.Surface->SetFocused(nullptr);
  }
  // Runs the bank's heartbeat and the host's frames for ms of motion.
  template <class TClock>
  void Run(TClock& ticker, Int64 ms, Int64 step = 64) {
    for (Int64 t = 0; t < ms; t += step) {
      ticker.Advance(step);
      Bank->UpdatePhysics(0);
      S.Tick(Double(step));
    }
  }

  fs::path Media = MakeTempDir("fadermedia");
  fs::path CacheRoot = MakeTempDir("fadercloud");
  std::unique_ptr<TControllerFixture> F;
  TGuiSurfaceFixture S{1400, 600};
  TZDCrossoverEQ* Eq = nullptr;
  TZDDeckFaders* Bank = nullptr;
  bool AudioStarted = false;
};

TEST_F(DeckFadersTest, MetersRiseAtOnceAndFallWithAHalfLifeOf180ms) {
  TVirtualClock ticker;
  Bank->Meter[3] = 1;  // no track on deck 3: its target is 0
  Bank->UpdatePhysics(0);
  EXPECT_EQ(Bank->Meter[3], 1);  // the first heartbeat has no step
  for (Single want : {0.5f, 0.25f}) {
    ticker.Advance(180);
    Bank->UpdatePhysics(0);
    EXPECT_NEAR(Bank->Meter[3], want, 1e-5);
  }
  ticker.Advance(2000);  // a long gap counts as 250 ms
  Bank->UpdatePhysics(0);
  EXPECT_NEAR(Bank->Meter[3], 0.25 * std::pow(0.5, 250.0 / 180), 1e-5);
  EXPECT_EQ(Bank->Faders[3]->GetLevel(), Bank->Meter[3]);
  // It settles on the target exactly, so an idle bank stops changing its faders.
  for (int i = 0; i < 20; ++i) {
    ticker.Advance(64);
    Bank->UpdatePhysics(0);
  }
  EXPECT_EQ(Bank->Meter[3], 0);
  S.Tick(20000);  // the fader's held peak has decayed
  const LongInt frames = S.Renderer()->Frames;
  ticker.Advance(64);
  Bank->UpdatePhysics(0);
  S.Tick(64);
  EXPECT_EQ(S.Renderer()->Frames, frames) << "an idle bank draws nothing";
}

TEST_F(DeckFadersTest, ADragSetsTheDecksBoostAndProgrammaticMovesNeverWriteBack) {
  Load(0);
  TZDFader* f = Bank->Faders[0];
  Bank->UpdatePhysics(0);
  EXPECT_FLOAT_EQ(f->GetValue(), 0.75f);
  const TZDRect cap = f->CapRect();
  Drag(f, (cap.Top + cap.Bottom) / 2, -40);
  ASSERT_GT(f->GetValue(), 0.75f);
  EXPECT_FLOAT_EQ(Deck(0).GetBoost(), ZDFaderToGain(f->GetValue()));
  // The deck's boost set elsewhere moves the fader; the fader's clamp never reaches the deck.
  Deck(0).SetBoost(10);
  Bank->UpdatePhysics(0);
  EXPECT_EQ(f->GetValue(), 1);
  EXPECT_EQ(Deck(0).GetBoost(), 10);
  // The master fader is the output's level.
  Drag(Bank->Faders[4], (Bank->Faders[4]->CapRect().Top + Bank->Faders[4]->CapRect().Bottom) / 2, 60);
  EXPECT_LT(F->Ctl->Device->Volume.load(), 1);
  EXPECT_FLOAT_EQ(F->Ctl->Device->Volume.load(), ZDFaderToGain(Bank->Faders[4]->GetValue()));
  F->Ctl->Device->Volume = 1;
}

TEST_F(DeckFadersTest, APlayingDeckMetersItsAnalysisAndTheMasterFollowsTheFader) {
  Load(0);
  StartAudio();
  Play(0);
  THandTicker ticker;
  Pump(20);
  Bank->UpdatePhysics(0);
  // A half-scale tone: about 0.5 in its loudest band (times the deck's level compensation).
  EXPECT_NEAR(Bank->Peak[0], 0.5 * Deck(0).TotalGainCompensation(), 0.1);
  EXPECT_EQ(Bank->Meter[0], Bank->Peak[0]);
  EXPECT_EQ(Bank->Faders[0]->GetLevel(), Bank->Meter[0]);
  EXPECT_GT(Bank->MasterVU(), 0);
  EXPECT_EQ(Bank->Peak[1], 0);  // no track
  // The meter's envelope, made from the levels the analysis keeps beside its records, is the
  // loudest band of each record times the gain, capped at 1, value for value.
  {
    const TTurbHolder turb = Deck(0).TurbH();
    ASSERT_TRUE(turb && turb->GetHolding() && !turb->GetHolding()->Levels().empty());
    const TDynTurbulenceArray records = turb->GetHolding()->ExportRecords();
    const Double gain = Deck(0).TotalGainCompensation();
    std::vector<Single> want;
    for (const TTurbulenceRecord& r : records) {
      Single amp = 0;
      for (const TTurbulenceCollection& c : r.Collections) amp = std::max(amp, c.Summaries[0].Level);
      want.push_back(std::min(1.0f, Single(gain * amp)));
    }
    EXPECT_EQ(Bank->Envelope[0], want);
  }
  // The equaliser shows the deck's live spectrum as its stage publishes it.
  EXPECT_TRUE(PollFor([&] {
    Pump(1);
    Bank->UpdatePhysics(0);
    return Bank->SpectrumStamp != 0 && !Eq->TargetLevels().empty();
  }));
  F->Ctl->ActiveIndex = 3;
  EXPECT_TRUE(ZDDeckInUse(0));  // playing, though not on air
  Deck(0).Pause();
  EXPECT_FALSE(ZDDeckInUse(0));
  ticker.Advance(64);
  Bank->UpdatePhysics(0);
  EXPECT_EQ(Bank->Peak[0], 0);
  EXPECT_LT(Bank->Meter[0], Bank->Peak[0] + 0.5f);
}

TEST_F(DeckFadersTest, KnobEditsSaveOnce800msAfterTheUserLetsGoWhileTheDeckHoldsTheTrack) {
  Load(0);
  THandTicker ticker;
  TZDKnob* k = Bank->Knobs[0];
  ASSERT_NE(k, nullptr);
  Bank->UpdatePhysics(0);
  const Single before = Deck(0).GetGainDB();
  k->SetValue(before + 0.0005f);
  EXPECT_EQ(Deck(0).GetGainDB(), before);
  EXPECT_EQ(Bank->GainEdited[0], 0);
  k->SetValue(before + 1);
  EXPECT_FLOAT_EQ(Deck(0).GetGainDB(), before + 1);
  ticker.Advance(799);
  Bank->UpdatePhysics(0);
  EXPECT_EQ(Bank->SavesStarted, 0);
  ticker.Advance(2);
  Bank->UpdatePhysics(0);
  EXPECT_EQ(Bank->SavesStarted, 1);
  for (int i = 0; i < 20; ++i) {
    ticker.Advance(64);
    Bank->UpdatePhysics(0);
  }
  EXPECT_EQ(Bank->SavesStarted, 1);
  const fs::path params = Media / "vmq_metadata" / "song.mp4.params";
  EXPECT_TRUE(PollFor([&] { return ReadFileBytes(params).find("gain_db=") != std::string::npos; }));
  // A deck that unloads before the save is due is not touched.
  k->SetValue(before + 3);
  Deck(0).Unload();
  ticker.Advance(900);
  Bank->UpdatePhysics(0);
  EXPECT_EQ(Bank->SavesStarted, 1);
}

TEST_F(DeckFadersTest, ClickingAStemFaderMovesTheEQBadgeAndFrameToThatStem) {
  LoadWithStems(1);
  Load(0);
  F->Ctl->ActiveIndex = 0;
  F->Ctl->InactiveIndex = 1;
  THandTicker ticker;
  Run(ticker, 400);
  EXPECT_EQ(Bank->BadgeText(), u"EQ: Music A");
  EXPECT_EQ(Bank->Faders[0]->CaptionColor, DECK_COLOR_ACTIVE);
  EXPECT_EQ(Bank->Faders[1]->CaptionColor, DECK_COLOR_NEXT);
  EXPECT_EQ(Bank->Faders[2]->CaptionColor, DECK_COLOR_OTHER);
  TZDFader* vocals = Bank->StemFaders[1][0];
  ASSERT_TRUE(vocals->Visible);
  ASSERT_EQ(vocals->Width, 64);
  EXPECT_EQ(vocals->CaptionColor, DECK_COLOR_NEXT);
  Drag(vocals, 10, 0);
  Run(ticker, 64);
  EXPECT_EQ(Bank->BadgeText(), u"EQ: Vocals (Music B)");
  EXPECT_EQ(Bank->StemLitDeck, 1);
  EXPECT_EQ(Bank->EQDeckLit, -1);
  ASSERT_EQ(Bank->ShownEQ.Get(), Deck(1).StemEQ(0)->GetHolding());
  // The frame in the link colour on the stem fader's edge, and none on the deck fader.
  S.Surface->Render();
  const TZDPoint edge = vocals->LocalToAbsolute(1.5f, vocals->Height / 2);
  EXPECT_EQ(S.PixelAt(LongInt(edge.X), LongInt(edge.Y)) | 0xFF000000u, EqLink() | 0xFF000000u);
  // The badge over the equaliser gets out of the way while the pointer is near it.
  ASSERT_FALSE(Bank->BadgeRect.IsEmpty());
  const TZDPoint badge = Eq->LocalToAbsolute(Bank->BadgeRect.Left - 4, Bank->BadgeRect.Top + 2);
  S.Surface->MouseMove(badge.X, badge.Y, {});
  EXPECT_TRUE(Bank->BadgeHot);
  const TZDPoint away = Eq->LocalToAbsolute(20, Eq->Height - 20);
  S.Surface->MouseMove(away.X, away.Y, {});
  EXPECT_FALSE(Bank->BadgeHot);
  // The user's band edit goes to the stem's EQ and its params key.
  Eq->SetGain(2, 1.5f);
  EXPECT_FLOAT_EQ(Deck(1).StemEQ(0)->GetHolding()->GetBands(2), 1.5f);
  EXPECT_FLOAT_EQ(Deck(1).GetParam(u"stem_vocals_eq_band2", 0.0f), 1.5f);
  // Any deck fader returns the equaliser to the deck on air.
  Drag(Bank->Faders[2], 10, 0);
  Run(ticker, 64);
  EXPECT_EQ(Bank->BadgeText(), u"EQ: Music A");
  EXPECT_EQ(Bank->EQDeckLit, 0);
}

TEST_F(DeckFadersTest, StemStripsOfADeckOutOfUseFoldAndTheStripWidthFalls) {
  LoadWithStems(0);
  LoadWithStems(1);
  F->Ctl->ActiveIndex = 0;
  THandTicker ticker;
  Run(ticker, 400);
  EXPECT_EQ(Bank->StripWidth, 8 * 64);
  Bank->ActiveDeckOnly = true;  // deck 1 is neither on air nor playing
  Run(ticker, 400);
  EXPECT_EQ(Bank->StripWidth, 4 * 64);
  EXPECT_FALSE(Bank->StemStrips[1][0]->Visible);
  EXPECT_FALSE(Bank->Faders[1]->Visible);
  EXPECT_TRUE(Bank->StemStrips[0][3]->Visible);
  Bank->HideStems = true;
  Run(ticker, 400);
  EXPECT_EQ(Bank->StripWidth, 0);
  // Settled: the folds ask for no more frames.
  EXPECT_FALSE(S.Surface->IsAnimating());
}

TEST_F(DeckFadersTest, ALoadingDeckIsOnlyTriedNeverWaitedFor) {
  Load(0);
  F->Ctl->ActiveIndex = 0;
  Bank->UpdatePhysics(0);
  EXPECT_TRUE(Bank->StemsButton->Enabled);
  // A load in progress elsewhere holds the deck's track lock.
  std::atomic<bool> held{false}, release{false};
  TAnonymousFunctionCommand* loader = InlineProc([&] {
    Deck(0).TransitionLock.Lock();
    held = true;
    while (!release) zp::Sleep(1);
    Deck(0).TransitionLock.Unlock();
  });
  ASSERT_TRUE(PollFor([&] { return held.load(); }));
  Deck(0).SetGainDB(2);
  Bank->UpdatePhysics(0);  // returns at once: nothing of the deck is read
  EXPECT_EQ(Bank->Knobs[0]->GetValue(), 0);
  EXPECT_FALSE(Bank->StemsButton->Enabled);
  release = true;
  loader->WaitForThenFree();
  Bank->UpdatePhysics(0);
  EXPECT_EQ(Bank->Knobs[0]->GetValue(), 2);
  EXPECT_TRUE(Bank->StemsButton->Enabled);
}

TEST_F(DeckFadersTest, TheStemsButtonRunsTheShippedBandSplitAndTheStripsUnfold) {
  APPut(u"stem_backend", u"local");
  Load(0);
  F->Ctl->ActiveIndex = 0;
  StartAudio();
  Play(0);
  TVirtualClock ticker;
  Run(ticker, 64);
  EXPECT_EQ(Bank->StemsLabel->GetCaption(), u"");
  S.Click(Bank->StemsButton->LocalToAbsolute(5, 5).X, Bank->StemsButton->LocalToAbsolute(5, 5).Y);
  ASSERT_TRUE(Deck(0).StemsWanted());
  std::vector<UnicodeString> captions;
  ASSERT_TRUE(PollFor(
      [&] {
        Pump(1);
        Deck(0).SyncStems();
        Run(ticker, 64);
        const UnicodeString c = Bank->StemsLabel->GetCaption();
        if (captions.empty() || captions.back() != c) captions.push_back(c);
        return Deck(0).StemsEngaged() || Deck(0).StemState() == stmFailed;
      },
      kPatience));
  ASSERT_TRUE(Deck(0).StemsEngaged()) << StringToUTF8(Deck(0).StemStatus());
  EXPECT_TRUE(Bank->StemsButton->GetDown());
  Run(ticker, 400);
  EXPECT_EQ(Bank->StemsLabel->GetCaption(), UnicodeString(BAND_SPLIT_STATUS));
  EXPECT_EQ(Bank->StripWidth, 4 * 64);
  for (TZDPanel* strip : Bank->StemStrips[0]) EXPECT_TRUE(strip->Visible);
  EXPECT_FALSE(Bank->StemStrips[1][0]->Visible);
  // While the split ran, the caption showed the job's status before the split's own.
  EXPECT_GE(captions.size(), 2u);
  // Off again: the strips fold.
  S.Click(Bank->StemsButton->LocalToAbsolute(5, 5).X, Bank->StemsButton->LocalToAbsolute(5, 5).Y);
  Run(ticker, 400);
  EXPECT_EQ(Bank->StripWidth, 0);
  EXPECT_EQ(Bank->StemsLabel->GetCaption(), u"");
}

// The same bank on the JACK server of the test services (real time), where it runs.
TEST_F(DeckFadersTest, OnTheJackOutputAPlayingDeckMetersAndItsFaderScalesThePostFaderLevel) {
  Bank->Tracks.assign(4, {});
  F.reset();
  SetAudioBackend(nullptr);
  if (!InitPortAudioUnit()) GTEST_SKIP() << "PortAudio did not start";
  struct TFinal {
    ~TFinal() { FinalizePortAudioUnit(); }
  } final;
  APPut(u"remote_audio", u"0");
  APPut(u"local_audio_output", u"-1");
  APPut(u"audio_output_device", u"");
  APPut(u"media_path", PathText(Media));
  TzpDecks* decks = New<TzpDecks>();
  Decks = decks;
  struct TFree {
    TzpDecks* D;
    ~TFree() {
      Decks = nullptr;
      D->Free();
    }
  } freeDecks{decks};
  const auto names = decks->Device->OutputDeviceNames();
  const auto jack = std::find_if(names.begin(), names.end(),
                                 [](const UnicodeString& n) { return n.rfind(u"JACK", 0) == 0; });
  if (jack == names.end()) GTEST_SKIP() << "no JACK server (scripts/test-services.sh)";
  decks->Device->SetOutputDevice(*jack);
  for (size_t i = 0; i < 4; ++i) Bank->Tracks[i].SetPT(decks->Tracks[i].get());
  TPlaybackTrack& d = *decks->Tracks[0];
  d.BeginLoad(u"song.mp4.params", false);
  d.LoadFromFile(u"song.mp4.params");
  ASSERT_FALSE(d.LoadFailed.load()) << StringToUTF8(d.LoadErrorText.Get());
  decks->StartAudio();
  if (!PollFor([&] { return decks->Device->StreamOpen.load(); }, kPatience)) GTEST_SKIP() << "no stream";
  d.GetFade()->SetLevel(1);
  d.StartPlaying();
  ASSERT_TRUE(PollFor([&] {
    Bank->UpdatePhysics(0);
    return Bank->Peak[0] > 0.3f;
  }));
  EXPECT_EQ(Bank->Faders[0]->GetLevel(), Bank->Meter[0]);
  EXPECT_GT(Bank->MasterVU(), 0.3f * 0.9f);
  // The fader at the bottom: the deck still peaks, nothing reaches the mix.
  Bank->SetFaderPos(0, 0);
  EXPECT_EQ(d.GetBoost(), 0);
  ASSERT_TRUE(PollFor([&] {
    Bank->UpdatePhysics(0);
    return Bank->Peak[0] > 0.3f;
  }));
  EXPECT_EQ(Bank->Level[0], 0);
  EXPECT_EQ(Bank->MasterVU(), 0);
  const Int64 callbacks = decks->Device->Callbacks.load();
  ASSERT_TRUE(PollFor([&] { return decks->Device->Callbacks.load() > callbacks + 5; }));
  decks->StopAudio();
}

}  // namespace
}  // namespace zp::test
