// Block processing for effects that work on whole blocks of frames (equalisers, spectrum work). The
// source signal is cut into overlapping blocks of BufferSize frames on OverSamples staggered grids;
// each block is fetched once, processed, kept in a pool of 64 and mixed into the output frames with
// bell-shaped weights so that block seams cross-fade. Everything a block needs is allocated when the
// block size is set, never while rendering.
#pragma once

#include <array>
#include <vector>

#include "audio/effects/fft.h"
#include "audio/graph/oscillator.h"
#include "foundation/commands/command.h"

namespace zp {

class Tcmd_BufferProcess;

// One block of the pool. A block may be processed on a worker (Command set); the thread that owns the
// modifier is the only one that starts, waits for, reuses or frees blocks, and each of those steps
// first waits for the worker, so a block's arrays never change or go away under it.
struct TOscBufferInfo {
  std::vector<double> Work;
  std::array<std::vector<TComplex>, 2> Spatial;
  std::array<std::vector<TComplex>, 2> Frequency;
  std::array<std::vector<TComplex>, 2> Scratch;
  bool Allocated = false;
  Int64 Start = -1;
  NativeInt Length = 0;
  bool PreProcessed = false;
  bool Processed = false;
  Tcmd_BufferProcess* Command = nullptr;
  NativeInt OverSampleIndex = 0;
  TFFTplan FFTPlan;

  void Init();
  void AllocateBuffers(NativeInt n);
  void CreateFFTPlans();
  void DestroyFFTPlans() {}
  void FreeBuffers();
  void Cleanup() { FreeBuffers(); }
  void Reuse();
  // Waits without limit for the worker processing the block and frees its command; the worker's
  // failure is raised after the command is gone.
  void FinishProcessing();
  bool Processing() const { return Command != nullptr; }
  bool IsHalf() const { return Length != 0 && Start % Length != 0; }
  void ToFrequencyFromSpatial();
  void ToSpatialFromFrequency();
};
using POscBufferInfo = TOscBufferInfo*;

// The base of the block effects: the block grid, the pool and the fetch from the source.
class TBlockModifierOscillator : public TSoundModifierOscillator {
  ZP_CLASS(TBlockModifierOscillator, TSoundModifierOscillator)
 public:
  static constexpr int POOL_SIZE = 64;

  void Init() override;
  void Detach() override;
  void SourcesChanged() override;

  // A block effect fetches and prepares a block here.
  virtual void Buffer_PreProcess_Sync(POscBufferInfo /*b*/) {}
  // The block's signal processing; bPrevious is the block of the same grid one block earlier when the
  // pool still holds it.
  virtual void Buffer_Process_Sync(POscBufferInfo /*b*/, POscBufferInfo /*bPrevious*/) {}

  Int64 GetBufferBase(Int64 iPosition, NativeInt iOverSample) const;
  NativeInt IndexOfBuffer(Int64 iPosition, NativeInt iOverSample) const;
  NativeInt IndexOfAnyBuffer(POscBufferInfo b) const;
  bool SetupNewBuffer(Int64 iPosition, NativeInt iOverSample);
  void SetNewPrimaryBuffer(NativeInt i);
  void SetNewSecondaryBuffer(NativeInt i);
  void NeedBuffer(Int64 iPosition, NativeInt iOverSample);
  // Prepares now every block that rendering the frame at sample time t needs (fetching the source,
  // which prepares the source's own blocks in turn, and processing), so that the render that starts at
  // t finds them ready and its first buffer costs what a later one costs. For a set-up step off the
  // render thread; what is rendered afterwards is what it would have been without it.
  virtual void Prime(Int64 t);
  Single GetOverSampleWeight(NativeInt i);
  // A block's weight for the frame d samples into it: 1 when the coverage is unweighted, else from the
  // weight table when it is known to be made (`table`), or worked out.
  double CoverageWeight(bool weighted, bool table, Int64 d) {
    if (!weighted) return 1.0;
    return table ? static_cast<double>(OverSampleWeights[static_cast<size_t>(d)])
                 : static_cast<double>(GetOverSampleWeight(static_cast<NativeInt>(d)));
  }
  Single NyquistFrequency();
  Single SampleRate();
  void SetBufferSize(LongInt n);
  void AllocateBuffers(LongInt n);
  // Waits for every block still on a worker, then frees the blocks' arrays. Every block is waited for
  // even when one worker failed; the first failure is raised after the arrays are freed.
  void FreeBuffers();

