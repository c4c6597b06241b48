// The deck panels on real decks: two tracks made by ffmpeg (a 6-minute music track with cues and
// marks in its parameters, and a short video), loaded by the decks' own loader and played into the
// JACK dummy server of the test services, with the window's heartbeat driving everything.
#include <filesystem>
#include <fstream>

#include "audio/decks/hue_render.h"
#include "audio/io/sound_device_portaudio.h"
#include "audio/media/track_package.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "main_window_fixture.h"
#include "player/ui/deck_faders.h"
#include "player/ui/deck_folder.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

void Ffmpeg(const std::vector<UnicodeString>& args) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner", u"-loglevel", u"error", u"-y"};
  run.Args.insert(run.Args.end(), args.begin(), args.end());
  ASSERT_NO_THROW(RunMediaProgram(run)) << StringToUTF8(run.Output);
}

class DeckPanelsLive : public ::testing::Test {
 protected:
  // The media folder, built once: "music.mp4" (6 minutes, a 220 Hz tone whose level swells every
  // 2 s, on a tiny test picture) with cues and marks, and "video.mp4" (20 s), both converted.
  static inline fs::path Template;
  static void SetUpTestSuite() {
    Template = MakeTempDir("lanesmedia");
    Ffmpeg({u"-f", u"lavfi", u"-i", u"testsrc=size=64x48:rate=5", u"-f", u"lavfi", u"-i",
            u"sine=frequency=220:sample_rate=44100", u"-af", u"tremolo=f=0.5:d=0.9", u"-ac", u"2", u"-t",
            u"360", u"-pix_fmt", u"yuv420p", u"-c:a", u"aac", PathText(Template / "music.mp4")});
    MakeClip(Template / "video.mp4", 20);
    fs::create_directories(Template / "vmq_metadata");
    SetHueTrackBuilder(&RenderHueTrack);
    for (const char* f : {"music.mp4", "video.mp4"})
      VideoToZADVideo(false, PathText(Template / f), PathText(Template / "vmq_metadata" / f));
    SetHueTrackBuilder(nullptr);
    std::ofstream params(Template / "vmq_metadata/music.mp4.params", std::ios::app);
    params << "Cue0.In=4\nCue0.Out=330\nCue1.In=8\nCue1.Out=300\nCue2.In=2\nCue2.Out=340\n"
              "Mark0=60\nMark1=90\nMark2=150\n";
  }

