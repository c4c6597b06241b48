/*
 * Plays four stems in step with a deck and blends their sum with the deck's own audio, one sample
 * at a time. The mix stage pulls the deck's sample, then asks the source of every audible channel
 * for the frame matching the deck's position at that moment, so stems keep no play position of
 * their own. Level, EqualiserFlat and Engaged are atomics that may change while audio runs,
 * whereas the channel list is a plain vector that changes only under the deck's sampling lock.
 * Alignment is measured before playback and supplies each source's Offset and Gain; the meter
 * envelope is built from those two values, so it has to come after them.
 */
#include "audio/stems/stem_mix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "audio/graph/audio_clock.h"

namespace zp {

// ---- TStemSource ----

TStemSource::~TStemSource() = default;

TStemSource* TStemSource::CreateFor(TSoundStreamOscillator* deck, const UnicodeString& fileName) {
  // Owned from the start, so the half-built source is freed when opening the stream raises.
  TOwned<TStemSource> s(New<TStemSource>());
  s->Deck = deck;
  s->Stream = std::make_unique<TSoundStream>(fileName, static_cast<Word>(32));
  // The direct reader serves only streams that do not loop.
  s->Stream->Loop = false;
  const double stemRate = s->Stream->SampleRate;
  const double deckRate = deck ? static_cast<double>(deck->SampleRate) : 0.0;
  // Converts deck frames to stem frames. A 44100 Hz stem on a 48000 Hz deck gives 0.91875; without
  // a deck or a known rate the frames are taken one to one.
  s->Ratio = stemRate > 0 && deckRate > 0 ? stemRate / deckRate : 1.0;
  s->Offset = 0.0;
  s->Gain = 1.0f;
  return s.release();
}

NativeInt TStemSource::MasterStreamSampleRate() {
  if (!Deck || !Deck->MasterStream) return 44100;
  return Deck->MasterStream->GetSampleRate();
}

void TStemSource::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 time) {
  sample.Init();
  if (mt != mtGetSample || !Deck || !Stream) return;
  double position = 0;
  // Without a position from the deck the sample stays at the silence set above. Because the
  // position is looked up anew for each sample, a seek or pause of the deck needs no handling
  // here.
  if (!Deck->StreamPositionAt(time, position)) return;
  // With a ratio of 0.91875 and an offset of 12, deck frame 48000 reads stem frame 44112.
  const double p = position * Ratio + Offset;
  // The interpolating reader needs the frame after p; the last two frames are never played.
  if (p < 0 || p >= static_cast<double>(Stream->GetSampleCount() - 2)) return;
  Stream->GetResampleDirect(p, sample);
  if (Gain != 1.0f) sample = sample * static_cast<double>(Gain);
}

bool TStemSource::IsIdle() {
  return !Deck || Deck->IsIdle();
}

// ---- TStemChannel ----

TStemChannel::TStemChannel() {
  ++LiveStemChannels;
}

TStemChannel::~TStemChannel() {
  // The source's chain holds the equaliser without owning it, so it is taken out of the chain
  // before the holder releases it. The source is freed last.
  if (Source && Equaliser && Equaliser->GetHolding()) Source->RemoveModifier(Equaliser->GetHolding());
  Equaliser = nullptr;
  if (Source) FreeAndNil(Source);
  --LiveStemChannels;
}

TStemChannel* TStemChannel::Create(const UnicodeString& name, TStemSource* source) {
  // Takes ownership before anything else can throw, so the source is freed on every failure and
  // the caller must not free it.
  TOwned<TStemSource> ownedSource(source);
  TOwned<TStemChannel> c(New<TStemChannel>());
  c->Name = name;
  c->Source = ownedSource.release();
  c->Equaliser = MakeHolder(New<Tmodosc_MultiBandEQ>());
  Tmodosc_MultiBandEQ* eq = c->Equaliser->GetHolding();
  eq->SetBandCount(5);
  // A gain of exactly 1.0 in all five bands is the state EQFlat looks for.
  for (int i = 0; i < 5; ++i) eq->SetBands(i, 1.0f);
  // Five bands meet at four crossovers. The loop is bounded by STEM_COUNT because the default
  // table is declared with that size, so changing the number of stems would change this loop as
  // well.
  for (int i = 0; i < STEM_COUNT; ++i) eq->SetCrossovers(i, STEM_EQ_XOVER_DEFAULTS[static_cast<size_t>(i)]);
  c->Level = 1.0f;
  c->EqualiserFlat = true;
  // The holder frees the equaliser, not the source's chain.
  if (c->Source) c->Source->AddModifier(eq, false);
  return c.release();
}

