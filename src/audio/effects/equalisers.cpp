/*
 * Turns blocks of sound into spectra, scales or moves their bins and turns them back, for a set of
 * effects built on the block machinery. An equalising block passes through the base processing,
 * the forward transform, one pass per channel and the inverse transform, in that order. Gains go
 * to a bin and its mirror alike, because the block must come back as a real signal. The multi-band
 * equaliser also hands its finished spectra to readers on other threads, under locks that are
 * tried and never waited for here. The delay works on the frames of the block instead, through a
 * multi-band equaliser it owns, and the last effect averages source frames without using blocks.
 */
#include "audio/effects/equalisers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"

namespace zp {

// Expects i in 0 ... n / 2, since a walk beyond the middle would scale pairs a second time. With n
// = 8, bin 3 also scales bin 5, while bin 4 is its own mirror and must be scaled once only. Bin 0
// has no mirror, and n - 0 would index past the end.
void ScaleBin(std::vector<TComplex>& spectrum, NativeInt n, NativeInt i, Single g) {
  TComplex& a = spectrum[static_cast<size_t>(i)];
  a.Re *= g;
  a.Im *= g;
  if (i > 0 && n - i != i) {
    TComplex& m = spectrum[static_cast<size_t>(n - i)];
    m.Re *= g;
    m.Im *= g;
  }
}

// --- Tmodosc_MultiBandEQ ----------------------------------------------------------------------------

void Tmodosc_MultiBandEQ::Init() {
  TComplexSoundModifierOscillator::Init();
  for (auto& g : FGains) g = 1.0f;
  for (auto& c : FCrossovers) c = 0.0f;
  for (auto& c : FNormalised) c = 0.0f;
  SetBandCount(4);
  FCrossovers[0] = 125.0f;
  FCrossovers[1] = 500.0f;
  FCrossovers[2] = 4000.0f;
  // Comes after the crossovers and the band count are set, because it derives the normalised
  // values from both.
  RecalcCrossovers();
  // The captured bins are sized here so that capturing never allocates while rendering.
  FCaptured.reserve(static_cast<size_t>(BufferSize / 2 + 1));
}

// Keeps FNormalised as the crossovers divided by the Nyquist frequency, so it has to run again
// when a crossover, the band count or the rate changes. With a Nyquist frequency of 22050, a 500
// Hz crossover becomes about 0.0227. DoEQ works from the values in Hz and does not depend on this
// step.
void Tmodosc_MultiBandEQ::RecalcCrossovers() {
  const Single ny = NyquistFrequency();
  for (NativeInt i = 0; i + 1 < FBandCount && i < MAX_BANDS - 1; ++i)
    FNormalised[static_cast<size_t>(i)] = FCrossovers[static_cast<size_t>(i)] / ny;
}

void Tmodosc_MultiBandEQ::SourcesChanged() {
  TComplexSoundModifierOscillator::SourcesChanged();
  // A new source can bring another sample rate, which moves the Nyquist frequency the normalised
  // values rest on.
  RecalcCrossovers();
}

// A frequency equal to a crossover belongs to the band above it: with the crossovers 125, 500 and
// 4000, 500 Hz gives band 2 and 499 Hz band 1. The walk stops at the first crossover above f, and
// the last band has no upper limit.
NativeInt Tmodosc_MultiBandEQ::BandOf(Single f) const {
  const NativeInt count = std::min<NativeInt>(FBandCount, MAX_BANDS);
  NativeInt band = 0;
  while (band < count - 1 && f >= FCrossovers[static_cast<size_t>(band)].load(std::memory_order_relaxed))
    ++band;
  return band;
}

void Tmodosc_MultiBandEQ::DoEQ(POscBufferInfo b, int ch) {
  const NativeInt n = b->Length;
  const Single rate = SampleRate();
  TComplex* spec = b->Frequency[static_cast<size_t>(ch)].data();
  // The settings are read once per block; other threads may change them at any time.
  const NativeInt count = std::clamp<NativeInt>(FBandCount.load(std::memory_order_relaxed), 1, MAX_BANDS);
  // The local arrays have fixed sizes, so the clamp of count to 1 ... MAX_BANDS is what keeps the
  // loops below inside them.
  std::array<Single, MAX_BANDS> gains;
  std::array<Single, MAX_BANDS - 1> cross;
  for (NativeInt j = 0; j < count; ++j)
    gains[static_cast<size_t>(j)] = FGains[static_cast<size_t>(j)].load(std::memory_order_relaxed);
  for (NativeInt j = 0; j + 1 < count; ++j)
    cross[static_cast<size_t>(j)] = FCrossovers[static_cast<size_t>(j)].load(std::memory_order_relaxed);
  // The bands are brick-wall and rise with frequency: walking the bins, bin i (frequency
  // f(i) = i x rate / n, as a Single) moves past every crossover at or below f(i). As f never falls,
  // each band is a run of bins; its end, the first bin whose frequency reaches the crossover, is
  // estimated and then settled with f itself, so every bin gets the gain of that walk. Bin i and its
  // mirror N - i are scaled together (ScaleBin).
  const NativeInt half = n / 2;
  // Computed in Single on purpose: the comparisons that settle a band's end must round as the
  // bin-by-bin walk does, or a bin lying right at a crossover could change bands.
  auto freq = [&](NativeInt i) { return static_cast<Single>(i) * rate / static_cast<Single>(n); };
  NativeInt from = 0;
  for (NativeInt band = 0; band < count && from <= half; ++band) {
    // The last band runs through the middle bin. So does a band whose crossover is not a number,
    // since no frequency compares as having reached it.
    NativeInt end = half + 1;
    if (band < count - 1) {
      const Single c = cross[static_cast<size_t>(band)];
      if (!std::isnan(c)) {
        // For a 500 Hz crossover, n = 4096 and a rate of 44100 the quotient is 46.44, so the guess
        // is 47: bin 46 lies at 495.3 Hz and stays below, bin 47 at 506.0 Hz starts the next band.
        const double guess =
            std::ceil(static_cast<double>(c) * static_cast<double>(n) / static_cast<double>(rate));
        // Clamped while still a double, because a huge crossover would not fit the integer. The
        // lower limit leaves a band empty when its crossover lies below the one before it, so no
        // bin is scaled by two bands.
        end = static_cast<NativeInt>(
            std::clamp(guess, static_cast<double>(from), static_cast<double>(half + 1)));
        while (end > from && freq(end - 1) >= c) --end;
        while (end <= half && freq(end) < c) ++end;
      }
    }
    const Single g = gains[static_cast<size_t>(band)];
    for (NativeInt i = from; i < end; ++i) {
      spec[i].Re *= g;
      spec[i].Im *= g;
      if (i > 0 && n - i != i) {
        spec[n - i].Re *= g;
        spec[n - i].Im *= g;
      }
    }
    from = end;
  }
}

void Tmodosc_MultiBandEQ::Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) {
  TComplexSoundModifierOscillator::Buffer_Process_Sync(b, previous);
  b->ToFrequencyFromSpatial();
  DoEQ(b, 0);
  DoEQ(b, 1);
  // Both spectrum outputs sit after the gains and before the inverse transform, so readers see the
  // equalised sound. This one costs nothing until a reader has asked for a spectrum.
  if (FSpectrumWanted.load(std::memory_order_relaxed) != 0) PublishSpectrum(b);
  CaptureSpectrum(b);
  b->ToSpatialFromFrequency();
}

