// Lock-free hand-over of meter levels and spectra from the audio side to the widgets. The render
// thread publishes into a snapshot it owns (no lock, no allocation, no waiting); the GUI thread copies
// the latest consistent values out on its heartbeat and feeds the widgets (TZDFader::SetLevel,
// TZDWaveScrubber::SetMeter, TZDCrossoverEQ::SetSpectrum). A reader never blocks the writer: when a
// publish is under way it tries a few times and otherwise keeps what it showed last.
#pragma once

#include <atomic>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

// Up to three levels 0..1 (low, mid, high; a fader uses the first), each an atomic value, so a
// reader may mix two publishes of different bands but never sees a torn number.
class TZDLevelSnapshot {
 public:
  // Render thread: values outside 0..1 and NaN are stored clamped (NaN as 0).
  void Publish(Single low, Single mid, Single high) noexcept;
  void Publish(Single level) noexcept { Publish(level, level, level); }
  // GUI thread.
  Single Level(LongInt band) const noexcept;
  LongWord Sequence() const noexcept { return FSequence.load(std::memory_order_acquire); }

 private:
  std::atomic<Single> FValues[3] = {};
  std::atomic<LongWord> FSequence{0};
};

// A spectrum of up to Capacity bins over lowHz..highHz, behind a sequence counter (odd while a
// publish is in progress), so a reader copies either one whole publish or nothing.
class TZDSpectrumSnapshot {
 public:
  static constexpr LongInt Capacity = 1024;

  // Render thread: at most Capacity bins are kept; never allocates or waits.
  void Publish(const Single* bins, LongInt count, Double lowHz, Double highHz) noexcept;
  // GUI thread: copies the latest whole publish; false when none was published yet or a publish
  // kept overlapping the copy (bins then holds nothing useful and the widget keeps what it shows).
  bool Read(std::vector<Single>& bins, Double& lowHz, Double& highHz, LongWord* sequence = nullptr) const;
  LongWord Sequence() const noexcept { return FSequence.load(std::memory_order_acquire); }

 private:
  std::atomic<LongWord> FSequence{0};
  std::atomic<LongInt> FCount{0};
  std::atomic<Double> FLowHz{0}, FHighHz{0};
  std::atomic<Single> FBins[Capacity] = {};
};

// The GUI side's view of one spectrum snapshot: reads only publishes it has not seen, so a spectrum
// that is no longer fed is not fed again and sinks away in the equaliser.
class TZDSpectrumReader {
 public:
  bool ReadNew(const TZDSpectrumSnapshot& snapshot, std::vector<Single>& bins, Double& lowHz, Double& highHz);

 private:
  LongWord FLast = 0;
};

}  // namespace zp
