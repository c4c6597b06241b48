// The setlist through the jukebox on real decks: three songs made by ffmpeg are put on the setlist,
// probed by the comb, preloaded and played one after another by the jukebox into the JACK dummy server
// of the test services, with the window's own timers driving everything; the saved playlist loads back
// in the same order.
#include <filesystem>
#include <fstream>

#include "audio/decks/hue_render.h"
#include "audio/io/sound_device_portaudio.h"
#include "audio/media/track_package.h"
#include "foundation/platform/paths.h"
#include "main_window_fixture.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

// A failed run ends only this helper, not its caller: ASSERT in a void function just returns from
// that function. The -y flag overwrites an existing file instead of asking.
void Ffmpeg(const std::vector<UnicodeString>& args) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner", u"-loglevel", u"error", u"-y"};
  run.Args.insert(run.Args.end(), args.begin(), args.end());
  ASSERT_NO_THROW(RunMediaProgram(run)) << StringToUTF8(run.Output);
}

// The suite builds one set of converted songs and every test works on its own copy, so changes
// made by a test never reach the next one. SetUp can stop early with a skip and TearDown still
// runs, so each cleanup step there has to cope with what was not created.
class SetlistJukeboxLive : public ::testing::Test {
 protected:
  // Three 12 s songs at three pitches on a tiny test picture, converted once.
  static inline fs::path Template;
  static constexpr const char* kSongs[] = {"song1.mp4", "song2.mp4", "song3.mp4"};
  static void SetUpTestSuite() {
    Template = MakeTempDir("setlistmedia");
    fs::create_directories(Template / "vmq_metadata");
    // The builder is installed for these conversions only and taken off again after the loop.
    SetHueTrackBuilder(&RenderHueTrack);
    const char* tones[] = {"330", "440", "550"};
    for (int i = 0; i < 3; ++i) {
      // Two generated inputs become one file: a 64x48 picture at 5 frames a second and a sine
      // tone, widened to stereo. Both sources are endless, so without -t 12 ffmpeg would not stop.
      Ffmpeg({u"-f", u"lavfi", u"-i", u"testsrc=size=64x48:rate=5", u"-f", u"lavfi", u"-i",
              u"sine=frequency=" + UTF8ToString(tones[i]) + u":sample_rate=44100", u"-ac", u"2", u"-t", u"12",
              u"-pix_fmt", u"yuv420p", u"-c:a", u"aac", PathText(Template / kSongs[i])});
      // The converted song keeps its file name and goes into vmq_metadata, so song1.mp4 exists
      // once in each folder.
      VideoToZADVideo(false, PathText(Template / kSongs[i]), PathText(Template / "vmq_metadata" / kSongs[i]));
    }
    SetHueTrackBuilder(nullptr);
  }