// Makes one attempt and does not wait, so the thread that renders is not held up by a reader. The
// strong exchange does not fail without cause: false means that the lock was held.
bool Tmodosc_MultiBandEQ::TakeSpectrumLock() {
  LongInt expected = 0;
  return FSpectrumLock.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

// Reduces the block to the peak level of either channel in bands spaced evenly by ratio from 20 Hz
// to 20 kHz. The whole result is built in a local first, so the lock covers only the copies.
void Tmodosc_MultiBandEQ::PublishSpectrum(POscBufferInfo b) {
  const NativeInt n = b->Length;
  const double rate = SampleRate();
  if (n <= 1 || rate / static_cast<double>(n) <= 0) return;
  const double binHz = rate / static_cast<double>(n);
  const NativeInt half = n / 2;
  const double norm = 2.0 / static_cast<double>(n);
  TEQSpectrum s;
  const auto& l = b->Frequency[0];
  const auto& r = b->Frequency[1];
  for (int j = 0; j < SPECTRUM_BANDS; ++j) {
    const double fLo = 20.0 * std::pow(1000.0, static_cast<double>(j) / SPECTRUM_BANDS);
    const double fHi = 20.0 * std::pow(1000.0, static_cast<double>(j + 1) / SPECTRUM_BANDS);
    // Bin 0, the constant part, is left out. A band ends one bin before the next one starts, but
    // holds at least one bin: at the low end, where bands are narrower than a bin, neighbours may
    // show the same one. A band that starts above the middle bin finds nothing to read and stays
    // at 0.
    const NativeInt kLo = std::max<NativeInt>(1, Round(fLo / binHz));
    NativeInt kHi = Round(fHi / binHz) - 1;
    kHi = std::min(std::max(kHi, kLo), half);
    double level = 0;
    for (NativeInt k = kLo; k <= kHi; ++k) {
      const auto& a = l[static_cast<size_t>(k)];
      const auto& c = r[static_cast<size_t>(k)];
      level = std::max(level, double(a.Re) * a.Re + double(a.Im) * a.Im);
      level = std::max(level, double(c.Re) * c.Re + double(c.Im) * c.Im);
    }
    s.Bins[static_cast<size_t>(j)] = static_cast<Single>(norm * std::sqrt(level));
  }
  // The time is the middle of the block in seconds. A block of 4096 frames starting at 4096 with a
  // rate of 44100 gets 0.139, and a duration of 0.093.
  s.time = (static_cast<double>(b->Start) + static_cast<double>(n) * 0.5) / rate;
  s.duration = static_cast<double>(n) / rate;
  if (!TakeSpectrumLock()) return;  // a reader holds it: this spectrum is dropped
  // Numbered under the lock from the last published spectrum. Readers take a latest sequence of 0
  // to mean that nothing has been published.
  s.sequence = FLatest.sequence + 1;
  FLatest = s;
  // The ring overwrites its oldest entry once full; FFillCount stops at the ring's size, so a
  // search reads only entries that were written.
  FRing[static_cast<size_t>(FWriteIndex)] = s;
  FWriteIndex = (FWriteIndex + 1) % SPECTRUM_HISTORY;
  FFillCount = std::min(FFillCount + 1, SPECTRUM_HISTORY);
  ReleaseSpectrumLock();
}

bool Tmodosc_MultiBandEQ::TryReadSpectrum(TEQSpectrum& spectrum) {
  // Set before the lock is tried, so the request counts even when this call fails. The first call
  // may well return false, as publishing starts with the blocks processed after it.
  FSpectrumWanted = 1;
  if (!TakeSpectrumLock()) return false;
  const bool ok = FLatest.sequence != 0;
  if (ok) spectrum = FLatest;
  ReleaseSpectrumLock();
  return ok;
}

// Finds the entry with the latest time not after the one asked for. The entire ring is searched
// because blocks need not be processed in time order; of two entries for the same time, the one
// published later wins. On false the caller's spectrum is left unchanged.
bool Tmodosc_MultiBandEQ::TryReadSpectrum(double time, TEQSpectrum& spectrum) {
  FSpectrumWanted = 1;
  if (!TakeSpectrumLock()) return false;
  const TEQSpectrum* best = nullptr;
  for (LongInt i = 0; i < FFillCount; ++i) {
    const TEQSpectrum& e = FRing[static_cast<size_t>(i)];
    if (e.time > time) continue;
    if (!best || e.time > best->time || (e.time == best->time && e.sequence > best->sequence)) best = &e;
  }
  // An entry more than one block length old is refused. With a middle at 0.139 and a duration of
  // 0.093, a request for 0.20 is served and one for 0.24 is not.
  bool ok = best && !(time - best->time > best->duration);
  if (ok) spectrum = *best;
  ReleaseSpectrumLock();
  return ok;
}

// Stores the larger channel magnitude of every bin up to the middle for ReadSpectrum. When a
// reader holds the lock the block is skipped and the earlier capture stays.
void Tmodosc_MultiBandEQ::CaptureSpectrum(POscBufferInfo b) {
  if (!TryLock()) return;
  const NativeInt n = b->Length;
  const NativeInt half = n / 2;
  FCaptured.resize(static_cast<size_t>(half + 1));
  FCapturedWidth = SampleRate() / static_cast<Single>(n);
  const auto& l = b->Frequency[0];
  const auto& r = b->Frequency[1];
  const double inner = 2.0 / static_cast<double>(n);
  // Single values squared cannot overflow a double, so the plain root serves for hypot; the root rises
  // with its argument, so the larger magnitude is the root of the larger square.
  auto bin = [&](NativeInt k, double scale) {
    const auto& lk = l[static_cast<size_t>(k)];
    const auto& rk = r[static_cast<size_t>(k)];
    const double a = double(lk.Re) * lk.Re + double(lk.Im) * lk.Im;
    const double c = double(rk.Re) * rk.Re + double(rk.Im) * rk.Im;
    FCaptured[static_cast<size_t>(k)] = static_cast<Single>(std::sqrt(std::max(a, c)) * scale);
  };
  // Bins 1 ... half - 1 each share their level with a mirror and are scaled by 2 / n. Bin 0 and
  // the middle bin have no partner, so they are done separately below with half that scale.
  NativeInt k = 1;
#if defined(__SSE2__)
  // Two bins at a time with the same double operations (the square root and the larger of two are
  // exact operations, so the results are identical).
  const float* lf = reinterpret_cast<const float*>(l.data());
  const float* rf = reinterpret_cast<const float*>(r.data());
  const __m128d sc = _mm_set1_pd(inner);
  // Two complex Singles (one bin) widened to doubles, loaded through the aliasing-safe integer form.
  auto load = [](const float* p) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  };
  // Runs only while two inner bins remain. With half = 2048 the last pair is 2045 and 2046, and
  // the plain loop after it takes 2047.
  for (; k + 1 < half; k += 2) {
    const __m128d l0 = load(lf + 2 * k), l1 = load(lf + 2 * k + 2);
    const __m128d r0 = load(rf + 2 * k), r1 = load(rf + 2 * k + 2);
    const __m128d lsq0 = _mm_mul_pd(l0, l0), lsq1 = _mm_mul_pd(l1, l1);
    const __m128d rsq0 = _mm_mul_pd(r0, r0), rsq1 = _mm_mul_pd(r1, r1);
    // (re0², re1²) + (im0², im1²)
    const __m128d a = _mm_add_pd(_mm_unpacklo_pd(lsq0, lsq1), _mm_unpackhi_pd(lsq0, lsq1));
    const __m128d c = _mm_add_pd(_mm_unpacklo_pd(rsq0, rsq1), _mm_unpackhi_pd(rsq0, rsq1));
    // std::max(a, c) keeps a unless a < c: maxpd(c, a) gives c only when c > a.
    const __m128d m = _mm_max_pd(c, a);
    const __m128 v = _mm_cvtpd_ps(_mm_mul_pd(_mm_sqrt_pd(m), sc));
    // Writes just the low eight bytes, which are the two bins k and k + 1, so nothing beyond them
    // is touched.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(FCaptured.data() + k), _mm_castps_si128(v));
  }
#endif
  for (; k < half; ++k) bin(k, inner);
  bin(0, inner * 0.5);
  if (half > 0) bin(half, inner * 0.5);
  // ReadSpectrum judges by this tick whether the capture is still fresh.
  FCaptureTime = static_cast<QWord>(GetTicker());
  FHaveCapture = true;
  Unlock();
}

