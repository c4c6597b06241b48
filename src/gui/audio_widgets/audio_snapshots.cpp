/*
 * Carries meter levels and spectra between two threads through atomics alone. A level publish
 * stores three independent clamped values and then bumps a counter. A spectrum publish brackets
 * its stores with two increments, so the counter is odd during the write and even once the data is
 * whole. The copy is accepted when the counter reads the same before and after it, and the reader
 * object remembers the last accepted number to skip repeats. The odd/even scheme needs a single
 * publishing thread per spectrum.
 */
#include "gui/audio_widgets/audio_snapshots.h"

#include <algorithm>

namespace zp {

namespace {

Single Level01(Single v) {
  // NaN fails the self-comparison and becomes 0; std::clamp alone would let it through.
  return v == v ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

constexpr int kReadTries = 4;

}  // namespace

void TZDLevelSnapshot::Publish(Single low, Single mid, Single high) noexcept {
  FValues[0].store(Level01(low), std::memory_order_relaxed);
  FValues[1].store(Level01(mid), std::memory_order_relaxed);
  FValues[2].store(Level01(high), std::memory_order_relaxed);
  FSequence.fetch_add(1, std::memory_order_release);
}

Single TZDLevelSnapshot::Level(LongInt band) const noexcept {
  return FValues[std::clamp(band, 0, 2)].load(std::memory_order_relaxed);
}

void TZDSpectrumSnapshot::Publish(const Single* bins, LongInt count, Double lowHz, Double highHz) noexcept {
  count = std::clamp(count, 0, Capacity);
  // Odd while the publish runs. The values are stored with release and read with acquire, so a reader
  // that saw any of them also sees the sequence change and discards its copy (no fences: the thread
  // sanitizer does not model them).
  FSequence.fetch_add(1, std::memory_order_acq_rel);
  FCount.store(count, std::memory_order_release);
  FLowHz.store(lowHz, std::memory_order_release);
  FHighHz.store(highHz, std::memory_order_release);
  for (LongInt i = 0; i < count; ++i) FBins[i].store(bins[i], std::memory_order_release);
  FSequence.fetch_add(1, std::memory_order_release);
}

bool TZDSpectrumSnapshot::Read(std::vector<Single>& bins, Double& lowHz, Double& highHz,
                               LongWord* sequence) const {
  // With full capacity reserved up front, the resizes in the retry loop do not reallocate.
  bins.reserve(size_t(Capacity));
  for (int attempt = 0; attempt < kReadTries; ++attempt) {
    const LongWord before = FSequence.load(std::memory_order_acquire);
    if (before == 0) return false;
    if (before & 1u) continue;
    const LongInt count = FCount.load(std::memory_order_acquire);
    bins.resize(size_t(count));
    for (LongInt i = 0; i < count; ++i) bins[size_t(i)] = FBins[i].load(std::memory_order_acquire);
    const Double lo = FLowHz.load(std::memory_order_acquire), hi = FHighHz.load(std::memory_order_acquire);
    if (FSequence.load(std::memory_order_acquire) != before) continue;
    lowHz = lo;
    highHz = hi;
    if (sequence) *sequence = before;
    return true;
  }
  return false;
}

bool TZDSpectrumReader::ReadNew(const TZDSpectrumSnapshot& snapshot, std::vector<Single>& bins, Double& lowHz,
                                Double& highHz) {
  if (snapshot.Sequence() == FLast) return false;
  LongWord seq = 0;
  // A publish may land after the check above, so FLast takes the number of the copy actually made,
  // not the one peeked at.
  if (!snapshot.Read(bins, lowHz, highHz, &seq) || seq == FLast) return false;
  FLast = seq;
  return true;
}

}  // namespace zp