namespace {

// The meters of a stem decoded into memory as 16-bit stereo, read by runs of frames that share one
// envelope value instead of frame by frame. A frame's meter value grows with the larger of its two
// magnitudes, so the peak of a run is the value of its loudest stored sample, converted exactly as the
// frame reader converts it: the result equals the frame-by-frame envelope bit for bit.
void EnvelopeFromPCM16(const Byte* pcm, Int64 frames, double rate, double offset, double gain,
                       std::vector<Single>& envelope) {
  const double size = static_cast<double>(envelope.size());
  // The slot of frame i; it never decreases as i grows.
  auto slotOf = [rate, offset](Int64 i) {
    // One slot covers 10 ms. At 44100 Hz with offset 0, frame 1000 gives 2.27 and lands in slot 2.
    // A positive offset puts the first frames into negative slots, which the caller of this lambda
    // skips.
    return std::floor((static_cast<double>(i) - offset) / rate * 100.0);
  };
  // The interpolating reader serves frames 0 .. frames - 2.
  const Int64 end = frames - 1;
  Int64 i = 0;
  while (i < end) {
    const double k = slotOf(i);
    // The run ends at the first frame of a later slot: estimated, then settled with slotOf itself.
    Int64 j = i + 1;
    // For slot 2 at 44100 Hz and offset 0 this is 3 * 441 = 1323, the first frame of slot 3.
    // Rounding can make it miss by a frame, and the two loops below then move j until slotOf
    // agrees.
    const double estimate = std::ceil((k + 1.0) * rate / 100.0 + offset);
    if (estimate >= static_cast<double>(end))
      j = end;
    else if (estimate > static_cast<double>(j))
      j = static_cast<Int64>(estimate);
    while (j > i + 1 && slotOf(j - 1) > k) --j;
    while (j < end && slotOf(j) <= k) ++j;
    if (k >= 0 && k < size) {
      int peak = 0;
      for (const Byte* p = pcm + i * 4; p < pcm + j * 4; p += 4) {
        // A frame is four bytes, left then right, low byte first. The cast through a signed 16-bit
        // type restores the sign: bytes 00 80 become -32768.
        const int l = static_cast<std::int16_t>(static_cast<Word>(p[0] | (p[1] << 8)));
        const int r = static_cast<std::int16_t>(static_cast<Word>(p[2] | (p[3] << 8)));
        // The magnitudes are taken as int, because 32768, the magnitude of the lowest sample, does
        // not fit in 16 bits.
        peak = std::max(peak, std::max(l < 0 ? -l : l, r < 0 ? -r : r));
      }
      const Single level = static_cast<Single>(static_cast<double>(peak) / 32767.0);
      const Single v = static_cast<Single>(double(level) * gain);
      Single& slot = envelope[static_cast<size_t>(k)];
      if (v > slot) slot = v;
    }
    i = j;
  }
}

}  // namespace

// Uses the source's Offset and Gain as they are now, so a later change to either needs a new call.
// Level is left out, since PeakBetween applies it when asked. The call moves the stream's read
// position and returns it to the start.
void TStemChannel::BuildEnvelope() {
  if (!Source || !Source->Stream) return;
  TSoundStream* s = Source->Stream.get();
  const double r = s->SampleRate;
  const Int64 n = s->GetSampleCount();
  if (r <= 0 || n <= 0) return;
  // Ten seconds need 1000 slots and get 1002. Frames that a negative offset pushes past the last
  // slot are not metered.
  const size_t size = static_cast<size_t>(std::ceil(static_cast<double>(n) / r * 100.0)) + 2;
  Envelope.assign(size, 0.0f);
  const double offset = Source->Offset;
  const double gain = Source->Gain;
  s->SeekSample(0);
  // The direct route needs the whole stem in memory in exactly the layout it decodes. It also
  // needs a finite offset, because an infinite one would turn the run estimate into NaN.
  if (s->Decoded && s->DecodedAudio && s->BytesPerSample == 2 && s->Channels == 2 && !s->Loop &&
      std::isfinite(offset)) {
    EnvelopeFromPCM16(s->DecodedAudio->GetMemory(), n, r, offset, gain, Envelope);
  } else {
    // Any other stream goes through its frame reader.
    TStereoSoundSample ss;
    for (Int64 i = 0; i <= n - 2; ++i) {
      if (!s->GetResampleDirect(static_cast<double>(i), ss)) break;
      const double k = std::floor((static_cast<double>(i) - offset) / r * 100.0);
      if (k < 0 || k >= static_cast<double>(size)) continue;
      const Single v =
          static_cast<Single>(std::max(std::fabs(double(ss.Left)), std::fabs(double(ss.Right))) * gain);
      Single& slot = Envelope[static_cast<size_t>(k)];
      if (v > slot) slot = v;
    }
  }
  s->SeekSample(0);
}