// False means only that the lock was busy. With nothing captured, or a capture more than 250 ticks
// old, the result is true with no bins and a width of 0, so callers must check the bins as well.
bool Tmodosc_MultiBandEQ::ReadSpectrum(TEQSpectrumBins& bins) {
  bins.Bins.clear();
  bins.BinWidth = 0;
  // Room for the copy is made before the lock, which the render thread's block fetch also takes.
  bins.Bins.reserve(static_cast<size_t>(BufferSize / 2 + 1));
  if (!TryLock()) return false;
  if (FHaveCapture && GetTicker() - static_cast<Int64>(FCaptureTime) <= 250) {
    bins.Bins = FCaptured;
    bins.BinWidth = FCapturedWidth;
  }
  Unlock();
  return true;
}

// --- Tmodosc_SaltEQ ---------------------------------------------------------------------------------

Single GetFreqSaltGain(Single frequency, Single salt) {
  // The gain is 1 at 0 Hz and rises towards 1 + ln(1 + salt); the frequency term covers half of
  // the remaining way with every 1000 Hz. For salt = 1 that gives about 1.347 at 1000 Hz and 1.520
  // at 2000 Hz. Salt must stay above -1 for the logarithm to exist.
  return static_cast<Single>(1.0 +
                             std::log(1.0 + static_cast<double>(salt)) *
                                 (1.0 - std::exp(-0.69314718056 * static_cast<double>(frequency) / 1000.0)));
}