  void Buffer_FetchForward(POscBufferInfo b);
  void Buffer_PreProcess(POscBufferInfo b);
  void Buffer_Process(POscBufferInfo b);
  // Processes block b on a worker of the background processor (Buffer_Process_Sync(b, nullptr)); the
  // block's FinishProcessing waits for it. The render path never calls this: it processes the blocks
  // it needs itself and only waits for blocks handed to a worker.
  void PreProcess(POscBufferInfo b);

  NativeInt OverSamples = 2;
  LongInt BufferSize = 4096;
  // Counts the changes of the pool's blocks and order made through the operations above, so that a
  // reader can tell whether what it found in the pool still holds.
  QWord PoolGeneration = 0;
  bool FetchWarned = false;
  std::vector<Single> OverSampleWeights;
  std::array<TOscBufferInfo, POOL_SIZE> BufferInfos{};
  std::array<POscBufferInfo, POOL_SIZE> Buffers{};

 protected:
  // The blocks of the pool in use: all of them, unless a subclass whose frames are asked for in one
  // forward walk sets fewer in its constructor (before Init sizes the pool); the others are then never
  // allocated or handed out.
  NativeInt FPoolBlocks = POOL_SIZE;

 private:
  // Waits for every block on a worker; the first failure is returned, not raised.
  TFirstFailure FinishAllProcessing();
  void NeedBufferSlow(Int64 iPosition, NativeInt iOverSample);
  void EnsureSourceCache();
  TStereoSoundSample FScratch;
};

// Prepares the block effects of an oscillator's chain for a render that starts at sample time t: the
// last block effect of the chain is primed (its blocks pull the ones before it). Call it before the
// first render of t, off the render thread, with the sources' frames for those blocks available (a
// stream player's start fixed by its LatchStart, a read-ahead stream's first blocks read).
void PrimeBlockEffects(TOscillatorObject* host, Int64 t);

// Processes one block of a modifier on a worker.
class Tcmd_BufferProcess : public TCommand {
  ZP_CLASS(Tcmd_BufferProcess, TCommand)
 public:
  TBlockModifierOscillator* Oscillator = nullptr;
  POscBufferInfo Buffer = nullptr;

 protected:
  void DoExecute() override;
};

// Turns the block machinery into an effect: every output frame is the weighted mix of the processed
// blocks that cover it.
class TComplexSoundModifierOscillator : public TBlockModifierOscillator {
  ZP_CLASS(TComplexSoundModifierOscillator, TBlockModifierOscillator)
 public:
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) override;
  void Buffer_PreProcess_Sync(POscBufferInfo b) override;
  void Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) override;
  // The frames t ... t + count - 1 as `o` gives them one by one (mtGetSample), for a reader that wants
  // a run of frames: the frames of a span the blocks cover alike are mixed in one loop.
  void RenderFrames(Int64 t, NativeInt count, TStereoSoundSample* out);

 private:
  // What the full search of the pool found for one frame holds for every frame of [Lo, Hi): the same
  // blocks are needed and the same blocks cover, as long as the pool has not changed (Generation) and
  // every block the search relied on still starts where it did. The frames of that span are then
  // mixed from the remembered blocks without searching the pool again.
  struct TCoverage {
    Int64 Lo = 0, Hi = 0;
    QWord Generation = 0;
    LongInt Size = 0;
    NativeInt Grids = 0;
    NativeInt Used = 0;
    bool Weighted = false;
    NativeInt Checked = 0;
    std::array<POscBufferInfo, POOL_SIZE> Blocks{};
    std::array<POscBufferInfo, POOL_SIZE> Check{};
    std::array<Int64, POOL_SIZE> CheckStarts{};
  };
  bool CoverageHolds(Int64 t) const;
  void RememberCoverage(Int64 t, NativeInt used, bool weighted);
  TCoverage FCoverage;
};

// Runs the block machinery and outputs its source unchanged (a check of the block pipeline).
class Tmodosc_Null : public TComplexSoundModifierOscillator {
  ZP_CLASS(Tmodosc_Null, TComplexSoundModifierOscillator)
 public:
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) override;
  void Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) override;
};

}  // namespace zp