// Slots are indexed by deck time, as the lag was taken out when they were filled. From 2.0 to
// 2.055 seconds the slots 200 to 205 are searched.
Single TStemChannel::PeakBetween(double t0, double t1) const {
  if (Envelope.empty()) return 0.0f;
  Int64 hi = static_cast<Int64>(std::floor(t1 * 100.0));
  Int64 lo = static_cast<Int64>(std::floor(t0 * 100.0));
  // When time runs backwards, as after a seek, only the slot at t1 is read. After a long gap the
  // next line keeps the latest 65 slots, which bounds the work per call.
  if (lo > hi) lo = hi;
  if (hi - lo > 64) lo = hi - 64;
  // Clamping can leave lo above hi when the span lies wholly before or after the stem; the loop
  // then does not run and the result is 0.
  lo = std::max<Int64>(lo, 0);
  hi = std::min<Int64>(hi, static_cast<Int64>(Envelope.size()) - 1);
  Single peak = 0.0f;
  for (Int64 k = lo; k <= hi; ++k) peak = std::max(peak, Envelope[static_cast<size_t>(k)]);
  return static_cast<Single>(double(peak) * double(Level.load()));
}

bool TStemChannel::EQFlat() const {
  const Tmodosc_MultiBandEQ* eq = Equaliser ? Equaliser->GetHolding() : nullptr;
  // A channel without an equaliser counts as flat, which sends the mix down the direct route.
  if (!eq) return true;
  for (int i = 0; i < 5; ++i)
    if (eq->GetBands(i) != 1.0f) return false;
  return true;
}

// ---- Tmodosc_StemMix ----

void Tmodosc_StemMix::Init() {
  TSoundModifierOscillator::Init();
  Engaged = false;
  Mix = 0.0f;
  MixSteps = 0;
}

void Tmodosc_StemMix::SetChannels(const TStemChannelRefs& channels) {
  // Refreshes the flags before the list is in use, so the first sample already takes the right
  // route instead of waiting for the next window.
  for (TStemChannel* c : channels)
    if (c) c->EqualiserFlat = c->EQFlat();
  Channels = channels;
  if (Channels.empty()) {
    Mix = 0.0f;
    MixSteps = 0;
  }
}

void Tmodosc_StemMix::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 time) {
  sample.Init();
  // The deck's audio is pulled for every sample, even while the stems fully replace it, so that a
  // fade back has something to return to.
  if (Source) Source->oo(mt, sample, time, true);
  const size_t n = Channels.size();
  // Messages other than a sample request are passed through every stem's chain and their output is
  // discarded. The equaliser flag is renewed once per window, so the per-sample code reads one
  // atomic instead of comparing five bands.
  if (mt != mtGetSample) {
    TStereoSoundSample scratch;
    for (TStemChannel* c : Channels) {
      if (mt == mtBeginWindow) c->EqualiserFlat = c->EQFlat();
      if (c->Source) c->Source->oo(mt, scratch, time, false);
    }
    return;
  }
  // Moves one step per sample towards the wanted side. Switching Engaged in mid-fade turns the
  // fade round from where it stands, without a jump.
  if (Engaged.load(std::memory_order_relaxed) && n > 0) {
    if (MixSteps < FADE_STEPS) ++MixSteps;
  } else if (MixSteps > 0) {
    --MixSteps;
  }
  Mix = static_cast<Single>(static_cast<double>(MixSteps) * FADE_STEP);
  if (Mix <= 0.0f || n == 0) return;
  const Int64 t0 = AudioPerfNow();
  TStereoSoundSample sum;
  for (TStemChannel* c : Channels) {
    const Single level = c->Level.load(std::memory_order_relaxed);
    // Written as a negation so that a NaN level is skipped along with zero and negative ones.
    if (!(level > 0.0f) || !c->Source) continue;
    TStereoSoundSample s;
    // With a flat equaliser the reader is called directly, which leaves out the modifier chain;
    // otherwise oo runs the chain as well.
    if (c->EqualiserFlat.load(std::memory_order_relaxed))
      c->Source->o(mtGetSample, s, time);
    else
      c->Source->oo(mtGetSample, s, time, false);
    sum = sum + s * static_cast<double>(level);
  }
  // Compares the integer step count and not Mix, since 2205 times the rounded step need not be
  // exactly 1. In mid-fade the two weights add up to 1: at step 441 the stems have 0.2 and the
  // deck 0.8.
  if (MixSteps >= FADE_STEPS)
    sample = sum;
  else
    sample = sum * static_cast<double>(Mix) + sample * (1.0 - static_cast<double>(Mix));
  AudioProfStems.fetch_add(AudioPerfNow() - t0, std::memory_order_relaxed);
}