void Tmodosc_SaltEQ::Init() {
  TComplexSoundModifierOscillator::Init();
  salt = 0.0f;
  // Gives the table its room during set-up, so that DoEQ can later refill it for blocks up to this
  // size without allocating.
  PrepareShape(BufferSize, SampleRate());
}

void Tmodosc_SaltEQ::SourcesChanged() {
  TComplexSoundModifierOscillator::SourcesChanged();
  PrepareShape(BufferSize, SampleRate());
}

// Fills the table in place when it has room (the render thread's case), else sizes it first.
void Tmodosc_SaltEQ::PrepareShape(NativeInt n, double rate) {
  if (n <= 0) return;
  const size_t bins = static_cast<size_t>(n / 2 + 1);
  if (FShape.capacity() < bins) FShape.reserve(bins);
  FShape.resize(bins);
  for (size_t i = 0; i < bins; ++i) {
    // Narrowed to Single because GetFreqSaltGain takes its frequency so; the table then yields the
    // same gains as the direct computation.
    const auto f = static_cast<Single>(static_cast<double>(i) / static_cast<double>(n) * rate);
    FShape[i] = 1.0 - std::exp(-0.69314718056 * static_cast<double>(f) / 1000.0);
  }
  // DoEQ compares these two with its block to decide whether the table applies, so they must
  // change together with the contents.
  FShapeLength = n;
  FShapeRate = rate;
}

