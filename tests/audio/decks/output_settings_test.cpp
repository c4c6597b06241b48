// Output latency, the two latency compensations (the listeners' report arriving over loopback UDP),
// the settings keys as stored, and spoken announcements: ducking, restoring, and the bounded wait.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>

#include "audio/decks/output_settings.h"
#include "audio/io/sound_device_portaudio.h"
#include "audio/netaudio_test_util.h"
#include "audio/standin_audio_backend.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

LongInt NoPriority(LongWord, LongWord, LongInt& error) {
  error = 0;
  return 0;
}

// A device whose decks run a known time ahead of what is heard.
class TLeadDevice : public TSoundDevice_PortAudio {
 public:
  using TSoundDevice_PortAudio::TSoundDevice_PortAudio;
  double DeckPositionLeadSeconds() override { return 0.125; }
};

// The device is built on Pa, so Pa is declared first and destroyed last. S only borrows the
// device, which is why TearDown clears S.Device before it frees Dev.
struct OutputSettings : ::testing::Test {
  test::TStandInAudioBackend Pa;
  TOwned<TLeadDevice> Dev;
  TOutputSettings S;
  void SetUp() override {
    SetAudioRenderPriorityHooks(&NoPriority, nullptr);
    Pa.SetDevices({{"JACK", "system", 2, 0.01}}, 0);
    Dev.reset(New<TLeadDevice>(Pa));
    Dev->LoopSleepMs = 0;
    Dev->NetAudio().BindAddress = u"127.0.0.1";
    // Port 0 lets the system pick a free port, so runs side by side do not collide; the test asks
    // BoundPort for the number it got.
    Dev->NetAudio().UdpPort = 0;
    S.Device = Dev.get();
  }
  void TearDown() override {
    S.Device = nullptr;
    Dev.reset();
    SetAudioRenderPriorityHooks(nullptr, nullptr);
  }
};

TEST_F(OutputSettings, OutputLatencyIsClamped) {
  // Requests under 93 ms come out as 93 and those over 1500 ms as 1500. At 44.1 samples per ms, 93
  // ms is 4101.3 and is stored as 4101; that reads back as 92.99 ms, so the getter has to round
  // rather than cut off to report 93 again.
  struct {
    LongInt set;
    NativeInt samples;
    LongInt ms;
  } const cases[] = {{50, 4101, 93}, {5000, 66150, 1500}, {200, 8820, 200}, {93, 4101, 93}, {-5, 4101, 93}};
  for (const auto& c : cases) {
    S.SetOutputLatencyMs(c.set);
    EXPECT_EQ(Dev->GetBufferSize(), c.samples) << c.set;
    EXPECT_EQ(S.GetOutputLatencyMs(), c.ms) << c.set;
  }
  TOutputSettings none;
  EXPECT_EQ(none.GetOutputLatencyMs(), 0);
  none.SetOutputLatencyMs(200);  // no device: nothing to set
}

