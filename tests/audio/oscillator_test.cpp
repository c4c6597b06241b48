/*
 * Checks the oscillator graph first and then the device that mixes it, without sound hardware. A
 * ramp oscillator gives samples that follow from the requested time, so each expected value can be
 * worked out by hand, and its call counter shows whether a sample was rendered or came from
 * elsewhere. The graph tests pull samples through oo with a method code, a time and a flag that
 * selects a source read or the whole modifier chain. The device tests register oscillators, render
 * between BeginSampling and EndSampling, and then check settings and lock logging.
 */
#include <gtest/gtest.h>

#include "audio/io/sound_device.h"
#include "foundation/base/tick_count.h"
#include "support/test_env.h"
#include "test_oscillators.h"

namespace zp {
namespace {

using test::TGainMod;
using test::TRampOsc;

// The sample expected of TRampOsc at time t: Ramp(500) is (0.5, -0.5). The opposite signs tell the
// channels apart and show where a level is taken as an absolute value.
TStereoSoundSample Ramp(Int64 t) {
  return {static_cast<Single>(static_cast<double>(t) / 1000.0),
          static_cast<Single>(static_cast<double>(-t) / 1000.0)};
}

TEST(OscillatorGraph, WithoutModifiersTheOwnStepRunsAndPeaksStayUntouched) {
  TOwned<TRampOsc> osc(New<TRampOsc>());
  // The starting 9s cannot be mistaken for a result if the call fails to write the sample.
  TStereoSoundSample ss{9, 9};
  osc->oo(mtGetSample, ss, 500, false);
  EXPECT_EQ(ss, Ramp(500));
  EXPECT_EQ(osc->Calls, 1);
  Single l, r;
  osc->TakeOutputPeaks(l, r);
  EXPECT_EQ(l, 0.0f);
  // The history is read 2048 frames back, so asking for 2548 returns the sample rendered at 500.
  // It keeps the sign, unlike the peaks.
  osc->GetVUHistory(500 + 2048, l, r);
  EXPECT_EQ(l, 0.5f);
  EXPECT_EQ(r, -0.5f);
}

TEST(OscillatorGraph, ModifierChainIsPulledFromItsEnd) {
  TOwned<TRampOsc> osc(New<TRampOsc>());
  auto* m1 = New<TGainMod>();
  auto* m2 = New<TGainMod>();
  m2->Factor = 3;
  osc->AddModifier(m1, true);
  osc->AddModifier(m2, true);
  EXPECT_EQ(m1->Source, osc.get());
  EXPECT_EQ(m2->Source, m1);
  EXPECT_EQ(osc->GetModifierCount(), 2);

  TStereoSoundSample ss;
  osc->oo(mtGetSample, ss, 100, false);
  // The ramp gives 0.1 at time 100; m1's default factor of 2 and m2's 3 make it 0.6.
  EXPECT_FLOAT_EQ(ss.Left, 0.6f);
  EXPECT_EQ(osc->Calls, 1);
  Single l, r;
  osc->TakeOutputPeaks(l, r);
  EXPECT_FLOAT_EQ(l, 0.6f);
  // The right sample is -0.6, so the peak holds its magnitude. Taking the peaks also resets them,
  // which is why the second call reads 0.
  EXPECT_FLOAT_EQ(r, 0.6f);
  osc->TakeOutputPeaks(l, r);
  EXPECT_EQ(l, 0.0f);

  // An idle source with effects skips its whole chain.
  osc->Idle = true;
  osc->oo(mtGetSample, ss, 101, false);
  EXPECT_EQ(ss, TStereoSoundSample{});
  // Still the one call from time 100: the idle read at 101 never reached the end of the chain.
  EXPECT_EQ(m2->Calls, 1);
  osc->Idle = false;

  // A modifier that is not in the chain changes nothing and is not freed.
  TOwned<TGainMod> stranger(New<TGainMod>());
  osc->RemoveModifier(stranger.get());
  osc->RemoveModifier(nullptr);
  EXPECT_EQ(osc->GetModifierCount(), 2);
  EXPECT_TRUE(IsLiveObject(stranger.get()));

  // Removing the first modifier re-links the chain and frees the owned modifier.
  osc->RemoveModifier(m1);
  EXPECT_FALSE(IsLiveObject(m1));
  EXPECT_EQ(m2->Source, osc.get());
  osc->oo(mtGetSample, ss, 100, false);
  // With m1 gone only the factor 3 is left: 0.1 x 3 = 0.3.
  EXPECT_FLOAT_EQ(ss.Left, 0.3f);
  // m2 is still owned by the chain: freeing the host frees it (ASan reports a leak otherwise).
}

TEST(OscillatorGraph, ResultCacheAnswersOnlySourceReadsOfTheSameTime) {
  TOwned<TRampOsc> osc(New<TRampOsc>());
  osc->SetResultCacheSize(8);
  osc->SetCacheResults(true);
  TStereoSoundSample ss;
  osc->oo(mtGetSample, ss, 5, true);
  osc->oo(mtGetSample, ss, 5, true);
  EXPECT_EQ(osc->Calls, 1);
  EXPECT_EQ(ss, Ramp(5));
  // Reads through the chain are not cached answers.
  osc->oo(mtGetSample, ss, 5, false);
  EXPECT_EQ(osc->Calls, 2);
  // The same slot for another time: ignored, rendered, overwritten.
  osc->oo(mtGetSample, ss, 13, true);
  EXPECT_EQ(osc->Calls, 3);
  EXPECT_EQ(ss, Ramp(13));
  osc->oo(mtGetSample, ss, 5, true);
  EXPECT_EQ(osc->Calls, 4);
  // Setting the current size keeps the entries; another size starts empty.
  osc->SetResultCacheSize(8);
  osc->oo(mtGetSample, ss, 5, true);
  EXPECT_EQ(osc->Calls, 4);
  osc->SetResultCacheSize(16);
  osc->oo(mtGetSample, ss, 5, true);
  EXPECT_EQ(osc->Calls, 5);
}

TEST(OscillatorGraph, ResampleInterpolatesAndMasterIsRequiredForTheRate) {
  TOwned<TRampOsc> osc(New<TRampOsc>());
  TStereoSoundSample ss;
  osc->oo_Resample(mtGetSample, ss, 40.0);
  // A whole position needs no second frame, so the source is called just once.
  EXPECT_EQ(osc->Calls, 1);
  EXPECT_EQ(ss, Ramp(40));
  osc->oo_Resample(mtGetSample, ss, 40.25);
  // A quarter of the way from frame 40 to 41: 0.75 x 0.040 + 0.25 x 0.041 = 0.04025.
  EXPECT_FLOAT_EQ(ss.Left, static_cast<float>(0.75 * double(Ramp(40).Left) + 0.25 * double(Ramp(41).Left)));
  // Positions past 2^31 frames stay positive.
  osc->oo_Resample(mtGetSample, ss, 3.0e9);
  EXPECT_GT(ss.Left, 0.0f);
  try {
    osc->MasterStreamSampleRate();
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"masterstream not assigned, cannot get masterstreamsamplerate");
  }
}

TEST(OscillatorGraph, SamplingEventsFollowTheWindow) {
  TOwned<TRampOsc> osc(New<TRampOsc>());
  int begins = 0, ends = 0;
  osc->OnBeginSampling = [&](TOscillatorObject*) { ++begins; };
  osc->OnEndSampling = [&](TOscillatorObject* o) {
    // The flag is cleared before the event runs, so a handler already sees the oscillator as
    // stopped.
    EXPECT_FALSE(o->Sampling);
    ++ends;
  };
  TStereoSoundSample ss;
  osc->oo(mtBeginWindow, ss, 0, false);
  EXPECT_TRUE(osc->Sampling);
  osc->oo(mtEndWindow, ss, 10, false);
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  // Freed while sampling: the end event still runs.
  osc->oo(mtBeginWindow, ss, 0, false);
  // The reset must be explicit. The handler writes to ends, which is declared after osc and would
  // be gone before osc if the oscillator were freed at the end of the scope.
  osc.reset();
  EXPECT_EQ(ends, 2);
}

TEST(SoundDevice, RegistrationFollowsTheMasterStream) {
  TOwned<TAbstractSoundDevice> dev(New<TAbstractSoundDevice>());
  dev->SampleRate = 44100;
  TOwned<TRampOsc> a(New<TRampOsc>());
  TOwned<TRampOsc> b(New<TRampOsc>());
  dev->AddOscillator(a.get());
  EXPECT_EQ(a->MasterStream.Get(), static_cast<ISoundOscillatorRenderer*>(dev.get()));
  EXPECT_EQ(dev->GetOscillatorCount(), 1);
  EXPECT_EQ(a->MasterStreamSampleRate(), 44100);
  // Registration works from either side: AddOscillator sets the master stream, and setting the
  // master stream adds the oscillator to the device.
  b->SetMasterStream(IPtr<ISoundOscillatorRenderer>(dev.get()));
  EXPECT_EQ(dev->GetOscillatorCount(), 2);

  // The mix: window to all, the sum times the volume, window end to all.
  dev->Volume = 0.5f;
  dev->BeginSampling(100);
  EXPECT_TRUE(a->Sampling);
  TStereoSoundSample ss;
  dev->RenderSample(100, ss);
  dev->EndSampling(101);
  EXPECT_FALSE(b->Sampling);
  // Both ramps give 0.1 at time 100, so the mix is (0.1 + 0.1) x 0.5 = 0.1. The oscillator's own
  // level below is also 0.1, but taken before the sum and the volume.
  EXPECT_FLOAT_EQ(ss.Left, 0.1f);
  Single l, r;
  dev->GetOscillator(0)->GetVU(l, r);
  EXPECT_FLOAT_EQ(l, 0.1f);

  // Cleared first, so that the check below proves this removal set it. Removing an oscillator that
  // was never added leaves the count alone and raises the flag.
  gFlag = false;
  TOwned<TRampOsc> never(New<TRampOsc>());
  dev->RemoveOscillator(never.get());
  EXPECT_EQ(dev->GetOscillatorCount(), 2);
  EXPECT_TRUE(gFlag);

  a->SetMasterStream(nullptr);
  EXPECT_EQ(dev->GetOscillatorCount(), 1);
  EXPECT_FALSE(a->MasterStream);
  b.reset();  // freeing an oscillator takes it off its device
  EXPECT_EQ(dev->GetOscillatorCount(), 0);
}

// Returns a constant whatever the time and records the rate it was asked for, which shows that the
// device passes on its own SampleRate.
class TConstSource : public TBetterObject, public ISoundSource {
  ZP_CLASS(TConstSource, TBetterObject)
 public:
  TStereoSoundSample GetSoundSample(NativeInt rate, Int64) override {
    LastRate = rate;
    return {0.25f, 0.5f};
  }
  NativeInt LastRate = 0;
};

TEST(SoundDevice, SourceRegistrationLivesInItsHolder) {
  TOwned<TAbstractSoundDevice> dev(New<TAbstractSoundDevice>());
  dev->SampleRate = 48000;
  auto* src = New<TConstSource>();
  src->FreeByInterface();  // freed with the last interface reference
  IPtr<ISoundSource> source(static_cast<ISoundSource*>(src));
  IPtr<IHolder<TsoundOscillator>> holder;
  dev->AddOscillator(holder, source);
  ASSERT_TRUE(holder);
  TStereoSoundSample ss;
  dev->RenderSample(7, ss);
  EXPECT_EQ(ss, (TStereoSoundSample{0.25f, 0.5f}));
  // Reading src is valid here because source still holds a reference to it.
  EXPECT_EQ(src->LastRate, 48000);
  // Dropping the holder alone ends the registration, although source keeps the sound source itself
  // alive.
  holder = nullptr;
  EXPECT_EQ(dev->GetOscillatorCount(), 0);
}

TEST(SoundDevice, SettingsAndQueries) {
  TOwned<TAbstractSoundDevice> dev(New<TAbstractSoundDevice>());
  dev->DeviceChangePending = false;
  dev->SetRemote(true);
  EXPECT_TRUE(dev->DeviceChangePending);
  dev->DeviceChangePending = false;
  // Only the switch from off to on asks for a device change; repeating it or switching off does
  // not.
  dev->SetRemote(true);
  EXPECT_FALSE(dev->DeviceChangePending);
  dev->SetRemote(false);
  EXPECT_FALSE(dev->DeviceChangePending);

  dev->SetDeviceID(-1);
  dev->ResolveDeviceName();
  EXPECT_EQ(dev->DeviceName, u"No Device Selected");
  dev->SetDeviceID(3);
  dev->ResolveDeviceName();
  EXPECT_EQ(dev->DeviceName, u"index 3");

  EXPECT_EQ(dev->RenderLeadSamples(), -1);
  // Subtraction in a ring of 10: 2 - 5 = -3, which wraps to 7.
  EXPECT_EQ(ring_subtract(2, 10, 5), 7);
  EXPECT_EQ(dev->GetBufferSize(), 4096);

  dev->SetOutputDevice(u"ALSA/x");
  EXPECT_EQ(dev->GetOutputDevice(), u"ALSA/x");
  EXPECT_EQ(dev->OutputDeviceChanges, 1);
  EXPECT_TRUE(dev->DeviceChangePending);

  dev->RecentOutput[5] = {100, 100};
  dev->SetMuteAudio(true);
  EXPECT_TRUE(dev->GetMuteAudio());
  // Muting also wipes the recent output, so a display of it does not go on showing old sound.
  EXPECT_EQ(dev->RecentOutput[5].Left, 0);
  dev->RefreshDevices();
  EXPECT_EQ(dev->GetDeviceList(), std::vector<UnicodeString>{u"WAVE_MAPPER"});
  auto h = dev->GetDeviceListH();
  ASSERT_EQ(h->o()->GetCount(), 1);
  EXPECT_EQ(h->o()->GetStrings(0), u"WAVE_MAPPER");
}

TEST(SoundDevice, LongLockHoldsAreNamed) {
  TOwned<TAbstractSoundDevice> dev(New<TAbstractSoundDevice>());
  test::TLogCapture log;
  dev->Lock();
  Sleep(60);
  dev->Unlock();
  bool found = false;
  // Thread, duration and address differ from run to run, so only the fixed parts of the line are
  // matched, the first of them at the very start.
  for (const auto& l : log.Lines8())
    if (l.find("[AUDIO] thread ") == 0 && l.find(" held the device lock ") != std::string::npos &&
        l.find(" ms (no audio rendered meanwhile); locked from exe+0x") != std::string::npos)
      found = true;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace zp