// With salt at 0 or below the gain would add nothing, so the frames come straight from the source
// and no blocks are made. Without a source the sample is left as it was passed in.
void Tmodosc_SaltEQ::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) {
  if (salt.load(std::memory_order_relaxed) > 0) {
    TComplexSoundModifierOscillator::o(mt, sample, t);
  } else if (Source) {
    Source->o(mt, sample, t);
  }
}

// Must choose the same way as o does. When this effect is bypassed, its blocks are not needed, but
// a block effect before it is still rendered and would otherwise be left unprimed.
void Tmodosc_SaltEQ::Prime(Int64 t) {
  if (salt.load(std::memory_order_relaxed) > 0)
    TComplexSoundModifierOscillator::Prime(t);
  else if (auto* b = dynamic_cast<TBlockModifierOscillator*>(Source))
    b->Prime(t);
}

// Scales every bin by GetFreqSaltGain of its frequency. The frequency term depends only on the block
// length and the rate, so it comes from the table; a table that does not fit the block (and has no
// room to be refilled without allocating) leaves the gains to be computed bin by bin.
void Tmodosc_SaltEQ::DoEQ(POscBufferInfo b, int ch) {
  const NativeInt n = b->Length;
  const double rate = SampleRate();
  const Single s = salt.load(std::memory_order_relaxed);
  auto& spec = b->Frequency[static_cast<size_t>(ch)];
  if ((FShapeLength != n || FShapeRate != rate) && n > 0 &&
      FShape.capacity() >= static_cast<size_t>(n / 2 + 1))
    PrepareShape(n, rate);
  if (FShapeLength != n || FShapeRate != rate) {
    for (NativeInt i = 0; i <= n / 2; ++i)
      ScaleBin(
          spec, n, i,
          GetFreqSaltGain(static_cast<Single>(static_cast<double>(i) / static_cast<double>(n) * rate), s));
    return;
  }
  // The part of GetFreqSaltGain that does not depend on frequency, taken out of the loop so that
  // each bin needs only a multiplication and an addition.
  const double lift = std::log(1.0 + static_cast<double>(s));
  TComplex* z = spec.data();
  for (NativeInt i = 0; i <= n / 2; ++i) {
    const auto g = static_cast<Single>(1.0 + lift * FShape[static_cast<size_t>(i)]);
    z[i].Re *= g;
    z[i].Im *= g;
    if (i > 0 && n - i != i) {
      z[n - i].Re *= g;
      z[n - i].Im *= g;
    }
  }
}

void Tmodosc_SaltEQ::Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) {
  TComplexSoundModifierOscillator::Buffer_Process_Sync(b, previous);
  b->ToFrequencyFromSpatial();
  DoEQ(b, 0);
  DoEQ(b, 1);
  b->ToSpatialFromFrequency();
}

