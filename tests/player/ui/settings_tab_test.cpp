// The Settings tab of the main window on the deck controller's stand-in sound card: the sound output
// list with its not-connected, stopped and network-only entries, a switch of output whose stream keeps
// calling back, the latency applied once after quick edits, the remaster boxes and status line, the
// stem rows, and the network audio tuning boxes.
#include "audio/io/sound_device_portaudio.h"
#include "foundation/config/app_params.h"
#include "main_window_fixture.h"

namespace zp::test {
namespace {

class SettingsTabTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (IsSkipped()) return;
    APPut(u"audio_output_device", u"");
    Decks_->Backend.SetDevices({{"JACK", "system"}, {"ALSA", "hw0"}, {"ALSA", "mono", 1}}, 0);
  }
  TzpDecks& D() { return *Decks_->Ctl; }
  TSoundDevice_PortAudio& Dev() { return *Decks_->Ctl->Device; }
  std::vector<UnicodeString> Entries() const {
    std::vector<UnicodeString> out;
    TZDStrings* items = W->cbAudioOutput->GetItems();
    for (LongInt i = 0; i < items->GetCount(); ++i) out.push_back(items->GetItem(i));
    return out;
  }
  UnicodeString Chosen() const {
    const LongInt i = W->cbAudioOutput->GetItemIndex();
    return i < 0 ? UnicodeString(u"(none)") : W->cbAudioOutput->GetItems()->GetItem(i);
  }
  // The stand-in sound card's stream is open on name and its callback fills buffers. The device thread
  // writes the stand-in's record of the open before it clears the pending change, so the record is read
  // only once no change is pending.
  bool Playing(const std::string& name) {
    if (Dev().DeviceChangePending.load() || !Decks_->Backend.Started.load()) return false;
    if (Decks_->Backend.OpenedName != name || !Decks_->Backend.Callback) return false;
    std::vector<float> out;
    return Decks_->Backend.Pump(256, out) == paContinue;
  }
  TfrmZUZIzidaVuvid* W = nullptr;
};

TEST_F(SettingsTabTest, TheOutputListNamesEveryCardAndSwitchingKeepsTheStreamRunning) {
  W = Make();
  // Filling the controls at creation changed no setting and logged nothing.
  EXPECT_TRUE(LinesWith(u"[SETTINGS]").empty());
  ASSERT_TRUE(Pump([&] { return Playing("JACK/system"); }));
  EXPECT_EQ(Entries(), (std::vector<UnicodeString>{u"System default (JACK/system)", u"JACK/system",
                                                   u"ALSA/hw0", u"None - network audio only"}));
  EXPECT_EQ(Chosen(), u"System default (JACK/system)");
  W->cbAudioOutput->SetItemIndex(2);
  EXPECT_TRUE(Logged(u"[SETTINGS] sound output: ALSA/hw0"));
  EXPECT_EQ(APGet(u"audio_output_device", u""), u"ALSA/hw0");
  ASSERT_TRUE(Pump([&] { return Playing("ALSA/hw0"); })) << LogTail();
  W->tabSettingsShow(nullptr);
  EXPECT_EQ(Chosen(), u"ALSA/hw0");
}

TEST_F(SettingsTabTest, ASavedCardThatIsGoneOrStoppedIsListedAndChosen) {
  W = Make();
  // Not connected: listed once more with the note, and chosen.
  Dev().SetOutputDevice(u"USB/gone");
  W->FillAudioOutputs();
  EXPECT_EQ(Entries().size(), 5u);
  EXPECT_EQ(Chosen(), u"USB/gone  (not connected: the default plays)");
  // Listed but failing to open: the default plays, and the second entry of the card is chosen.
  Decks_->Backend.OpenFails.insert("ALSA/hw0");
  Dev().SetOutputDevice(u"ALSA/hw0");
  ASSERT_TRUE(Pump([&] { return Dev().DefaultOutputPlays.load(); })) << LogTail();
  W->FillAudioOutputs();
  EXPECT_EQ(Entries().size(), 5u);
  EXPECT_EQ(Entries()[2], u"ALSA/hw0");
  EXPECT_EQ(Chosen(), u"ALSA/hw0  (stopped: the default plays - pick it to try again)");
  // Network audio only.
  Dev().LocalOutput = false;
  W->FillAudioOutputs();
  EXPECT_EQ(Chosen(), u"None - network audio only");
  EXPECT_TRUE(LinesWith(u"[SETTINGS]").empty());
  Dev().LocalOutput = true;
  W->FillAudioOutputs();
  W->cbAudioOutput->SetItemIndex(LongInt(Entries().size()) - 1);
  EXPECT_TRUE(Logged(u"[SETTINGS] this computer's speakers off (network audio only)"));
  EXPECT_FALSE(Dev().LocalOutput.load());
  EXPECT_FALSE(APGet(u"local_audio_output", true));
}