TEST_F(OutputSettings, CompensationsFollowNetworkAudio) {
  S.NetAudioLatencyMs = 40;
  // Local output without a sample rate (not running): neither compensation.
  Dev->SampleRate = 0;
  EXPECT_EQ(S.NetAudioCompensation(), 0);
  EXPECT_EQ(S.OutputBufferCompensation(), 0);
  Dev->DeviceStep();
  ASSERT_TRUE(Dev->StreamOpen);
  ASSERT_GE(Dev->SampleRate.load(), 1);
  // With the stream open on local output only the deck lead counts: 0.125 s ahead gives -0.125.
  EXPECT_EQ(S.NetAudioCompensation(), 0);
  EXPECT_DOUBLE_EQ(S.OutputBufferCompensation(), -0.125);

  // Network audio: the assumed latency until a listener reports its own.
  Dev->SetRemote(true);
  Dev->DeviceStep();
  ASSERT_NE(Dev->NetAudio().BoundPort(), 0);
  // The two compensations take turns: on network output the deck lead drops out and the 40 ms
  // setting applies, as -0.04 s.
  EXPECT_EQ(S.OutputBufferCompensation(), 0);
  EXPECT_DOUBLE_EQ(S.NetAudioCompensation(), -0.04);
  test::TStandInListener listener(Dev->NetAudio().BoundPort());
  listener.Report(0, 0, 0, 35);
  // Reports arrive over UDP at a time of their own, so each one is awaited before its effect is
  // checked.
  ASSERT_TRUE(test::WaitUntil([&] { return Dev->NetAudio().ListenerCount() == 1; }));
  listener.Report(-1000, 0, 85.0f);
  ASSERT_TRUE(test::WaitUntil([&] { return Dev->ReportedRemoteLatencyMs() == 85.0; }));
  EXPECT_DOUBLE_EQ(S.NetAudioCompensation(), -0.085);
  // If the setting still counted, the result would now be -0.5.
  S.NetAudioLatencyMs = 500;
  EXPECT_DOUBLE_EQ(S.NetAudioCompensation(), -0.085) << "the report wins";
  Dev->SetRemote(false);
  Dev->DeviceStep();
}

TEST_F(OutputSettings, SettingsKeysAsStored) {
  {
    TAppParams* p = NeedAppParams();
    // The keys this test saves below and reads back as defaults here (a repeated run finds them saved).
    for (const char16_t* key : {u"UDPLockMargin", u"UDPSmothingLocked", u"UDPCoarseAdjust", u"UDPBufferSize"})
      p->Remove(key);
    // Key names are kept letter for letter, odd capitals included, because the search of the saved
    // file further down is case-sensitive.
    p->GetItem(u"UDPTargetLAg")->SetValue(u"35");
    p->GetItem(u"UDPSMoothingUnlocked")->SetValue(u"60");
    p->GetItem(u"UDPFineAdjust")->SetValue(u"0.001");
    p->GetItem(u"UDPUnlockMArgin")->SetValue(u"not a number");
    p->GetItem(u"SST_BufferSize")->SetValue(u"8192");
    NoNeedAppParams(p);
  }
  S.LoadUDPSettings();
  TNetAudioSender& n = Dev->NetAudio();
  EXPECT_EQ(n.TargetLag, 35);
  EXPECT_EQ(n.SmoothingUnlocked, 60);
  // This key was removed above, so 399 is the built-in default, as are the values of CoarseAdjust,
  // UdpBufferSize and LockMargin.
  EXPECT_EQ(n.SmoothingLocked, 399);
  EXPECT_FLOAT_EQ(n.FineAdjust, 0.001f);
  EXPECT_FLOAT_EQ(n.CoarseAdjust, 0.00005f);
  EXPECT_EQ(n.UdpBufferSize, 4096);
  EXPECT_EQ(n.LockMargin, 10);
  EXPECT_EQ(n.UnlockMargin, 40) << "a value that is not a number gives the default";
  // SST_BufferSize is loaded along with the UDP keys but lands on the device, not on the network
  // sender.
  EXPECT_EQ(Dev->GetBufferSize(), 8192);

  n.TargetLag = 25;
  n.LockMargin = 12;
  S.SaveUDPSettings();
  S.AudioSync = 0.25f;
  S.VideoSync = -0.1f;
  S.ZADSync = 0.5f;
  S.NetAudioLatencyMs = 30;
  S.SaveSyncData();
  Dev->SetRemote(true);
  Dev->LocalOutput = false;
  S.SaveNetworkAudioSettings();
  ExpireCachedGap(true);
  const std::string file = test::ReadFileBytes(StringToUTF8(GetApplicationParamsFileName()));
  // Entries that end in a newline pin the whole value, so 0.25f has to be written as 0.25 with no
  // further digits; those that end in "=" only require the key to be present. The 40 for
  // UDPUnlockMArgin is the default that replaced the unreadable text.
  for (const char* line :
       {"UDPTargetLAg=25\n", "UDPLockMargin=12\n", "UDPSmothingLocked=399\n", "UDPUnlockMArgin=40\n",
        "UDPCoarseAdjust=", "UDPBufferSize=4096\n", "SST_BufferSize=8192\n", "AudioSync=0.25\n",
        "VideoSync=-0.1\n", "ZADSync=0.5\n", "NetAudioLatencyMs=30\n",
        "remote_audio=", "local_audio_output=", "audio_output_device="})
    EXPECT_NE(file.find(line), std::string::npos) << line << "\n" << file;
  S.LoadUDPSettings();
  EXPECT_EQ(n.TargetLag, 25) << "read back through the other spelling";
  Dev->SetRemote(false);
}