  void SetUp() override {
    ZDSetVideoDriver("offscreen");
    if (!ZDVideoStart()) GTEST_SKIP() << "no SDL video driver";
    SetAudioBackend(nullptr);
    if (!InitPortAudioUnit()) GTEST_SKIP() << "PortAudio did not start";
    // Set only after a successful start, so that TearDown finalizes PortAudio only when there is
    // something to finalize.
    PortAudio = true;
    Media = MakeTempDir("setlistlive");
    fs::copy(Template, Media, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const char* f : kSongs) {
      // Append mode keeps any text already in the params file and creates the file if there is
      // none. The added line names the song in this test's copy, whose folder is not known when
      // the template is made.
      std::ofstream params(Media / "vmq_metadata" / (std::string(f) + ".params"), std::ios::app);
      params << "FileName=" << (Media / f).string() << "\n";
    }
    APPut(u"LightShowPort", u"0");
    APPut(u"remote_audio", u"0");
    APPut(u"local_audio_output", u"-1");
    APPut(u"audio_output_device", u"");
    for (const char16_t* key : {u"AudioSync", u"VideoSync", u"ZADSync", u"NetAudioLatencyMs"})
      APPut(key, u"0");
    MainWindowHooks() = {};
    // The capture starts before the decks exist, so their first lines are available to DeckStates
    // and LinesWith too.
    Log_ = std::make_unique<TLogCapture>();
    Ctl = New<TzpDecks>();
    Decks = Ctl;
    const auto names = Ctl->Device->OutputDeviceNames();
    // rfind with position 0 can match only at the start, which makes this a prefix test: a device
    // with JACK later in its name is not taken.
    const auto jack = std::find_if(names.begin(), names.end(),
                                   [](const UnicodeString& n) { return n.rfind(u"JACK", 0) == 0; });
    if (jack == names.end()) GTEST_SKIP() << "no JACK server (scripts/test-services.sh starts the dummy one)";
    Ctl->Device->SetOutputDevice(*jack);
    Ctl->SetMediaPathBase(PathText(Media));
    // Read after the media path is set, because the metadata folder follows from it.
    Meta = Ctl->MetaPathBase();
  }
  // The order matters: the window goes first, then pending messages and background commands, then
  // the decks they may use, and PortAudio last, once the controller with its device is gone.
  void TearDown() override {
    if (W) {
      W->Close();
      W->Free();
    }
    lcl::Application().ProcessMessages();
    lcl::test::PumpUntil([] { return BGCmd()->GetCommandCount() == 0; });
    // The wait above can time out; whatever is still queued is dropped here before the decks are
    // freed.
    BGCmd()->Clear();
    if (Ctl) {
      // The global pointer is cleared first so that it never refers to a freed controller.
      Decks = nullptr;
      Ctl->Free();
    }
    lcl::Application().ResetTerminated();
    lcl::Application().SetMainForm(nullptr);
    Log_.reset();
    if (PortAudio) FinalizePortAudioUnit();
  }
  std::vector<UnicodeString> Entries() const {
    std::vector<UnicodeString> out;
    for (NativeInt i = 0; i < W->vlvQueue->GetItemCount(); ++i)
      out.push_back(TDJSongQueueModel::PlaylistEntry(W->vlvQueue->GetItem(i)));
    return out;
  }
  // Runs heartbeats (and the window's messages and timers) until done holds.
  bool Beat(const std::function<bool()>& done, Int64 ms = 60000) {
    // The heartbeat comes before the check, so done sees the state that this beat produced.
    return lcl::test::PumpUntil(
        [&] {
          W->tmGUITimer(W);
          return done();
        },
        ms);
  }
  // Streamed into assertions, so it is built only when one fails and shows the decks as they were
  // after the wait ran out.
  std::string DeckStates() const {
    std::string out;
    for (size_t i = 0; i < 2; ++i) {
      const TPlaybackTrack& t = *Ctl->Tracks[i];
      out += "deck " + std::to_string(i) + ": wanted=" + StringToUTF8(t.WantedFile.Get()) +
             " params=" + StringToUTF8(t.ParamsFileName.Get()) +
             " state=" + std::to_string(int(t.TrackState.load())) +
             " error=" + StringToUTF8(t.LoadErrorText.Get()) +
             " prepared=" + std::to_string(t.GetPrepared()) + " fade=" + std::to_string(bool(t.GetFade())) +
             " osc=" + std::to_string(bool(t.GetOsc())) + " canplay=" + std::to_string(t.CanPlay()) + "\n";
    }
    // The decks' own lines, for the reason a deck is not ready.
    for (const UnicodeString& l : Log_->Lines())
      if (l.find(u"[DECK]") != UnicodeString::npos || l.find(u"track=0") != UnicodeString::npos ||
          l.find(u"load") != UnicodeString::npos)
        out += StringToUTF8(l) + "\n";
    out += "active=" + std::to_string(Ctl->ActiveIndex.load()) +
           " inactive=" + std::to_string(Ctl->InactiveIndex.load()) +
           " playing=" + std::to_string(Ctl->GetCurrentlyPlayingIdx()) +
           " next=" + std::to_string(Ctl->GetQueuePointer()) + " banned=" + std::to_string(CueBanned(*Ctl)) +
           " juke=" + std::to_string(IsJukeboxBanned(*Ctl));
    return out;
  }
  // Counts lines, not occurrences: a line holding the text twice adds one.
  NativeInt LinesWith(UnicodeStringView needle) const {
    NativeInt n = 0;
    for (const UnicodeString& l : Log_->Lines()) n += l.find(needle) != UnicodeString::npos ? 1 : 0;
    return n;
  }

  fs::path Media;
  UnicodeString Meta;
  // The fixture owns both the controller and the window and frees them in TearDown.
  TzpDecks* Ctl = nullptr;
  TfrmZUZIzidaVuvid* W = nullptr;
  std::unique_ptr<TLogCapture> Log_;
  bool PortAudio = false;
};

