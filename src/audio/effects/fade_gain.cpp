/*
 * Scales the frames pulled from a source, either by a level that ramps over time or by a constant
 * gain. A fade request leaves its target and its times in seconds in atomics and raises two flags;
 * the next sample pull turns them into sample times and starts the ramp. While rendering, the
 * fader records its level in a ring, which FaderAt searches backwards from the newest entry.
 */
#include "audio/effects/fade_gain.h"

#include <algorithm>

#include "audio/effects/block_modifier.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/log.h"

namespace zp {

namespace {
// The rate of the fader: the device's, or the nominal rate without an opened device.
Single ModifierRate(TOscillatorObject* self) {
  if (self->MasterStream) {
    const NativeInt r = self->MasterStream->GetSampleRate();
    if (r > 0) return static_cast<Single>(r);
  }
  return 44100.0f;
}
}  // namespace

void Tmodosc_Fade::Init() {
  TSoundModifierOscillator::Init();
  FCur = 1.0f;
  // Zero marks a slot as unused and ends the search in FaderAt, which then falls back to FCur.
  for (auto& t : FHistoryTime) t.store(0, std::memory_order_relaxed);
  for (auto& l : FHistoryLevel) l.store(0.0, std::memory_order_relaxed);
}

void Tmodosc_Fade::FadeNow(Single d, Single dur, Single tgt) {
  target = tgt;
  delay = d;
  // A request of zero seconds still ramps for 10 ms, 441 frames at 44100 Hz.
  duration = std::max(dur, 0.01f);
  // pending before fading: the render thread never sees a fade without its times being fixed.
  pending.store(true);
  fading.store(true);
}

void Tmodosc_Fade::FadeNow(Single d, Single dur, TFadeDirection direction) {
  FadeNow(d, dur, direction == fdIn ? 1.0f : 0.0f);
}

void Tmodosc_Fade::SetSidechainVol(Single v) {
  FSidechainVol = v;
  FSidechainVolByte = static_cast<Byte>(Round(static_cast<double>(v) * 255.0));
}

void Tmodosc_Fade::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) {
  const char16_t* stage = u"enter";
  try {
    stage = u"after-inherited";
    if (Source) Source->o(mt, sample, t);
    stage = u"after-source-o";
    if (mt != mtGetSample) return;
    if (pending.exchange(false)) {
      const double rate = ModifierRate(this);
      stage = u"before-round-FadeStartSample";
      // With a delay of 0.5 s, a duration of 2 s, 44100 Hz and t = 1000, FStart is 23050 and FEnd
      // is 111250.
      FStart = Round(static_cast<double>(delay.load()) * rate) + t;
      stage = u"before-round-FadeEndSample";
      FEnd = Round((static_cast<double>(duration.load()) + static_cast<double>(delay.load())) * rate) + t;
      stage = u"after-round";
      // A fade requested during another one starts from the level reached so far, not from the
      // earlier target.
      startLevel = FCur;
    }
    stage = u"before-automate-check";
    if (fading.load(std::memory_order_relaxed)) {
      // Before FStart neither branch runs and the level holds. Inside the ramp t lies between the
      // two times, so span is at least 1.
      if (t < FEnd && t >= FStart) {
        stage = u"before-fade-div";
        const double span = static_cast<double>(FEnd - FStart);
        FCur = static_cast<Single>((static_cast<double>(target.load()) - startLevel) *
                                       (static_cast<double>(t - FStart) / span) +
                                   startLevel);
        stage = u"after-fade-div";
      } else if (t >= FEnd) {
        FCur = target.load();
        fading = false;
      }
    }
    stage = u"before-ss-multiply";
    sample = sample * static_cast<double>(FCur.load(std::memory_order_relaxed));
    stage = u"after-ss-multiply";
    // Records a level about once in 128 frames, and at once when t jumps more than 128 frames
    // back. After a record at 1000 FNextHistoryTime is 1128, so 872 to 1127 record nothing.
    if (!(FNextHistoryTime - 256 <= t && t < FNextHistoryTime)) {
      FNextHistoryTime = t + 128;
      const LongInt i = (FHistoryIndex.load(std::memory_order_relaxed) + 1) % HISTORY;
      FHistoryLevel[static_cast<size_t>(i)].store(FCur.load(std::memory_order_relaxed),
                                                  std::memory_order_relaxed);
      FHistoryTime[static_cast<size_t>(i)].store(t, std::memory_order_relaxed);
      // Stored last and with release, so a reader that acquires this index also sees the level and
      // time stored above.
      FHistoryIndex.store(i, std::memory_order_release);
    }
    stage = u"before-return";
  } catch (const std::exception& e) {
    const Exception* ze = dynamic_cast<const Exception*>(&e);
    Log(this, u"Tmodosc_Fade.o AV at stage [" + UnicodeString(stage) + u"] iSampleTime=" + IntToStr(t) +
                  u" mt=" + IntToStr(mt) + u" FStart=" + IntToStr(FStart) + u" FEnd=" + IntToStr(FEnd) +
                  u" FCur=" + FloatToStr(FCur.load()) + u": " +
                  (ze ? ze->ClassName() + u": " + ze->Message() : UnicodeString(u"exception: ")));
    throw;
  }
}

Single Tmodosc_Fade::FaderAt(Int64 sampleTime) const {
  LongInt i = FHistoryIndex.load(std::memory_order_acquire);
  for (int n = 0; n < HISTORY; ++n) {
    const Int64 time = FHistoryTime[static_cast<size_t>(i)].load(std::memory_order_relaxed);
    if (time == 0) break;
    if (time <= sampleTime)
      return static_cast<Single>(FHistoryLevel[static_cast<size_t>(i)].load(std::memory_order_relaxed));
    i = (i + HISTORY - 1) % HISTORY;
  }
  return FCur.load(std::memory_order_relaxed);
}

void TModosc_Gain::Init() {
  TSoundModifierOscillator::Init();
  gain = 1.0f;
}

void TModosc_Gain::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) {
  if (Source) Source->o(mt, sample, t);
  sample = sample * static_cast<double>(gain.load(std::memory_order_relaxed));
}

}  // namespace zp
