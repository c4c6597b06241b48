// Priming a deck's equaliser chain before its first render: the frames come out exactly as without
// priming, and the first hop of the render has no block left to make.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/effects/equalisers.h"
#include "audio/io/sound_device_portaudio.h"
#include "audio/sources/stream_oscillator.h"
#include "audio_test_util.h"
#include "standin_audio_backend.h"

namespace zp {
namespace {

// Three seconds of two tones, the right channel quieter.
UnicodeString Track() {
  static const UnicodeString path = [] {
    std::vector<std::int16_t> s;
    for (int i = 0; i < 3 * 44100; ++i) {
      const double x = 0.4 * std::sin(i * 0.013) + 0.2 * std::sin(i * 0.71);
      s.push_back(static_cast<std::int16_t>(x * 32767));
      s.push_back(static_cast<std::int16_t>(x * 0.5 * 32767));
    }
    return test::MakeOku3("prime", s);
  }();
  return path;
}

// A deck as the player builds it: a stream player with the multi-band and the salt equaliser.
struct TDeck {
  TOwned<TSoundStreamOscillator> Player{New<TSoundStreamOscillator>()};
  Tmodosc_MultiBandEQ* Bands = New<Tmodosc_MultiBandEQ>();
  Tmodosc_SaltEQ* Salt = New<Tmodosc_SaltEQ>();

  TDeck(TSoundDevice_PortAudio* dev, Single salt) {
    Player->SetFileName(Track());
    Player->SetStartAt(5000);
    Bands->SetBands(1, 0.5f);
    Bands->SetBands(3, 1.5f);
    Player->AddModifier(Bands, true);
    Salt->salt = salt;
    Player->AddModifier(Salt, true);
    if (dev) Player->SetMasterStream(IPtr<ISoundOscillatorRenderer>(dev));
    Player->Start();
  }
  ~TDeck() { Player->SetMasterStream(nullptr); }
  QWord Generations() const { return Bands->PoolGeneration + Salt->PoolGeneration; }
};

TEST(EQChainPrime, PrimedChainRendersTheSameFramesAndFirstHopMakesNoBlock) {
  test::TStandInAudioBackend pa;
  pa.SetDevices({{"JACK", "system", 2, 0.01}}, 0);
  TOwned<TSoundDevice_PortAudio> dev(New<TSoundDevice_PortAudio>(pa));
  struct TCase {
    const char* Name;
    bool Device;
    Int64 Start;
    Single Salt;
  };
  const TCase cases[] = {
      {"at time 0 on a device", true, 0, 0.5f},
      {"inside a hop on a device", true, 5 * 2048 + 17, 0.5f},
      {"without a device", false, 1000, 0.5f},
      {"without salt", true, 3 * 2048 + 600, 0.0f},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDeck primed(c.Device ? dev.get() : nullptr, c.Salt);
    TDeck plain(c.Device ? dev.get() : nullptr, c.Salt);
    // Set-up sees another play position than the render thread will at the first buffer (which starts
    // at c.Start): the start is fixed by LatchStart.
    dev->PlayPosition = 0;
    primed.Player->LatchStart(c.Start);
    PrimeBlockEffects(primed.Player.get(), c.Start);
    dev->PlayPosition = c.Start;

    const Int64 hopEnd = (c.Start / 2048 + 1) * 2048;
    const QWord before = primed.Generations();
    TStereoSoundSample a, b;
    for (Int64 t = c.Start; t < c.Start + 3 * 4096; ++t) {
      primed.Player->oo(mtGetSample, a, t, false);
      plain.Player->oo(mtGetSample, b, t, false);
      ASSERT_EQ(a, b) << "time " << t;
      if (t + 1 == hopEnd) {
        EXPECT_EQ(primed.Generations(), before);
      }
    }
    EXPECT_NE(a, TStereoSoundSample{});
  }
}

}  // namespace
}  // namespace zp