TEST_F(SetlistJukeboxLive, ThreeSongsAreProbedOncePlayedInOrderMarkedAndSavedAsThreeAbsoluteLines) {
  W = lcl::CreateForm<TfrmZUZIzidaVuvid>();
  W->Show();
  // Next is clicked only once below, so songs two and three depend on the jukebox being on.
  ASSERT_TRUE(W->cbJukeBox->GetChecked());
  const UnicodeString playlist = PathText(Media / "show.radizuzudev");
  // Set before the songs are added; the test never asks for a save itself, yet reads this file at
  // the end.
  W->CurrentPlaylistFile = playlist;
  for (const char* f : kSongs) W->QueueShit(UTF8ToString(f) + u".params", false);
  const std::vector<UnicodeString> files = {Meta + u"song1.mp4.params", Meta + u"song2.mp4.params",
                                            Meta + u"song3.mp4.params"};
  ASSERT_EQ(Entries(), files);

  // The comb prepares every song, the pointer's first; each is probed once.
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return W->GetUnloadedQueueCount() == 0; }, 120000))
      << W->GetUnloadedQueueCount();
  // Three in total and one for each file together rule out both a repeated probe and one for some
  // other file.
  ASSERT_EQ(LinesWith(u"[QUEUE] prepare source="), 3);
  for (const UnicodeString& f : files)
    EXPECT_EQ(LinesWith(u"[QUEUE] prepare source=" + f), 1) << StringToUTF8(f);
  for (const UnicodeString& l : Log_->Lines())
    if (l.find(u"[QUEUE] prepare source=") != UnicodeString::npos) {
      EXPECT_NE(l.find(files[0]), UnicodeString::npos) << "the pointer's item is prepared first";
      break;
    }
  for (NativeInt i = 0; i < 3; ++i) {
    // The last digits stay open because the encoded length need not be exactly 12 s: 12.05 passes
    // the check below, 12.3 does not.
    EXPECT_EQ(W->vlvQueue->GetItem(i)->GetSubItems()->GetStrings(QUEUE_SUB_TIME).substr(0, 5), u"0:00:");
    EXPECT_NEAR(StrToFloat(W->vlvQueue->GetItem(i)->GetSubItems()->GetStrings(QUEUE_SUB_SECONDS)), 12, 0.2);
  }

  // The light-show service's copy is the captions.
  ASSERT_EQ(LSD()->Queue->GetCount(), 3);
  for (NativeInt i = 0; i < 3; ++i) EXPECT_EQ(LSD()->Queue->Item(i), W->vlvQueue->GetItem(i)->GetCaption());

  // Next starts the show once the first song is ready on the inactive deck; the jukebox plays the rest.
  ASSERT_TRUE(Beat([&] { return CanQueueNext(*Ctl); }, 180000)) << DeckStates();
  W->btnPlayNextClick(W);
  for (NativeInt song = 0; song < 3; ++song) {
    SCOPED_TRACE(song);
    // The test a < 2 must come before Tracks is indexed, and it limits the wait to the first two
    // decks. The file name is compared as well, so for song 1 the active deck must really hold
    // files[1], not just report position 1.
    ASSERT_TRUE(Beat([&] {
      const Int64 a = Ctl->ActiveIndex.load();
      return Ctl->GetCurrentlyPlayingIdx() == song && a < 2 && Ctl->Tracks[size_t(a)]->GetIsPlaying() &&
             Ctl->Tracks[size_t(a)]->ParamsFileName.Get() == files[size_t(song)];
    })) << DeckStates();
    EXPECT_EQ(W->vlvQueue->StateOf(W->vlvQueue->GetItem(song)), qisPlaying);
    EXPECT_EQ(W->vlvQueue->GetItem(song)->GetSubItems()->GetStrings(QUEUE_SUB_PLAYED), u"1");
  }
  // Still three after the whole show: loading and playing the songs started no further probe.
  EXPECT_EQ(LinesWith(u"[QUEUE] prepare source="), 3);

  // The saved playlist: three absolute lines, which load back in the same order.
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return W->CountLaneQueue(u"SavePlaylist") == 0; }));
  std::string expected;
  for (const UnicodeString& f : files) expected += StringToUTF8(f) + "\n";
  EXPECT_EQ(ReadFileBytes(StringToUTF8(playlist)), expected);
  // The list is emptied first, so the entries compared below can only come from the saved file.
  W->vlvQueue->Items->Clear();
  W->SyncQueue();
  W->LoadPlaylist(playlist);
  EXPECT_EQ(Entries(), files);
}

}  // namespace
}  // namespace zp::test
