/*
 * Keeps a sliding window of decoded sound blocks in memory so that the reader can copy them
 * without touching the file. The reader's requests move the window start, and a pooled worker
 * thread fills slots from there on, nearest block first. Each slot's atomic state is either a
 * block number, meaning finished samples, or a marker for free, filling or copying. Whoever
 * switches a slot to filling or copying owns its contents until it stores another state, so no
 * lock is held during file reads or copies.
 */
#include "audio/sources/read_ahead.h"

#include <algorithm>
#include <chrono>

#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/thread_pool.h"

namespace zp {

// Reads the window, then sleeps until the window moves (or a slice passes, to notice a stop).
class TReadAheadThread : public TManagedThread {
  ZP_CLASS(TReadAheadThread, TManagedThread)
 public:
  TSoundReadAhead* Owner = nullptr;

 protected:
  void DoExecute() override {
    TSoundReadAhead* o = Owner;
    if (!o || StopRequested() || o->FStopping.load()) return;
    // Wakes asked for before this pass are answered by it.
    o->FWakePending.store(false, std::memory_order_release);
    while (o->FWork.try_acquire()) {
    }
    bool busy = false;
    // After an error busy stays false, so the next attempt follows a wake or the 50 ms slice
    // instead of spinning on a failing file.
    try {
      busy = o->FillWindow();
    } catch (const std::exception& e) {
      Log(u"read-ahead of " + o->FSource.FileName + u" failed: " + ExceptionText(e));
    }
    if (!busy) (void)o->FWork.try_acquire_for(std::chrono::milliseconds(50));
  }
};

TSoundReadAhead::TSoundReadAhead(const TSource& source, Int64 blockFrames, int slots)
    : FSource(source), FBlockFrames(std::max<Int64>(1, blockFrames)) {
  const Int64 frameBytes = FSource.Decoding.FrameBytes;
  if (!FSource.Decoding.Decode || frameBytes <= 0)
    throw EStreamError(u"Read-ahead needs a frame conversion with a block form");
  // Rounds up so that a partial last block counts: 100000 frames in blocks of 4096 give 25 blocks,
  // the last with 1696 frames.
  FBlockCount = (std::max<Int64>(0, FSource.FrameCount) + FBlockFrames - 1) / FBlockFrames;
  FFile = std::make_unique<TFileStream>(FSource.FileName, static_cast<Word>(fmOpenRead | fmShareDenyNone));
  FSlots = std::vector<TSlot>(static_cast<size_t>(std::max(2, slots)));
  for (TSlot& s : FSlots) s.Samples.resize(static_cast<size_t>(FBlockFrames));
  FBytes.resize(static_cast<size_t>(FBlockFrames * frameBytes));
  auto* t = TPM()->NeedThread<TReadAheadThread>(nullptr);
  t->Owner = this;
  t->SetName(u"Sound read-ahead");
  t->Loop = true;
  FThread = t;
  // Started last, because the worker uses the file, slots and byte buffer at once.
  t->Start();
}

TSoundReadAhead::~TSoundReadAhead() {
  // Set before the wake, so that the woken worker sees it. The thread must be handed back before
  // the members it uses are destroyed.
  FStopping.store(true);
  Wake();
  TReadAheadThread* t = FThread;
  FThread = nullptr;
  if (auto* pool = TPM()) pool->NoNeedThread(t);  // waits for the running pass to end
}

bool TSoundReadAhead::InWindow(Int64 block, Int64 start) const {
  const Int64 n = static_cast<Int64>(FSlots.size());
  if (FSource.Loop && FBlockCount > 0) {
    // The distance wraps at the end of a loop. With 10 blocks, 4 slots and start 8, the window is
    // 8, 9, 0, 1: block 1 gives -7, then 3, and is inside; block 2 gives 4 and is outside.
    Int64 d = (block - start) % FBlockCount;
    if (d < 0) d += FBlockCount;
    return d < n;
  }
  return block >= start && block < start + n;
}

bool TSoundReadAhead::Holds(Int64 block) const {
  for (const TSlot& s : FSlots)
    if (s.State.load(std::memory_order_acquire) == block) return true;
  return false;
}

// Takes a free slot first, then a finished block that has left the window. The exchange fails if
// the reader has just begun copying that slot. Returns null when no slot can be given up.
TSoundReadAhead::TSlot* TSoundReadAhead::ClaimSlot(Int64 start) {
  for (TSlot& s : FSlots) {
    Int64 expected = FREE;
    if (s.State.compare_exchange_strong(expected, FILLING, std::memory_order_acquire)) return &s;
  }
  for (TSlot& s : FSlots) {
    Int64 held = s.State.load(std::memory_order_acquire);
    if (held >= 0 && !InWindow(held, start) &&
        s.State.compare_exchange_strong(held, FILLING, std::memory_order_acquire))
      return &s;
  }
  return nullptr;
}

// True asks the thread for another pass at once, because a block was read or the window moved;
// false lets it sleep.
bool TSoundReadAhead::FillWindow() {
  const Int64 start = FWindowStart.load(std::memory_order_acquire);
  const Int64 n = static_cast<Int64>(FSlots.size());
  bool read = false;
  for (Int64 i = 0; i < n && !FStopping.load(std::memory_order_relaxed); ++i) {
    Int64 block = start + i;
    if (FSource.Loop && FBlockCount > 0) block %= FBlockCount;
    if (block < 0 || block >= FBlockCount) break;
    if (Holds(block)) continue;
    // The reader moved: start again from its new window.
    if (FWindowStart.load(std::memory_order_acquire) != start) return true;
    TSlot* slot = ClaimSlot(start);
    if (!slot) break;
    ReadBlock(block, *slot);
    read = true;
  }
  return read;
}

// The slot must already be claimed as filling. If reading raises, it becomes free again, so the
// block can be retried.
void TSoundReadAhead::ReadBlock(Int64 block, TSlot& slot) {
  const Int64 frameBytes = FSource.Decoding.FrameBytes;
  const Int64 first = block * FBlockFrames;
  const Int64 frames = std::min(FBlockFrames, FSource.FrameCount - first);
  Int64 done = 0;
  try {
    FFile->Seek(FSource.DataStart + first * frameBytes, soBeginning);
    const Int64 want = frames * frameBytes;
    while (done < want) {
      const Int64 got = FFile->Read(FBytes.data() + done, want - done);
      if (got < 1) break;
      done += got;
    }
  } catch (...) {
    slot.State.store(FREE, std::memory_order_release);
    throw;
  }
  // A short file gives a short block; a block with no frames is published too, so the worker does not
  // read it again and again: the reader counts it as a miss.
  slot.Frames = done / frameBytes;
  if (slot.Frames > 0) FSource.Decoding.Decode(FBytes.data(), slot.Frames, slot.Samples.data());
  // Publishes the slot: the release store makes its samples and frame count visible to a thread
  // that acquires this block number.
  slot.State.store(block, std::memory_order_release);
  FBlocksRead.fetch_add(1, std::memory_order_relaxed);
  if (FWaiters.load() > 0) FFilled.release();
}

// Never waits for the file: a block that is not ready returns 0 and wakes the worker. The out
// buffer needs room for a whole block.
Int64 TSoundReadAhead::Take(Int64 block, TStereoSoundSample* out) {
  if (FWindowStart.exchange(block, std::memory_order_acq_rel) != block) Wake();
  for (TSlot& s : FSlots) {
    Int64 expected = block;
    if (!s.State.compare_exchange_strong(expected, COPYING, std::memory_order_acquire)) continue;
    const Int64 frames = s.Frames;
    std::copy_n(s.Samples.data(), frames, out);
    s.State.store(block, std::memory_order_release);
    if (frames > 0) return frames;
    break;
  }
  // Repeated requests for the same missing block count as one miss.
  if (block != FLastMiss) {
    FLastMiss = block;
    FMisses.fetch_add(1, std::memory_order_relaxed);
  }
  Wake();
  return 0;
}

bool TSoundReadAhead::WaitReady(Int64 block, int ms) {
  if (block < 0 || block >= FBlockCount) return false;
  if (FWindowStart.exchange(block, std::memory_order_acq_rel) != block) Wake();
  const Int64 deadline = GetTicker() + ms;
  // Registered before the first check, so that a block finished later finds a waiter to signal.
  FWaiters.fetch_add(1);
  bool ready = Holds(block);
  // A signal may belong to another block, so each wait is at most 20 ms and the slots are checked
  // again. Ready can also mean a block without frames, for which Take still returns 0.
  while (!ready) {
    const Int64 left = deadline - GetTicker();
    if (left <= 0) break;
    (void)FFilled.try_acquire_for(std::chrono::milliseconds(std::min<Int64>(left, 20)));
    ready = Holds(block);
  }
  FWaiters.fetch_sub(1);
  return ready;
}

}  // namespace zp