TEST_F(SettingsTabTest, FiveQuickLatencyEditsApplyOnceWithTheLastValue) {
  W = Make();
  EXPECT_EQ(W->edOutputLatency->GetValue(), 372);
  for (double ms : {200.0, 250.0, 300.0, 350.0, 500.0}) W->edOutputLatency->SetValue(ms);
  ASSERT_NE(W->LatencyTimer, nullptr);
  EXPECT_TRUE(W->LatencyTimer->Enabled());
  EXPECT_EQ(W->LatencyTimer->Interval(), 600);
  ASSERT_TRUE(Pump([&] { return !W->LatencyTimer->Enabled(); }));
  const auto lines = LinesWith(u"[SETTINGS] output latency ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(u"[SETTINGS] output latency 500 ms (22050 samples)"), UnicodeString::npos)
      << StringToUTF8(lines[0]);
  EXPECT_EQ(D().Output.GetOutputLatencyMs(), 500);
  EXPECT_EQ(APGet(u"SST_BufferSize", Int64(0)), 22050);
}

TEST_F(SettingsTabTest, TheStemRowsFollowTheBackEnd) {
  APPut(u"stem_backend", u"gateway");
  W = Make();
  EXPECT_EQ(W->cbStemBackend->GetItemIndex(), 1);
  struct TCase {
    LongInt Index;
    const char16_t* Stored;
    bool Python, Server;
  };
  for (const TCase& c : {TCase{0, u"local", true, false}, TCase{2, u"custom", false, true},
                         TCase{1, u"gateway", false, false}}) {
    W->cbStemBackend->SetItemIndex(c.Index);
    EXPECT_EQ(APGet(u"stem_backend", u""), c.Stored);
    EXPECT_EQ(W->panStemPython->Visible, c.Python) << c.Index;
    EXPECT_EQ(W->panStemServer->Visible, c.Server) << c.Index;
  }
  W->edStemServer->SetText(u"  http://demucs.local:9000  ");
  EXPECT_EQ(APGet(u"stem_server_url", u""), u"http://demucs.local:9000");
  W->edStemServer->SetText(u"");
}

TEST_F(SettingsTabTest, TheRemasterStatusLineAndTheTrackBoxRebuildOnlyOnChange) {
  W = Make();
  struct TCase {
    double Peak;
    NativeInt Listeners;
    const char16_t* Text;
  };
  for (const TCase& c : {TCase{0, 0, u"No tracks loaded;   Mix out -inf dB to 0 network listener(s)"},
                         TCase{1.0, 2, u"No tracks loaded;   Mix out 0 dB to 2 network listener(s)"},
                         TCase{0.1, 1, u"No tracks loaded;   Mix out -20 dB to 1 network listener(s)"}})
    EXPECT_EQ(TfrmZUZIzidaVuvid::RemasterStatusLine(D(), c.Peak, c.Listeners), c.Text);

  // No track on the active deck.
  W->SyncTrackRemaster();
  ASSERT_EQ(W->cbTrackRemaster->GetItems()->GetCount(), 1);
  EXPECT_EQ(W->cbTrackRemaster->GetItems()->GetItem(0), u"(no track playing)");
  EXPECT_FALSE(W->cbTrackRemaster->Enabled);
  // A loaded track: the list is built once and kept while nothing changes.
  D().ActiveIndex = 0;
  D().Tracks[0]->Loaded = true;
  D().Tracks[0]->ParamsFileName = u"song.params";
  W->SyncTrackRemaster();
  EXPECT_TRUE(W->cbTrackRemaster->Enabled);
  EXPECT_EQ(W->cbTrackRemaster->GetItems()->GetItem(1), u"Off");
  W->cbTrackRemaster->GetItems()->Add(u"marker");
  const LongInt count = W->cbTrackRemaster->GetItems()->GetCount();
  W->SyncTrackRemaster();
  EXPECT_EQ(W->cbTrackRemaster->GetItems()->GetCount(), count);
  // A new default reference rebuilds it.
  D().SetRemasterReference(u"brightest");
  W->SyncTrackRemaster();
  EXPECT_EQ(W->cbTrackRemaster->GetItems()->GetCount(), count - 1);
  EXPECT_EQ(W->cbTrackRemaster->GetItems()->GetItem(0), u"Default (brightest)");
  D().SetRemasterReference(u"");
  D().Tracks[0]->Loaded = false;
}

TEST_F(SettingsTabTest, EnterAppliesEveryTuningBoxAndSavesOnceAndALetterStopsTheSequence) {
  W = Make();
  TNetAudioSender& n = Dev().NetAudio();
  EXPECT_EQ(W->edUDPSmoothingLocked->GetText(), IntToStr(n.SmoothingLocked));
  EXPECT_EQ(W->edUDPFineAdjust->GetText(), u"5e-05");
  EXPECT_FALSE(W->UDPTuningDirty);
  // Leaving a box without typing applies nothing.
  W->edUDPFocusChanged(W->edUDPTargetLag);
  EXPECT_TRUE(LinesWith(u"[SETTINGS] network audio tuning").empty());

  W->edUDPBufferSize->SetText(u"2048");
  W->edUDPTargetLag->SetText(u"30");
  W->edUDPSmoothingUnlocked->SetText(u"60");
  W->edUDPFineAdjust->SetText(u"0.0002");
  EXPECT_TRUE(W->UDPTuningDirty);
  W->edUDPEnterKey(nullptr);
  EXPECT_FALSE(W->UDPTuningDirty);
  EXPECT_EQ(n.UdpBufferSize, 2048);
  EXPECT_EQ(n.TargetLag, 30);
  EXPECT_EQ(n.SmoothingUnlocked, 60);
  EXPECT_FLOAT_EQ(n.FineAdjust, 0.0002f);
  EXPECT_EQ(LinesWith(u"[SETTINGS] network audio tuning applied and saved").size(), 1u);
  EXPECT_EQ(APGet(u"UDPTargetLag", Int64(0)), 30);

  // A letter in the target lag: the boxes before it in the sequence are applied, the rest are not, and
  // nothing is saved.
  W->edUDPSmoothingUnlocked->SetText(u"70");
  W->edUDPSmoothingLocked->SetText(u"300");
  W->edUDPCoarseAdjust->SetText(u"0.001");
  W->edUDPBufferSize->SetText(u"1024");
  W->edUDPTargetLag->SetText(u"4x");
  W->edUDPLockMArgin->SetText(u"11");
  W->edUDPUnlockMargin->SetText(u"41");
  W->edUDPFocusChanged(W->edUDPTargetLag);  // the box lost the focus with an edit in it
  EXPECT_EQ(n.SmoothingUnlocked, 70);
  EXPECT_EQ(n.SmoothingLocked, 300);
  EXPECT_FLOAT_EQ(n.CoarseAdjust, 0.001f);
  EXPECT_EQ(n.UdpBufferSize, 1024);
  EXPECT_EQ(n.TargetLag, 30);
  EXPECT_NE(n.LockMargin, 11);
  EXPECT_NE(n.UnlockMargin, 41);
  EXPECT_EQ(LinesWith(u"[SETTINGS] network audio tuning not saved, not a number: ").size(), 1u);
  EXPECT_EQ(APGet(u"UDPBufferSize", Int64(0)), 2048);
}

}  // namespace
}  // namespace zp::test