// --- Tmodosc_EQ -------------------------------------------------------------------------------------

void Tmodosc_EQ::Init() {
  TComplexSoundModifierOscillator::Init();
  low = 1.0f;
  split = 0.5f;
  high = 1.0f;
}

// The split is a fraction of the sample rate, not of the Nyquist frequency, so 0.5 is the middle
// bin. With n = 4096 and split = 0.25, bins 0 ... 1023 take the low gain and 1024 ... 2048 the
// high one.
void Tmodosc_EQ::DoEQ(POscBufferInfo b, int ch) {
  const NativeInt n = b->Length;
  const Single lo = low, hi = high, sp = split;
  auto& spec = b->Frequency[static_cast<size_t>(ch)];
  // Bin i and its mirror take the gain of i together, so the block stays real.
  for (NativeInt i = 0; i <= n / 2; ++i)
    ScaleBin(spec, n, i, static_cast<Single>(i) / static_cast<Single>(n) >= sp ? hi : lo);
}

void Tmodosc_EQ::Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) {
  TComplexSoundModifierOscillator::Buffer_Process_Sync(b, previous);
  b->ToFrequencyFromSpatial();
  DoEQ(b, 0);
  DoEQ(b, 1);
  b->ToSpatialFromFrequency();
}

// --- Tmodosc_SpectrumShift --------------------------------------------------------------------------

void Tmodosc_SpectrumShift::Init() {
  TComplexSoundModifierOscillator::Init();
  SetBufferSize(16384);
  // A single grid means that blocks follow one another without overlapping.
  OverSamples = 1;
  shift = 0.0f;
}

// Shifts in octaves: each bin takes its magnitude from the bin at i / 2^shift. With a shift of 1,
// bin 100 reads bin 50; with -1 it reads bin 200. A shift of 0 leaves the spectrum untouched.
void Tmodosc_SpectrumShift::DoIt(POscBufferInfo b, POscBufferInfo previous, int ch) {
  const double sh = shift.load(std::memory_order_relaxed);
  if (sh == 0) return;
  const NativeInt n = b->Length;
  const NativeInt half = n / 2;
  const double ratio = std::pow(2.0, sh);
  auto& spec = b->Frequency[static_cast<size_t>(ch)];
  // The previous block's phases are read with this block's bin numbers, so a block of another size
  // cannot serve. Without one, the source bin's own phase stands in.
  const bool havePrev = previous && previous->Work.size() == b->Work.size();
  auto wrap = [](double a) {
    while (a > M_PI) a -= 2 * M_PI;
    while (a < -M_PI) a += 2 * M_PI;
    return a;
  };
  auto step = [&](NativeInt i) {
    // On a downward shift the upper bins would read beyond the middle; the clamp makes them repeat
    // the middle bin instead of reaching into the mirrored half.
    const NativeInt s = std::clamp<NativeInt>(Round(static_cast<double>(i) / ratio), 0, half);
    const TComplex src = spec[static_cast<size_t>(s)];
    const double mag = std::sqrt(double(src.Re) * src.Re + double(src.Im) * src.Im);
    const double phase = std::atan2(double(src.Im), double(src.Re));
    const double prevPhase = havePrev ? previous->Work[static_cast<size_t>(i)] : phase;
    const double expected = (static_cast<double>(half * i) / static_cast<double>(n)) * 2 * M_PI;
    const double delta = wrap(phase - prevPhase - expected);
    const double np = prevPhase + expected + delta;
    spec[static_cast<size_t>(i)] = {static_cast<Single>(mag * std::cos(np)),
                                    static_cast<Single>(mag * std::sin(np))};
    // The mirror gets the conjugate, which is what makes the inverse transform real. Bin 0 has
    // none.
    if (i > 0)
      spec[static_cast<size_t>(n - i)] = {spec[static_cast<size_t>(i)].Re, -spec[static_cast<size_t>(i)].Im};
    b->Work[static_cast<size_t>(i)] = wrap(np);
  };
  // The spectrum is rewritten in place, so the direction matters. Shifting up reads from lower
  // bins, which a walk from the top has not yet overwritten; shifting down reads from higher ones
  // and needs the opposite walk. The mirrored writes land at or above the middle and do not
  // disturb either.
  if (sh > 0) {
    for (NativeInt i = half; i >= 0; --i) step(i);
  } else {
    for (NativeInt i = 0; i <= half; ++i) step(i);
  }
  // For an even length the middle bin is its own mirror, and a real signal requires its imaginary
  // part to be zero.
  if (n % 2 == 0) spec[static_cast<size_t>(half)].Im = 0.0f;
}

