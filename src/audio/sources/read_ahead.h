// Background read-ahead of a file-backed sound stream. A worker thread reads and converts the blocks
// ahead of the frame the stream last asked for and keeps them in a fixed ring, so the audio render
// thread copies a ready block and never reads the file, allocates or waits. A block that is not ready
// yet is a miss: the stream plays silence for it, the miss is counted and the worker is woken to read
// from there.
//
// Each slot of the ring moves between four states, always by an atomic exchange, so the reader and the
// worker never touch one slot's frames at the same time:
//   free -> filling (worker) -> ready(block) -> copying (reader) -> ready(block)
//   ready(block outside the window) -> filling (worker reuses it)
#pragma once

#include <atomic>
#include <memory>
#include <semaphore>
#include <vector>

#include "audio/sources/sound_stream.h"

namespace zp {

class TReadAheadThread;

class TSoundReadAhead {
 public:
  // Where the frames lie: the file, the byte offset of frame 0, the frame count and the conversion of
  // raw frames to stereo samples (its FrameBytes is the size of one frame).
  struct TSource {
    UnicodeString FileName;
    Int64 DataStart = 0;
    Int64 FrameCount = 0;
    TFrameDecoding Decoding;
    bool Loop = false;
  };

  // blockFrames frames per block, slots blocks in the ring (the window read ahead). Opens the file and
  // sizes every buffer here; the worker starts with the window at frame 0.
  TSoundReadAhead(const TSource& source, Int64 blockFrames, int slots);
  ~TSoundReadAhead();
  TSoundReadAhead(const TSoundReadAhead&) = delete;
  TSoundReadAhead& operator=(const TSoundReadAhead&) = delete;

  // Render side. Copies block `block` into out (blockFrames samples) and answers its frame count, or 0
  // when the block is not ready (counted as a miss). Either way the window moves to start at `block`.
  Int64 Take(Int64 block, TStereoSoundSample* out);

  // Any other thread: true once block `block` is ready, waiting up to ms milliseconds for it.
  bool WaitReady(Int64 block, int ms);

  Int64 BlockFrames() const { return FBlockFrames; }
  Int64 BlockCount() const { return FBlockCount; }
  Int64 Misses() const { return FMisses.load(std::memory_order_relaxed); }
  Int64 BlocksRead() const { return FBlocksRead.load(std::memory_order_relaxed); }

 private:
  friend class TReadAheadThread;
  static constexpr Int64 FREE = -1;
  static constexpr Int64 FILLING = -2;
  static constexpr Int64 COPYING = -3;

  struct TSlot {
    std::atomic<Int64> State{FREE};
    Int64 Frames = 0;
    std::vector<TStereoSoundSample> Samples;
  };

  // Worker side: reads every block of the window that no slot holds; false when there was none.
  bool FillWindow();
  bool Holds(Int64 block) const;
  bool InWindow(Int64 block, Int64 start) const;
  TSlot* ClaimSlot(Int64 start);
  void ReadBlock(Int64 block, TSlot& slot);
  // Wakes the worker at most once per pass (the semaphore's count stays bounded).
  void Wake() {
    if (!FWakePending.exchange(true, std::memory_order_acq_rel)) FWork.release();
  }

  TSource FSource;
  Int64 FBlockFrames;
  Int64 FBlockCount;
  std::unique_ptr<TStream> FFile;
  std::vector<TSlot> FSlots;
  std::vector<Byte> FBytes;
  std::atomic<Int64> FWindowStart{0};
  std::atomic<Int64> FMisses{0};
  std::atomic<Int64> FBlocksRead{0};
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FWakePending{false};
  // The block that missed last (the render thread's own): a block that stays missing counts once.
  Int64 FLastMiss = -1;
  std::counting_semaphore<8> FWork{0};
  // Readers other than the render thread wait here for the worker's next block.
  std::counting_semaphore<1 << 20> FFilled{0};
  std::atomic<int> FWaiters{0};
  TReadAheadThread* FThread = nullptr;
};

}  // namespace zp