// ---- alignment ----

void MeasureStemAlignment(TSoundStream* reference, const std::vector<TSoundStream*>& stems, double& lag,
                          double& gain, double& match, double ratio) {
  // These values mean no correction. They stay when input is missing, too short or silent, and a
  // match of 0 tells the caller to disregard the rest.
  lag = 0;
  gain = 1;
  match = 0;
  constexpr Int64 WINDOW = 1 << 17;
  constexpr Int64 SLACK = 4096;
  // 0x60000 is 393216 frames. A third of that is 131072, exactly one window, so even the shortest
  // accepted track has room for the window and the slack on both sides.
  if (!reference || stems.empty() || reference->GetSampleCount() < 0x60000) return;
  const Int64 start = reference->GetSampleCount() / 3;
  std::vector<Single> a(static_cast<size_t>(WINDOW)), b(static_cast<size_t>(WINDOW + 2 * SLACK));
  TStereoSoundSample ss;
  for (Int64 i = 0; i < WINDOW; ++i) {
    ss.Init();
    reference->GetResample(static_cast<double>(start + i), ss);
    a[static_cast<size_t>(i)] = static_cast<Single>(double(ss.Left) + double(ss.Right));
  }
  for (Int64 j = 0; j < WINDOW + 2 * SLACK; ++j) {
    double v = 0;
    // b starts 4096 deck frames before the window, so the entry b[4096 + l + i] is the partner of
    // a[i] at lag l. The ratio turns the deck frame into the stem frame to read.
    const double p = static_cast<double>(start + j - SLACK) * ratio;
    for (TSoundStream* s : stems) {
      if (!s) continue;
      ss.Init();
      s->GetResample(p, ss);
      v += double(ss.Left) + double(ss.Right);
    }
    b[static_cast<size_t>(j)] = static_cast<Single>(v);
  }
  // Correlation at lag l, using every step-th sample. l must stay within plus or minus SLACK, or
  // the pointer would run outside b.
  auto correlate = [&](Int64 l, Int64 step) {
    double c = 0;
    const Single* bb = b.data() + SLACK + l;
    for (Int64 i = 0; i < WINDOW; i += step) c += double(a[static_cast<size_t>(i)]) * double(bb[i]);
    return c;
  };
  Int64 best = 0;
  double bestValue = -std::numeric_limits<double>::max();
  // The coarse pass tries 1023 lags on every eighth sample. The fine pass then tries at most 17
  // lags around the winner on all samples, which is far less work than a full search.
  for (Int64 l = -4088; l <= 4088; l += 8) {
    const double c = correlate(l, 8);
    if (c > bestValue) {
      bestValue = c;
      best = l;
    }
  }
  const Int64 coarse = best;
  bestValue = -std::numeric_limits<double>::max();
  for (Int64 l = std::max<Int64>(coarse - 8, -SLACK); l <= std::min<Int64>(coarse + 8, SLACK); ++l) {
    const double c = correlate(l, 1);
    if (c > bestValue) {
      bestValue = c;
      best = l;
    }
  }
  double ea = 0, eb = 0;
  for (Int64 i = 0; i < WINDOW; ++i) {
    const double x = a[static_cast<size_t>(i)], y = b[static_cast<size_t>(i + SLACK + best)];
    ea += x * x;
    eb += y * y;
  }
  // If the stems have the right shape at half the level, c is ea / 2 and eb is ea / 4, which gives
  // a match of 1 and a gain of 2. Silence on either side would divide by zero, so the defaults are
  // kept.
  if (ea > 0 && eb > 0) {
    const double c = correlate(best, 1);
    match = c / std::sqrt(ea * eb);
    gain = c / eb;
  }
  // The search counts in deck frames while TStemSource adds its offset in stem frames: 100 at a
  // ratio of 0.91875 becomes 91.875.
  lag = static_cast<double>(best) * ratio;
}

}  // namespace zp