void Tmodosc_SpectrumShift::Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) {
  TComplexSoundModifierOscillator::Buffer_Process_Sync(b, previous);
  b->ToFrequencyFromSpatial();
  DoIt(b, previous, 0);
  DoIt(b, previous, 1);
  b->ToSpatialFromFrequency();
}

// --- Tmodosc_Delay ----------------------------------------------------------------------------------

void Tmodosc_Delay::Init() {
  TComplexSoundModifierOscillator::Init();
  // The echo's own filter: a gain of 0 below the cutoff and 1 above it, so only the higher part of
  // the sound is repeated.
  FFilter = New<Tmodosc_MultiBandEQ>();
  FFilter->SetBandCount(2);
  FFilter->SetBands(0, 0.0f);
  FFilter->SetBands(1, 1.0f);
  FFilter->SetCrossovers(0, 500.0f);
  FFilter->RecalcCrossovers();
  leftDelay = 0.4f;
  rightDelay = 0.2f;
  mix = 0.1f;
}

void Tmodosc_Delay::Detach() {
  // FFilter is cleared before the filter is taken down, so methods here that test it find null and
  // not an object being freed. The filter lets go of the source before it is freed, and the flag
  // keeps a repeated Detach from doing this again.
  if (!Detached && FFilter) {
    Tmodosc_MultiBandEQ* f = FFilter;
    FFilter = nullptr;
    f->SetSource(nullptr);
    f->Free();
  }
  TComplexSoundModifierOscillator::Detach();
}

void Tmodosc_Delay::SourcesChanged() {
  TComplexSoundModifierOscillator::SourcesChanged();
  // The filter reads the same source as this effect, so it has to follow each change.
  if (FFilter) FFilter->SetSource(Source);
}

Single Tmodosc_Delay::GetCutoffFrequency() const {
  return FFilter ? FFilter->GetCrossovers(0) : 0.0f;
}

void Tmodosc_Delay::SetCutoffFrequency(Single hz) {
  if (FFilter) FFilter->SetCrossovers(0, hz);
}

// Adds the filtered sound from leftDelay and rightDelay seconds earlier, scaled by mix, to the
// frames already in the block. The filter is asked frame by frame and runs its own blocks on the
// source; its reads are bracketed by the begin and end messages.
void Tmodosc_Delay::Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) {
  TComplexSoundModifierOscillator::Buffer_Process_Sync(b, previous);
  if (!FFilter) return;
  TStereoSoundSample s;
  FFilter->o(mtBeginWindow, s, b->Start);
  const double ld = leftDelay, rd = rightDelay, m = mix;
  for (NativeInt i = 0; i < b->Length; ++i) {
    const Int64 t = b->Start + i;
    double left, right;
    // Equal delays need one read for both channels. A delay of 0.4 is 17640 frames, so frame 20000
    // receives the filtered frame 2360.
    if (ld == rd) {
      FFilter->o(mtGetSample, s, Round(static_cast<double>(t) - ld * 44100));
      left = s.Left;
      right = s.Right;
    } else {
      FFilter->o(mtGetSample, s, Round(static_cast<double>(t) - ld * 44100));
      left = s.Left;
      FFilter->o(mtGetSample, s, Round(static_cast<double>(t) - rd * 44100));
      right = s.Right;
    }
    b->Spatial[0][static_cast<size_t>(i)].Re += static_cast<Single>(left * m);
    b->Spatial[1][static_cast<size_t>(i)].Re += static_cast<Single>(right * m);
  }
  FFilter->o(mtEndWindow, s, b->Start);
}

// --- Tmodosc_SimpleEQ -------------------------------------------------------------------------------

void Tmodosc_SimpleEQ::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) {
  if (!Source) return;
  Source->o(mt, sample, t);
  TStereoSoundSample s;
  for (Int64 k = 1; k <= 16; ++k) {
    // Reset for every read, so that a source which leaves the sample untouched does not add the
    // previous frame again.
    s.Init();
    Source->o(mt, s, std::max<Int64>(t - k, 0));
    sample = sample + s;
  }
  sample = sample * 0.0625;
}

}  // namespace zp