// Each reading moves the clock on by 250 ticks, so a wait measured in ticks expires after a
// limited number of polls: a limit of 10000 would take about 40.
std::atomic<Int64> gNow{0};
Int64 FastTicker() {
  return gNow += 250;
}

// A stereo 16-bit WAV of the given length.
fs::path WriteWav(const fs::path& dir, double seconds) {
  const uint32_t frames = static_cast<uint32_t>(seconds * 44100);
  std::string b = "RIFF____WAVEfmt ";
  // Numbers are appended as they lie in memory, which matches WAV's little-endian fields on a
  // little-endian machine.
  auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  b += "data";
  u32(frames * 4);
  // Two 0x01 bytes make each 16-bit sample 257, so the data is not digital silence.
  b.append(frames * 4, '\x01');
  // The RIFF size leaves out the first 8 bytes and is known only now: 0.3 s is 13230 frames or
  // 52920 data bytes, and with the 44-byte header the field becomes 52956.
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(&b[4], &riff, 4);
  test::WriteFileBytes(dir / "speech.wav", b);
  return dir / "speech.wav";
}

TEST_F(OutputSettings, AnnouncementsDuckAndAlwaysRestore) {
  std::vector<bool> ducks;
  S.Duck = [&](bool on) { ducks.push_back(on); };
  S.SpeechVolume = 0.5f;

  // No speech audio: back at once, nothing ducked.
  S.SpeechAudio = [](const UnicodeString&) { return UnicodeString(); };
  S.SpeakForMe(u"hello");
  EXPECT_TRUE(ducks.empty());

  const fs::path wav = WriteWav(test::MakeTempDir("speech"), 0.3);
  S.SpeechAudio = [&](const UnicodeString& text) {
    EXPECT_EQ(text, u"hello");
    return test::PathText(wav);
  };
  Dev->DeviceStep();
  ASSERT_TRUE(Dev->StreamOpen);

  // Played to its end while the sound card runs.
  std::atomic<bool> done{false};
  // SpeakForMe blocks until the sound has ended, and the sound advances only while this thread
  // pumps, so the call needs a thread of its own.
  auto speaking = std::async(std::launch::async, [&] {
    S.SpeakForMe(u"hello");
    done = true;
  });
  ASSERT_TRUE(test::WaitUntil([&] { return Dev->GetOscillatorCount() == 1; }));
  std::vector<float> out;
  while (!done) Pa.Pump(512, out);
  // The ducks list has no lock; it is read only after get() has shown that the speaking thread is
  // finished.
  speaking.get();
  EXPECT_EQ(ducks, (std::vector<bool>{true, false}));
  EXPECT_EQ(Dev->GetOscillatorCount(), 0);

  // A sound card that stopped never ends the speech: the wait is bounded (fake clock) and the deck
  // comes back.
  ducks.clear();
  // Nobody pumps from here on, so the sound cannot reach its end and only the tick limit lets
  // SpeakForMe return.
  SetTickerHook(&FastTicker);
  test::TLogCapture log;
  S.SpeakForMe(u"hello");
  SetTickerHook(nullptr);
  EXPECT_EQ(ducks, (std::vector<bool>{true, false}));
  EXPECT_EQ(Dev->GetOscillatorCount(), 0);
  EXPECT_TRUE(log.Contains(u"announcement given up"));
}

}  // namespace
}  // namespace zp
