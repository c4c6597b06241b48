/*
 * Supplies the audio code with its clocks, holds process-wide counters, and queues log lines so
 * that a caller of DeferLog never runs Log itself. Writers take a number from gWriteIndex and fill
 * the matching slot of a fixed ring; DrainDeferredLog follows with gReadIndex, formats the ready
 * slots and passes them to Log. A full ring loses new lines and counts them, so the drain has to
 * run regularly.
 */
#include "audio/graph/audio_clock.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"

namespace zp {

// Units per second of the AudioPerfNow scale. Zero means unset: AudioPerfMs then stores 1000000,
// and a value already there is kept.
std::atomic<Int64> gAudioPerfFreq{0};
std::atomic<Int64> AudioProfBlocks{0};
std::atomic<Int64> AudioProfBlockCount{0};
std::atomic<Int64> AudioProfBlockMax{0};
std::atomic<const TClass*> AudioProfBlockMaxClass{nullptr};
std::atomic<LongInt> AudioProfBlockMaxLen{0};
std::atomic<Int64> AudioProfStems{0};
std::atomic<Int64> AudioProfRemaster{0};
std::atomic<Int64> AudioProfPrime{0};
std::atomic<Int64> AudioProfPrimes{0};
std::atomic<LongInt> LiveSoundStreams{0};
std::atomic<Int64> LiveSoundStreamBytes{0};
std::atomic<LongInt> LiveStreamOscillators{0};
std::atomic<LongInt> LiveStemChannels{0};
std::atomic<Int64> AudioDropouts{0};

namespace {
std::atomic<TSoundClockHook> gSoundClockHook{nullptr};
}  // namespace

void SetSoundClockHook(TSoundClockHook hook) {
  gSoundClockHook = hook;
}

// An installed hook replaces the steady clock entirely; setting it to null brings the steady clock
// back.
double SoundNowSeconds() {
  if (auto hook = gSoundClockHook.load(std::memory_order_relaxed)) return hook();
  // The steady clock is CLOCK_MONOTONIC, counted in nanoseconds.
  const Int64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  return static_cast<double>(ns) / NANOSECONDS;
}

Int64 AudioPerfNow() {
  const UInt64 ms = PlatformTickCount();
  if (ms > static_cast<UInt64>(INT64_MAX / 1000)) throw EIntOverflow(u"Arithmetic overflow");
  return static_cast<Int64>(ms) * 1000;
}

// Computed in single precision, so large deltas are rounded. With the default frequency a delta of
// 250000 gives 250000 * 1000 / 1000000 = 250 ms.
double AudioPerfMs(Int64 delta) {
  Int64 expected = 0;
  gAudioPerfFreq.compare_exchange_strong(expected, 1000000);
  return static_cast<double>(static_cast<float>(delta) * 1000.0f / static_cast<float>(gAudioPerfFreq.load()));
}

// The counters are read one after another, so the line is no exact snapshot while streams come and
// go. The shift rounds down to whole MB: 1572864 bytes print as 1.
UnicodeString LiveAudioObjects() {
  return u"live: " + IntToStr(LiveSoundStreams.load()) + u" sound streams (" +
         IntToStr(LiveSoundStreamBytes.load() >> 20) + u" MB decoded), " +
         IntToStr(LiveStreamOscillators.load()) + u" stream oscillators, " +
         IntToStr(LiveStemChannels.load()) + u" stem channels";
}

namespace {

constexpr int SLOTS = 64;
constexpr int TEXT = 480;

// State decides who may touch the plain fields: the writer that moved it from 0 to 1, then the
// drain once it is 2. Sender is only printed as an address, never dereferenced by the drain, so
// the object may be gone by then; the SenderClass text must still exist.
struct TDeferredSlot {
  std::atomic<int> State{0};  // 0 free, 1 being written, 2 ready
  const TObject* Sender = nullptr;
  const char16_t* SenderClass = nullptr;
  char Text[TEXT];
};

TDeferredSlot gSlots[SLOTS];
std::atomic<UInt64> gWriteIndex{0};
UInt64 gReadIndex = 0;  // only the draining thread moves it
std::atomic<Int64> gDropped{0};
std::atomic<bool> gDraining{false};

}  // namespace

void DeferLog(const TObject* sender, const char* utf8Text) noexcept {
  const UInt64 idx = gWriteIndex.fetch_add(1, std::memory_order_relaxed);
  TDeferredSlot& slot = gSlots[idx % SLOTS];
  int expected = 0;
  if (!slot.State.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
    // The slot was not drained yet: the line is dropped rather than waited for.
    gDropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  slot.Sender = sender;
  slot.SenderClass = sender ? sender->ClassType().Name() : nullptr;
  std::snprintf(slot.Text, TEXT, "%s", utf8Text);
  // Release makes the fields written above visible to a drain that reads 2.
  slot.State.store(2, std::memory_order_release);
}

int DrainDeferredLog() {
  // Lets one drain in at a time, which protects the non-atomic gReadIndex; a second caller, or a
  // call made from within Log, gets 0.
  if (gDraining.exchange(true)) return 0;
  int n = 0;
  const UInt64 end = gWriteIndex.load(std::memory_order_acquire);
  // Lines that were dropped leave free slots behind: skip them.
  if (end > gReadIndex + SLOTS) gReadIndex = end - SLOTS;
  while (gReadIndex < end) {
    TDeferredSlot& slot = gSlots[gReadIndex % SLOTS];
    const int st = slot.State.load(std::memory_order_acquire);
    if (st == 1) break;  // still being written; the next drain takes it
    if (st == 2) {
      UnicodeString line;
      if (slot.SenderClass) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "@%016llX: ",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(slot.Sender)));
        line = UnicodeString(slot.SenderClass) + UTF8ToString(buf);
      }
      line += UTF8ToString(slot.Text);
      // The text is already copied into line, so writers can reuse the slot while Log runs.
      slot.State.store(0, std::memory_order_release);
      Log(line);
      ++n;
    }
    ++gReadIndex;
  }
  gDraining = false;
  return n;
}

Int64 DeferredLogDropped() {
  return gDropped.load();
}

}  // namespace zp