  void SetUp() override {
    ZDSetVideoDriver("offscreen");
    if (!ZDVideoStart()) GTEST_SKIP() << "no SDL video driver";
    SetAudioBackend(nullptr);
    if (!InitPortAudioUnit()) GTEST_SKIP() << "PortAudio did not start";
    PortAudio = true;
    Media = MakeTempDir("lanes");
    fs::copy(Template, Media, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The library names each track's media file in its parameters.
    for (const char* f : {"music.mp4", "video.mp4"}) {
      std::ofstream params(Media / "vmq_metadata" / (std::string(f) + ".params"), std::ios::app);
      params << "FileName=" << (Media / f).string() << "\n";
    }
    // The stems are cached under the cloud cache's folder.
    const fs::path cache = MakeTempDir("lanescache");
    TDeckHooks hooks;
    hooks.CloudCacheRoot = [cache] { return PathText(cache); };
    SetDeckHooks(hooks);
    APPut(u"LightShowPort", u"0");
    APPut(u"remote_audio", u"0");
    APPut(u"local_audio_output", u"-1");
    APPut(u"audio_output_device", u"");
    for (const char16_t* key : {u"AudioSync", u"VideoSync", u"ZADSync", u"NetAudioLatencyMs"})
      APPut(key, u"0");
    // The band split of the shipped separation script (laid out beside the test program in tools/; a
    // build machine has no separation model).
    APPut(u"stem_backend", u"local");
    MainWindowHooks() = {};
    Ctl = New<TzpDecks>();
    Decks = Ctl;
    const auto names = Ctl->Device->OutputDeviceNames();
    const auto jack = std::find_if(names.begin(), names.end(),
                                   [](const UnicodeString& n) { return n.rfind(u"JACK", 0) == 0; });
    if (jack == names.end()) GTEST_SKIP() << "no JACK server (scripts/test-services.sh starts the dummy one)";
    Ctl->Device->SetOutputDevice(*jack);
    const UnicodeString mediaPath = PathText(Media) + u"/";
    Ctl->MediaPath = mediaPath;
    for (auto& t : Ctl->Tracks) t->MediaPathBase = mediaPath;
  }
  void TearDown() override {
    if (W) {
      W->Close();
      W->Free();
    }
    lcl::Application().ProcessMessages();
    lcl::test::PumpUntil([] { return BGCmd()->GetCommandCount() == 0; });
    BGCmd()->Clear();
    if (Ctl) {
      Decks = nullptr;
      Ctl->Free();
    }
    lcl::Application().ResetTerminated();
    lcl::Application().SetMainForm(nullptr);
    SetDeckHooks({});
    APPut(u"stem_backend", u"gateway");
    if (PortAudio) FinalizePortAudioUnit();
  }
  void Load(int deck, const UnicodeString& params) {
    TPlaybackTrack& d = *Ctl->Tracks[size_t(deck)];
    d.BeginLoad(params, false);
    d.LoadFromFile(params);
    ASSERT_FALSE(d.LoadFailed.load()) << StringToUTF8(d.LoadErrorText.Get());
  }
  // Runs heartbeats (and the window's messages) until done holds.
  bool Beat(const std::function<bool()>& done, Int64 ms = 60000) {
    return lcl::test::PumpUntil(
        [&] {
          W->tmGUITimer(W);
          return done();
        },
        ms);
  }

  // Two loaded tracks, the window over them and deck 0 playing; both lanes show their waveforms.
  void StartShow() {
    Load(0, u"music.mp4.params");
    Load(1, u"video.mp4.params");
    W = lcl::CreateForm<TfrmZUZIzidaVuvid>();
    W->Show();
    // The setlist is not in the tree: the jukebox's next item is the video deck 1 holds, and the
    // music decks alternate.
    Ctl->getNextItemForJukeBox = [](bool) { return UnicodeString(u"video.mp4.params"); };
    Ctl->Alternate = true;
    Ctl->ActiveIndex = 0;
    Ctl->InactiveIndex = 1;
    Ctl->Tracks[0]->TrackState = tsPaused;
    Ctl->Tracks[1]->TrackState = tsPaused;
    Ctl->Tracks[0]->StartPlaying();
    Ctl->Tracks[0]->TrackState = tsPlaying;
    ASSERT_TRUE(Beat([&] {
      return W->dxScrubber->Lanes[0].Wave->FrameCount() > 0 && W->dxScrubber->Lanes[1].Wave->FrameCount() > 0;
    }));
  }

  fs::path Media;
  TzpDecks* Ctl = nullptr;
  TfrmZUZIzidaVuvid* W = nullptr;
  bool PortAudio = false;
};

TEST_F(DeckPanelsLive, TheLaneFollowsThePlayingDeckAndItsStemsButtonSplitsTheTrack) {
  StartShow();
  TPlaybackTrack& d0 = *Ctl->Tracks[0];
  TZDDeckLane& lane0 = W->dxScrubber->Lanes[0];
  // The waveform of the 6-minute track: 45 records a second.
  EXPECT_NEAR(lane0.Wave->Duration(), 360, 1);
  EXPECT_EQ(lane0.Wave->GetCaption(), u"music.mp4");
  // Lane 0's play-head follows the deck's position plus its lag.
  const double lag = d0.TotalLagCompensation();
  ASSERT_TRUE(Beat([&] { return d0.PlayState().Position > 0.5; }));
  W->tmGUITimer(W);
  const double heard = d0.PlayState().Position + lag;
  EXPECT_TRUE(lane0.Wave->GetPlaying());
  EXPECT_NEAR(lane0.Wave->GetPosition() + lane0.Wave->PendingCorrection(), heard, 0.25);
  // The markers stand at the cues of the parameters file plus the lag.
  TZDWaveMarker* redOut = lane0.Wave->GetMarkers()->Find(wmkOut, 0);
  ASSERT_NE(redOut, nullptr);
  EXPECT_NEAR(redOut->GetTime(), 330 + lag, 1e-3);
  EXPECT_EQ(lane0.Wave->GetMarkers()->Find(wmkMarker, 2)->GetCaption(), u"2ndV");

  // Lane 0's Stems button starts the band split; its caption shows the status.
  lane0.StemsButton->PerformClick();
  EXPECT_TRUE(d0.StemsWanted());
  ASSERT_TRUE(Beat([&] { return lane0.Wave->GetCaption().find(u"     [") != UnicodeString::npos; }));
  EXPECT_TRUE(lane0.StemsButton->GetDown());
  ASSERT_TRUE(Beat(
      [&] {
        const UnicodeString& c = lane0.Wave->GetCaption();
        return c.find(BAND_SPLIT_STATUS) != UnicodeString::npos || c.find(u"failed") != UnicodeString::npos;
      },
      180000));
  EXPECT_NE(lane0.Wave->GetCaption().find(BAND_SPLIT_STATUS), UnicodeString::npos)
      << StringToUTF8(lane0.Wave->GetCaption());
  // The fader bank unfolds deck 0's four stem strips.
  ASSERT_NE(W->dxFaders, nullptr);
  EXPECT_TRUE(Beat([&] { return d0.StemsEngaged() && W->dxFaders->StripWidth >= 4 * 64 - 0.5f; }))
      << W->dxFaders->StripWidth;
}

TEST_F(DeckPanelsLive, CueEditingMovesACueIntoTheParamsFileAndPlayStartsTheOtherDeck) {
  StartShow();
  TPlaybackTrack& d0 = *Ctl->Tracks[0];
  TPlaybackTrack& d1 = *Ctl->Tracks[1];
  TZDDeckScrubber* s = W->dxScrubber;
  TZDDeckLane& lane0 = s->Lanes[0];
  TZDDeckLane& lane1 = s->Lanes[1];
  const double lag = d0.TotalLagCompensation();
  // Lane 0's Edit button leaves only lane 0, filling the panel.
  lane0.EditButton->PerformClick();
  EXPECT_EQ(W->CueEditLane, 0);
  ASSERT_TRUE(Beat([&] { return !s->Folder->Moving() && !s->Pans[1]->Visible && !s->Pans[2]->Visible; }));
  EXPECT_NEAR(s->Pans[0]->Height, W->panDeckLanes->ClientRect().Bottom - W->panDeckLanes->ClientRect().Top,
              1);
  // A dragged Out marker moves deck 0's cue; the parameters file holds it after the save.
  EXPECT_FALSE(lane0.Wave->MarkersLocked);
  TZDWaveMarker* yellowOut = lane0.Wave->GetMarkers()->Find(wmkOut, 1);
  ASSERT_NE(yellowOut, nullptr);
  yellowOut->SetTime(250.0 + lag);
  s->WaveMarkerChanged(lane0.Wave, yellowOut);
  EXPECT_NEAR(d0.Cues.Cues[1].Out, 250.0, 1e-6);
  TNameValuePairList* saved = New<TNameValuePairList>();
  saved->LoadFromFile(PathText(Media / "vmq_metadata/music.mp4.params"));
  EXPECT_NEAR(saved->GetItemEx(u"Cue1.Out", 0.0), 250.0, 1e-3);
  saved->Free();

  // Play in deck 1's cue panel (deck 1 off the air) starts the transition; then lane 1 is green and
  // lane 0 yellow.
  W->dxScrubber->Lanes[1].EditButton->PerformClick();
  EXPECT_EQ(W->CueEditLane, 1);
  EXPECT_FALSE(d0.CueEditing.load());
  ASSERT_TRUE(W->CueEditPlay->Enabled);
  W->CueEditPlay->PerformClick();
  EXPECT_NE(Ctl->Jukebox.FadeState, fsNormal);
  ASSERT_TRUE(Beat([&] { return Ctl->ActiveIndex.load() == 1 && d1.GetIsPlaying(); }));
  W->tmGUITimer(W);
  EXPECT_EQ(lane1.Wave->GetLaneColor(), LANE_ACTIVE);
  EXPECT_EQ(lane0.Wave->GetLaneColor(), LANE_NEXT);
}

}  // namespace
}  // namespace zp::test
