// Moving, pausing and resuming a deck, and where it stands in time: the position as heard (a karaoke
// deck's pitch stage delays what is heard by its latency while it shifts), the playback time with the
// audio sync offset, the level actually heard, the lag the lights and displays add, and
// the audio thread's sampling hooks with the report of long sampling-lock holds.
#include <cmath>

#include "audio/decks/deck_controller.h"
#include "audio/effects/block_modifier.h"
#include "audio/effects/fade_gain.h"
#include "audio/graph/audio_clock.h"
#include "audio/io/sound_device_portaudio.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/strings/conversions.h"

namespace zp {

namespace {

// Decks is loaded once into a local, so the null test and the read use the same pointer. Without
// decks the offset is 0; callers add it to a position in seconds.
Single AudioSyncNow() {
  TzpDecks* d = Decks.load();
  return d != nullptr ? d->Output.AudioSync.load() : 0.0f;
}

}  // namespace

void TPlaybackTrack::Pause() {
  if (const auto osc = GetOsc()) osc->Pause();
}

// Changes only the deck's state. Unlike Pause, it makes no call on the oscillator itself and
// merely requires that a track is loaded.
void TPlaybackTrack::PauseInPlace() {
  if (GetOsc()) ChangeState_tsPaused();
}

void TPlaybackTrack::ResumeInPlace() {
  const auto osc = GetOsc();
  if (!osc) return;
  if (const auto fade = GetFade()) {
    const Single level = fade->GetFCur();
    Log(u"ResumeInPlace: track " + IntToStr(DeckNumber) + u" fader " + FloatPrecision(level, 3));
    // A deck paused in the middle of a fade would otherwise resume at the reduced level. A fader
    // within a thousandth of full counts as full and starts no new fade.
    if (level < 0.999f) fade->FadeNow(0, 0.05f, 1.0f);
  }
  StartPlaying();
  ChangeState_tsPlaying();
}

// Starts the oscillator, fixes its start to the master stream's next render time and primes the
// block effects for that time. SamplingLock is held throughout, so a sampling pass that arrives
// meanwhile fails its TryLock in SSO_OnBeginSampling and stays silent instead of rendering a
// half-prepared deck.
void TPlaybackTrack::StartPlaying() {
  const auto osc = GetOsc();
  if (!osc) return;
  TReentrantGuard sampling(SamplingLock);
  osc->Start();
  const IPtr<ISoundOscillatorRenderer> out = osc->MasterStream;
  // A missing master stream gives -1 and so takes the same early return as a negative render time:
  // the deck is started but nothing is latched or primed.
  const Int64 t = out ? out->GetNextRenderTime() : -1;
  if (t < 0) return;
  osc->LatchStart(t);
  // Without a latched start the first render fixes it, so there is nothing to prepare for.
  if (!osc->IsStarted()) return;
  // SetUpPass is true only while the effects are primed. Both the normal and the throwing path
  // clear it, otherwise it would stay set after a failed priming.
  osc->SetUpPass.store(true, std::memory_order_release);
  try {
    PrimeBlockEffects(osc.get(), t);
  } catch (...) {
    osc->SetUpPass.store(false, std::memory_order_release);
    throw;
  }
  osc->SetUpPass.store(false, std::memory_order_release);
}

void TPlaybackTrack::GotoIn() {
  const auto osc = GetOsc();
  if (!osc) return;
  // A slot outside 0 to CueCount - 1 means no usable in cue, and the deck starts from 0.
  const NativeInt slot = ActiveInCue();
  const double in = slot >= 0 && slot < TTrackCues::CueCount ? Cues.Cues[slot].In : 0;
  // Seconds become samples at the track's own rate: an in point of 1.5 s at 44100 Hz gives 66150.
  const Int64 start = static_cast<Int64>(Round(in * static_cast<double>(osc->SampleRate)));
  osc->SetStartAt(start);
  Log(u"going to inpoint:" + IntToStr(start));
}

void TPlaybackTrack::SetPlaybackPositionInSeconds(double seconds) {
  ScrubCooldown();
  const auto osc = GetOsc();
  if (!osc) return;
  // A playing deck is paused around the move and restarted through StartPlaying, so that its start
  // is latched again and the effects are primed for the new position. A deck that is not playing
  // is only moved.
  if (osc->IsPlaying()) {
    osc->Pause();
    osc->SetPositionInSeconds(seconds);
    StartPlaying();
  } else {
    osc->SetPositionInSeconds(seconds);
  }
}

void TPlaybackTrack::SetPositionInSeconds(Single seconds) {
  const auto osc = GetOsc();
  // Raises without a track, where SetPlaybackPositionInSeconds returns quietly.
  // SetPlaybackPositionToCue passes this exception on.
  if (!osc) throw Exception(u"SetPositionInSeconds: the deck holds no track");
  osc->SetPositionInSeconds(seconds);
}

void TPlaybackTrack::ScrubToPlaybackPositionInSeconds(double seconds) {
  // Only a deck in tsPlaying enters the scrub state, and it does so before the position moves.
  if (TrackState.load() == tsPlaying) ChangeState_tsScrubPlay();
  SetPlaybackPositionInSeconds(seconds);
}

void TPlaybackTrack::ScrubCooldown() {
  FLastScrubTick = GetTicker();
}

Single TPlaybackTrack::GetPositionInSeconds() const {
  const auto osc = GetOsc();
  return osc ? static_cast<Single>(HeardPositionInSeconds(*osc)) : 0.0f;
}

Single TPlaybackTrack::LengthInSeconds() const {
  const auto osc = GetOsc();
  return osc ? osc->LengthInSeconds() : 0.0f;
}

Int64 TPlaybackTrack::GetPlaybackTimeInMs() {
  // Never waits: while another thread holds TransitionLock the answer is 0, and LastPlaybackMs is
  // left alone so that this 0 is not taken for a jump back. With 12.5 s heard and an offset of
  // 0.25 s the result is 12750.
  if (!TransitionLock.TryLock()) return 0;
  Int64 result = 0;
  if (const auto osc = GetOsc())
    result = static_cast<Int64>(Round((HeardPositionInSeconds(*osc) + AudioSyncNow()) * 1000.0));
  // Time has run backwards since the last call, so the script cursor returns to the start.
  if (result < LastPlaybackMs.load()) {
    if (TzpDecks* d = Decks.load()) d->ScriptCursor = 0;
  }
  LastPlaybackMs = result;
  TransitionLock.Unlock();
  return result;
}

double TPlaybackTrack::GetPlaybackTimeInSeconds() {
  return static_cast<double>(GetPlaybackTimeInMs()) / 1000.0;
}

Single TPlaybackTrack::CurrentTime() {
  // Waits for the lock, where GetPlaybackTimeInMs would give up and return 0.
  TReentrantGuard g(TransitionLock);
  const auto osc = GetOsc();
  return osc ? static_cast<Single>(HeardPositionInSeconds(*osc) + AudioSyncNow()) : 0.0f;
}

Single TPlaybackTrack::AudibleFader() const {
  const auto fade = GetFade();
  if (!fade) return 0;
  TzpDecks* d = Decks.load();
  // With a device, the fader is read at the device's play position, which is what is being heard;
  // without one, the fader's current value has to do.
  if (d != nullptr && d->Device != nullptr) return fade->FaderAt(d->Device->GetPlayPosition());
  return fade->GetFCur();
}

double TPlaybackTrack::TotalLagCompensation() const {
  double lag = GetSync();
  TzpDecks* d = Decks.load();
  if (d == nullptr) return lag;
  lag += d->Output.ZADSync.load();
  lag += d->Output.NetAudioCompensation();
  lag += d->Output.OutputBufferCompensation();
  return lag;
}

void TPlaybackTrack::SetPlaybackPositionToCue(NativeInt index, double lead) {
  TzpDecks* d = Decks.load();
  const double zad = d != nullptr ? d->Output.ZADSync.load() : 0.0;
  SetPositionInSeconds(Cues.CuePosition(index, lead, static_cast<NativeInt>(PreferredOutCue.load()),
                                        static_cast<double>(GetSync()) + zad));
}

double TPlaybackTrack::SetCharacterAtNowTime(NativeInt code) {
  return Characters.SetCharacterAtNowTime(*this, code, static_cast<double>(CurrentTime()), GetSync());
}

TDeckPlayState TPlaybackTrack::PlayState() const {
  TDeckPlayState st;
  const auto osc = GetOsc();
  st.HasStream = osc != nullptr;
  if (osc) st.Position = HeardPositionInSeconds(*osc);
  st.LagCompensation = TotalLagCompensation();
  if (osc) {
    // The stream counts as ready only with samples and a nonzero sample rate.
    TSoundStream* stream = osc->GetStream();
    st.StreamReady = stream != nullptr && stream->GetSampleCount() > 0 && stream->SampleRate != 0;
  }
  return st;
}

// The audio thread never waits here: when the loader holds the lock, this pass of the deck is silent.
void TPlaybackTrack::SSO_OnBeginSampling(TOscillatorObject* sender) {
  auto* osc = static_cast<TDeckStreamOscillator*>(sender);
  // PassAllowed records whether this pass took the lock; SSO_OnEndSampling relies on it.
  const bool got = SamplingLock.TryLock();
  osc->PassAllowed.store(got, std::memory_order_release);
}

void TPlaybackTrack::SSO_OnEndSampling(TOscillatorObject* sender) {
  auto* osc = static_cast<TDeckStreamOscillator*>(sender);
  // The exchange clears the flag and unlocks only if the matching begin took the lock, so a silent
  // pass never releases the loader's hold.
  if (osc->PassAllowed.exchange(false, std::memory_order_acq_rel)) SamplingLock.Unlock();
}

void TPlaybackTrack::SamplingLockHeld(const UnicodeString& where, Int64 start) {
  ReportSamplingHold(where, AudioPerfMs(AudioPerfNow() - start));
}

void TPlaybackTrack::ReportSamplingHold(const UnicodeString& where, double ms) {
  // Holds shorter than 20 ms are not logged.
  if (ms < 20.0) return;
  zp::Log(u"[AUDIO] track=" + IntToStr(DeckNumber) + u" held its sampling lock " + FloatPrecision(ms, 1) +
          u" ms in " + where);
}

}  // namespace zp
