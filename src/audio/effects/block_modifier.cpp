/*
 * Runs an audio effect on overlapping blocks of stereo frames and joins the results into one
 * continuous signal. A request for a frame works out one block per overlap grid; a missing block
 * takes over the last active slot of the pool, moves to the front, is filled from Source and is
 * processed. The frame is then the weighted average of the blocks that cover it. Processing can
 * also go to a worker, and a block's Command must then be finished before its arrays are read,
 * refilled or freed. Pool changes advance PoolGeneration, which invalidates the remembered
 * coverage that lets RenderFrames skip the search.
 */
#include "audio/effects/block_modifier.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "graphics/curves.h"

namespace zp {

// --- TOscBufferInfo ---------------------------------------------------------------------------------

void TOscBufferInfo::Init() {
  Allocated = false;
  Command = nullptr;
  FFTPlan.Init();
  for (int ch = 0; ch < 2; ++ch) {
    Spatial[ch].clear();
    Frequency[ch].clear();
  }
}

// Sizes the arrays for n frames and leaves the block empty. The worker is waited for first,
// because assign may move the arrays it is still using.
void TOscBufferInfo::AllocateBuffers(NativeInt n) {
  FinishProcessing();
  // Work is cleared only when the length changes; at the same length it keeps its contents, unlike
  // the sample and spectrum arrays below.
  if (Length != n || Work.size() != static_cast<size_t>(n)) Work.assign(static_cast<size_t>(n), 0.0);
  Length = n;
  for (int ch = 0; ch < 2; ++ch) {
    Spatial[ch].assign(static_cast<size_t>(n), TComplex{});
    Frequency[ch].assign(static_cast<size_t>(n), TComplex{});
    Scratch[ch].assign(static_cast<size_t>(n), TComplex{});
  }
  // A Start of -1 marks a block that holds no frames; the searches and the mix rely on real blocks
  // starting at 0 or later.
  Start = -1;
  PreProcessed = false;
  Processed = false;
  CreateFFTPlans();
  Allocated = true;
}

void TOscBufferInfo::CreateFFTPlans() {
  FFTPlan.Init();
  // The tables are made here, not on the worker's first transform. Lengths the transform cannot handle
  // (a prime factor above cMaxPrimeFactor) are refused when the block is used, not when it is sized.
  if (Length <= 0) return;
  try {
    FFTPlan.Prepare(static_cast<LongInt>(Length));
  } catch (const EMathError&) {
    // The plan goes back to its initial state, so a refused length leaves no half-made tables
    // behind.
    FFTPlan.Init();
  }
}

// The arrays go only after the worker is done with them; its failure is raised once they are freed.
void TOscBufferInfo::FreeBuffers() {
  TFirstFailure failure;
  // The failure is held back rather than thrown here, since throwing now would skip the release of
  // the arrays and the plan.
  failure.Run([this] { FinishProcessing(); });
  if (Allocated) {
    for (int ch = 0; ch < 2; ++ch) {
      Spatial[ch] = {};
      Frequency[ch] = {};
      Scratch[ch] = {};
    }
    DestroyFFTPlans();
    Allocated = false;
  }
  failure.Raise();
}

// Waits for the worker that holds this block, if there is one, and passes on its failure. Without
// a command it returns at once, so callers may call it freely before touching the arrays.
void TOscBufferInfo::FinishProcessing() {
  Tcmd_BufferProcess* c = Command;
  if (!c) return;
  // Cleared before EndCommand, so that if EndCommand raises, a later call does not end the same
  // command a second time.
  Command = nullptr;
  c->EndCommand();
}

// A block handed to a worker is waited for before it is emptied for new frames.
void TOscBufferInfo::Reuse() {
  FinishProcessing();
  Processed = false;
  PreProcessed = false;
  Start = -1;
}

// Both channels are real, so one complex transform serves both: z = left + i right is transformed and
// the two spectra are separated by symmetry, L[k] = (Z[k] + conj Z[N-k]) / 2 and
// R[k] = (Z[k] - conj Z[N-k]) / 2i. Frequency[1] holds z on the way (no other buffer is needed).
void TOscBufferInfo::ToFrequencyFromSpatial() {
  const NativeInt n = Length;
  if (n <= 0) return;
  TComplex* z = Frequency[1].data();
  TComplex* L = Frequency[0].data();
  TComplex* R = Frequency[1].data();
  const TComplex* l = Spatial[0].data();
  const TComplex* r = Spatial[1].data();
  for (NativeInt i = 0; i < n; ++i) z[i] = {l[i].Re, r[i].Re};
  ForwardFFT(FFTPlan, z, L, static_cast<LongInt>(n));  // L holds Z now
  // Bins are handled in mirrored pairs up to the middle: for n = 4 the pairs (k, m) are (0, 0),
  // (1, 3) and (2, 2). Going further would read entries of L that were already replaced by the
  // left spectrum.
  for (NativeInt k = 0; k <= n / 2; ++k) {
    const NativeInt m = k == 0 ? 0 : n - k;
    // Both values are copied before any write, because L still holds Z here and its entries k and
    // m are overwritten below. With a = (3, 5) and b = (1, 1), the left bin becomes (2, 2) and the
    // right bin (3, -1).
    const TComplex a = L[k], b = L[m];
    // conj(b) = (b.Re, -b.Im)
    const TComplex lk = {0.5f * (a.Re + b.Re), 0.5f * (a.Im - b.Im)};
    const TComplex rk = {0.5f * (a.Im + b.Im), 0.5f * (b.Re - a.Re)};
    L[k] = lk;
    R[k] = rk;
    // Bin 0 and, for an even n, the middle bin are their own mirrors and are already complete; the
    // others get the conjugate as their mirror.
    if (m != k) {
      L[m] = {lk.Re, -lk.Im};
      R[m] = {rk.Re, -rk.Im};
    }
  }
}

// The spectra of real blocks are symmetric (every stage scales a bin together with its mirror), so
// the inverse of L + i R gives the left channel in the real parts and the right one in the imaginary
// parts. Spatial[1] holds L + i R on the way.
void TOscBufferInfo::ToSpatialFromFrequency() {
  const NativeInt n = Length;
  if (n <= 0) return;
  TComplex* w = Spatial[1].data();
  TComplex* out = Spatial[0].data();
  const TComplex* L = Frequency[0].data();
  const TComplex* R = Frequency[1].data();
  for (NativeInt k = 0; k < n; ++k) w[k] = {L[k].Re - R[k].Im, L[k].Im + R[k].Re};
  InverseFFT(FFTPlan, w, out, static_cast<LongInt>(n));
  for (NativeInt i = 0; i < n; ++i) {
    // The right channel is taken from the imaginary part before the next line clears it.
    // Afterwards both channels are purely real, which is how the mix reads them.
    w[i] = {out[i].Im, 0.0f};
    out[i].Im = 0.0f;
  }
}

// --- TBlockModifierOscillator -----------------------------------------------------------------------

void TBlockModifierOscillator::Init() {
  TSoundModifierOscillator::Init();
  // SetBufferSize below waits on the Command of each block, so the blocks are reset before it
  // runs.
  for (auto& b : BufferInfos) b.Init();
  OverSamples = 2;
  SetBufferSize(4096);
  if (OverSamples <= 0 || BufferSize <= 0)
    Log(this, u"TSoundModifierOscillator.Init POST-ASSIGNMENT CHECK FAILED: OverSamples=" +
                  IntToStr(OverSamples) + u" BufferSize=" + IntToStr(BufferSize));
}

// Nobody reads the result of a block still on a worker at this point: a failure of its processing is
// logged, and the tear-down goes on.
void TBlockModifierOscillator::Detach() {
  if (!Detached) {
    // Freeing comes before the base class detaches, so no worker is still using this effect's
    // blocks by then. The Detached test keeps a second call from freeing them again.
    try {
      FreeBuffers();
    } catch (const std::exception& e) {
      Log(this, u"Block processing failed while the effect was freed: " + ExceptionText(e));
    }
  }
  TSoundModifierOscillator::Detach();
}

void TBlockModifierOscillator::SourcesChanged() {
  TSoundModifierOscillator::SourcesChanged();
  EnsureSourceCache();
}

// The fetch reads the source through its result cache; sizing the cache when the source is set keeps
// that allocation off the render thread.
void TBlockModifierOscillator::EnsureSourceCache() {
  if (!Source) return;
  // Room for two blocks, 8192 frames at a block size of 4096. The cache is only ever enlarged
  // here, so a larger size set elsewhere on the source stays.
  const NativeInt want = 2 * static_cast<NativeInt>(BufferSize);
  if (Source->ResultCacheSize < want) Source->SetResultCacheSize(want);
  if (!Source->CacheResults) Source->SetCacheResults(true);
}

// Start of the block that covers iPosition on the given grid; grids lie one hop apart. With
// BufferSize 4096 and OverSamples 2 the hop is 2048, so frame 5000 gives 4096 on grid 0 and 2048
// on grid 1. The result is negative near the start of the track: frame 1000 on grid 1 gives -2048.
// OverSamples must not exceed BufferSize, or the hop would be 0 and the division fail.
Int64 TBlockModifierOscillator::GetBufferBase(Int64 iPosition, NativeInt iOverSample) const {
  const Int64 hop = BufferSize / OverSamples;
  return (iPosition / hop) * hop - iOverSample * hop;
}

NativeInt TBlockModifierOscillator::IndexOfBuffer(Int64 iPosition, NativeInt iOverSample) const {
  const Int64 base = GetBufferBase(iPosition, iOverSample);
  for (NativeInt i = 0; i < POOL_SIZE; ++i)
    if (Buffers[static_cast<size_t>(i)]->Start == base) return i;
  return -1;
}

NativeInt TBlockModifierOscillator::IndexOfAnyBuffer(POscBufferInfo b) const {
  for (NativeInt i = 0; i < POOL_SIZE; ++i)
    if (Buffers[static_cast<size_t>(i)] == b) return i;
  return -1;
}

// Claims a slot for the block but does not fill it; the caller moves it to the front and processes
// it. Returns false when the block would begin before frame 0 or is already pooled.
bool TBlockModifierOscillator::SetupNewBuffer(Int64 iPosition, NativeInt iOverSample) {
  const Int64 base = GetBufferBase(iPosition, iOverSample);
  if (base < 0 || IndexOfBuffer(iPosition, iOverSample) >= 0) return false;
  // The last active slot is taken over. New blocks enter at the front, so this is normally the one
  // created longest ago; finding a block again does not move it.
  POscBufferInfo b = Buffers[static_cast<size_t>(FPoolBlocks - 1)];
  b->Reuse();
  b->Start = base;
  b->Length = BufferSize;
  b->OverSampleIndex = iOverSample;
  ++PoolGeneration;
  return true;
}

// Moves slot i to the front and shifts the ones before it back by one: order A B C D with i = 3
// becomes D A B C. Only pointers move, so the arrays stay where they are. The order matters
// because the mix takes covering blocks from the front.
void TBlockModifierOscillator::SetNewPrimaryBuffer(NativeInt i) {
  if (i <= 0 || i >= POOL_SIZE) return;
  POscBufferInfo b = Buffers[static_cast<size_t>(i)];
  for (NativeInt j = i; j > 0; --j) Buffers[static_cast<size_t>(j)] = Buffers[static_cast<size_t>(j - 1)];
  Buffers[0] = b;
  ++PoolGeneration;
}

// Like SetNewPrimaryBuffer, but leaves slot 0 alone: A B C D with i = 3 becomes A D B C.
void TBlockModifierOscillator::SetNewSecondaryBuffer(NativeInt i) {
  if (i < 2 || i >= POOL_SIZE) return;
  POscBufferInfo b = Buffers[static_cast<size_t>(i)];
  for (NativeInt j = i; j > 1; --j) Buffers[static_cast<size_t>(j)] = Buffers[static_cast<size_t>(j - 1)];
  Buffers[1] = b;
  ++PoolGeneration;
}

void TBlockModifierOscillator::NeedBuffer(Int64 iPosition, NativeInt iOverSample) {
  if (IndexOfBuffer(iPosition, iOverSample) >= 0) return;
  NeedBufferSlow(iPosition, iOverSample);
}

void TBlockModifierOscillator::NeedBufferSlow(Int64 t, NativeInt k) {
  const Int64 start = AudioPerfNow();
  // Names the last step reached; the handler below puts it in the log, since the exception alone
  // does not tell which step raised it.
  const char16_t* stage = u"enter";
  // Adds the elapsed time to the shared counters. It is called on both the normal and the failing
  // path, so blocks that raise are counted too.
  auto account = [&] {
    const Int64 elapsed = AudioPerfNow() - start;
    AudioProfBlocks += elapsed;
    AudioProfBlockCount += 1;
    if (elapsed > AudioProfBlockMax.load()) {
      AudioProfBlockMax = elapsed;
      AudioProfBlockMaxClass = &ClassType();
      AudioProfBlockMaxLen = BufferSize;
    }
  };
  try {
    stage = u"before-SetupNewBuffer";
    const bool fresh = SetupNewBuffer(t, k);
    stage = u"after-SetupNewBuffer";
    if (fresh) {
      stage = u"before-SetNewprimaryBuffer";
      SetNewPrimaryBuffer(FPoolBlocks - 1);
      stage = u"after-SetNewprimaryBuffer";
      stage = u"before-preIdx";
      const NativeInt pi = IndexOfBuffer(t - BufferSize, k);
      // Slot 0 is the new block itself and -1 means not found, so only an index above 0 can be an
      // earlier block. The processing step must accept a null previous block.
      POscBufferInfo prev = pi > 0 ? Buffers[static_cast<size_t>(pi)] : nullptr;
      stage = u"after-preIdx";
      stage = u"before-PreProcessed-check";
      if (!Buffers[0]->PreProcessed) Buffer_PreProcess(Buffers[0]);
      stage = u"after-PreProcessed-check";
      stage = u"before-Processed-check";
      if (!Buffers[0]->Processed) Buffer_Process_Sync(Buffers[0], prev);
      stage = u"after-Processed-check";
    }
    stage = u"exit";
  } catch (const std::exception& e) {
    account();
    const Exception* ze = dynamic_cast<const Exception*>(&e);
    Log(this, u"TSoundModifierOscillator.NeedBuffer AV at stage [" + UnicodeString(stage) + u"] iPosition=" +
                  IntToStr(t) + u" iOverSample=" + IntToStr(k) + u" BufferSize=" + IntToStr(BufferSize) +
                  u" OverSamples=" + IntToStr(OverSamples) + u": " +
                  (ze ? ze->ClassName() + u": " + ze->Message() : UnicodeString(u"exception: ")));
    throw;
  }
  account();
}

void TBlockModifierOscillator::Prime(Int64 t) {
  if (!Source || t < 0) return;
  // Blocks that are already pooled cost only a search here, so priming the same position again
  // does no processing.
  for (NativeInt k = 0; k < OverSamples; ++k) NeedBuffer(t, k);
}

void PrimeBlockEffects(TOscillatorObject* host, Int64 t) {
  if (!host) return;
  // Searches from the end of the modifier list and primes only the first block effect it meets;
  // preparing that one already pulls frames through its Source.
  for (auto it = host->Modifiers.rbegin(); it != host->Modifiers.rend(); ++it)
    if (auto* b = dynamic_cast<TBlockModifierOscillator*>(*it)) {
      b->Prime(t);
      return;
    }
}

Single TBlockModifierOscillator::GetOverSampleWeight(NativeInt i) {
  // The table is rebuilt whenever its length differs from BufferSize. The mixing code uses that
  // same length test to decide whether the table can be read directly.
  if (OverSampleWeights.size() != static_cast<size_t>(BufferSize)) {
    OverSampleWeights.resize(static_cast<size_t>(BufferSize));
    for (LongInt j = 0; j < BufferSize; ++j)
      OverSampleWeights[static_cast<size_t>(j)] =
          HerbivoreCurve(static_cast<Single>(static_cast<double>(j) / BufferSize), 0.25f);
  }
  if (i >= 0 && i < static_cast<NativeInt>(OverSampleWeights.size()))
    return OverSampleWeights[static_cast<size_t>(i)];
  return HerbivoreCurve(static_cast<Single>(static_cast<double>(i) / BufferSize), 0.25f);
}

Single TBlockModifierOscillator::NyquistFrequency() {
  if (const Int64 rate = Source ? Source->OwnSampleRate() : 0; rate > 0)
    return static_cast<Single>(rate) / 2.0f;
  if (MasterStream) {
    const NativeInt n = MasterStream->GetNyquistFrequency();
    if (n > 0) return static_cast<Single>(n);
  }
  return 22050.0f;
}

Single TBlockModifierOscillator::SampleRate() {
  // A device that has not opened its output yet reports 0; the nominal rate stands in.
  if (MasterStream) {
    const NativeInt r = MasterStream->GetSampleRate();
    if (r > 0) return static_cast<Single>(r);
  }
  return 44100.0f;
}

void TBlockModifierOscillator::SetBufferSize(LongInt n) {
  // BufferSize is set first, because the weight table and the source cache below are sized from
  // it.
  BufferSize = n;
  AllocateBuffers(n);
  // Weights for the new size are built here rather than on the first rendered frame.
  GetOverSampleWeight(0);
  EnsureSourceCache();
}

// Waits for every block even if one fails and hands the failure to the caller, who raises it once
// the pool is consistent again.
TFirstFailure TBlockModifierOscillator::FinishAllProcessing() {
  TFirstFailure failure;
  for (auto& b : BufferInfos) failure.Run([&b] { b.FinishProcessing(); });
  return failure;
}

void TBlockModifierOscillator::AllocateBuffers(LongInt n) {
  ++PoolGeneration;
  TFirstFailure failure = FinishAllProcessing();
  // At least two slots stay active, so a new block taking the last slot does not replace the one
  // at the front.
  FPoolBlocks = std::clamp<NativeInt>(FPoolBlocks, 2, POOL_SIZE);
  for (size_t i = 0; i < BufferInfos.size(); ++i) {
    if (static_cast<NativeInt>(i) < FPoolBlocks) {
      BufferInfos[i].AllocateBuffers(n);
    } else {
      failure.Run([&] { BufferInfos[i].FreeBuffers(); });
      // Inactive slots stay in the pointer array, and the searches run over the full POOL_SIZE;
      // the -1 keeps them from matching.
      BufferInfos[i].Start = -1;
    }
    Buffers[i] = &BufferInfos[i];
  }
  failure.Raise();
}

void TBlockModifierOscillator::FreeBuffers() {
  ++PoolGeneration;
  TFirstFailure failure = FinishAllProcessing();
  for (auto& b : BufferInfos) b.FreeBuffers();
  failure.Raise();
}

void TBlockModifierOscillator::Buffer_FetchForward(POscBufferInfo b) {
  if (!b) {
    if (!FetchWarned) {
      FetchWarned = true;
      Log(this, u"Buffer_FetchForward: b=nil at entry. class=" + ClassName() +
                    u" (further occurrences suppressed)");
    }
    return;
  }
  if (!Source) {
    if (!FetchWarned) {
      FetchWarned = true;
      Log(this, u"Buffer_FetchForward: source=nil. class=" + ClassName() + u" b.Start=" + IntToStr(b->Start) +
                    u" b.Length=" + IntToStr(b->Length) + u" (further occurrences suppressed)");
    }
    return;
  }
  const char16_t* stage = u"enter";
  try {
    EnsureSourceCache();
    stage = u"before-mtBeginWindow";
    Source->o(mtBeginWindow, FScratch, b->Start);
    stage = u"after-mtBeginWindow";
    stage = u"before-loop";
    {
      // The effect's lock is held for the whole run of frames, so anything else that takes it
      // waits until the block is filled.
      TObjectLockGuard g(this);
      TStereoSoundSample s;
      auto& l = b->Spatial[0];
      auto& r = b->Spatial[1];
      for (NativeInt i = 0; i < b->Length; ++i) {
        Source->oo(mtGetSample, s, b->Start + i, true);
        l[static_cast<size_t>(i)] = {s.Left, 0.0f};
        r[static_cast<size_t>(i)] = {s.Right, 0.0f};
      }
    }
    stage = u"after-loop";
    stage = u"before-mtEndWindow";
    Source->o(mtEndWindow, FScratch, b->Start + b->Length);
    stage = u"after-mtEndWindow";
  } catch (const std::exception& e) {
    const Exception* ze = dynamic_cast<const Exception*>(&e);
    Log(this, u"TSoundModifierOscillator.Buffer_FetchForward AV at stage [" + UnicodeString(stage) +
                  u"] class=" + ClassName() + u" b.Start=" + IntToStr(b->Start) + u" b.Length=" +
                  IntToStr(b->Length) + u": " +
                  (ze ? ze->ClassName() + u": " + ze->Message() : UnicodeString(u"exception: ")));
    throw;
  }
}

void TBlockModifierOscillator::Buffer_PreProcess(POscBufferInfo b) {
  Buffer_PreProcess_Sync(b);
  b->PreProcessed = true;
}

void TBlockModifierOscillator::Buffer_Process(POscBufferInfo b) {
  Buffer_Process_Sync(b, nullptr);
  b->Processed = true;
}

// Starts the processing of b on a worker and returns without waiting. The block must already hold
// its input, and nothing may read the result before FinishProcessing. A job still attached to b is
// finished first, so a block never has two.
void TBlockModifierOscillator::PreProcess(POscBufferInfo b) {
  if (!b) return;
  b->FinishProcessing();
  auto* c = New<Tcmd_BufferProcess>();
  c->Oscillator = this;
  c->Buffer = b;
  try {
    c->Start();
  } catch (...) {
    // A command that did not start is freed here and never reaches b->Command, so nobody waits on
    // it later.
    c->Free();
    throw;
  }
  b->Command = c;
}

void Tcmd_BufferProcess::DoExecute() {
  Oscillator->Buffer_Process_Sync(Buffer, nullptr);
}

// --- TComplexSoundModifierOscillator ----------------------------------------------------------------

void TComplexSoundModifierOscillator::Buffer_PreProcess_Sync(POscBufferInfo b) {
  TBlockModifierOscillator::Buffer_PreProcess_Sync(b);
  Buffer_FetchForward(b);
}

void TComplexSoundModifierOscillator::Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) {
  TBlockModifierOscillator::Buffer_Process_Sync(b, previous);
}

// Tells whether the blocks of the last search still serve frame t. Besides the span and the
// settings it compares each block's Start, which catches a slot that was emptied or refilled
// directly.
bool TComplexSoundModifierOscillator::CoverageHolds(Int64 t) const {
  const TCoverage& c = FCoverage;
  if (t < c.Lo || t >= c.Hi || c.Generation != PoolGeneration || c.Size != BufferSize ||
      c.Grids != OverSamples)
    return false;
  for (NativeInt j = 0; j < c.Checked; ++j)
    if (c.Check[static_cast<size_t>(j)]->Start != c.CheckStarts[static_cast<size_t>(j)]) return false;
  return true;
}

// Called after the full search for frame t, with the first `used` entries of Blocks holding the blocks
// it mixed. The span is the hop of t (where every grid needs the same block), narrowed to where no
// pooled block begins or ends covering.
void TComplexSoundModifierOscillator::RememberCoverage(Int64 t, NativeInt used, bool weighted) {
  TCoverage& c = FCoverage;
  c.Hi = c.Lo;  // not usable until complete
  const Int64 hop = OverSamples > 0 ? BufferSize / OverSamples : 0;
  if (hop <= 0 || t < 0) return;
  // With hop 2048, frame 5000 gives the span 4096 to 6144. The blocks starting at 2048 and 4096
  // have edges at 2048, 4096, 6144 and 8192, none of which lies inside the span, so it stays
  // whole.
  Int64 lo = (t / hop) * hop, hi = lo + hop;
  NativeInt checked = 0;
  for (NativeInt k = 0; k < OverSamples; ++k) {
    const NativeInt i = IndexOfBuffer(t, k);
    if (i < 0 || checked >= POOL_SIZE) return;  // a grid without its block is searched for every frame
    c.Check[static_cast<size_t>(checked)] = Buffers[static_cast<size_t>(i)];
    c.CheckStarts[static_cast<size_t>(checked)] = Buffers[static_cast<size_t>(i)]->Start;
    ++checked;
  }
  for (NativeInt j = 0; j < used; ++j) {
    POscBufferInfo b = c.Blocks[static_cast<size_t>(j)];
    if (std::find(c.Check.begin(), c.Check.begin() + checked, b) != c.Check.begin() + checked) continue;
    if (checked >= POOL_SIZE) return;
    c.Check[static_cast<size_t>(checked)] = b;
    c.CheckStarts[static_cast<size_t>(checked)] = c.Blocks[static_cast<size_t>(j)]->Start;
    ++checked;
  }
  // Blocks that were not mixed count too: one that begins covering within the span could come
  // earlier in the pool order and change the choice. An edge equal to t raises lo, because a block
  // starting at t already covers it.
  for (const auto* b : Buffers) {
    if (b->Start < 0) continue;
    for (const Int64 edge : {b->Start, b->Start + static_cast<Int64>(BufferSize)}) {
      if (edge > t)
        hi = std::min(hi, edge);
      else
        lo = std::max(lo, edge);
    }
  }
  c.Checked = checked;
  c.Used = used;
  c.Weighted = weighted;
  c.Generation = PoolGeneration;
  c.Size = BufferSize;
  c.Grids = OverSamples;
  // The bounds are written last; until then Hi equals Lo and CoverageHolds refuses every frame.
  c.Lo = lo;
  c.Hi = hi;
}

void TComplexSoundModifierOscillator::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) {
  if (mt == mtBeginWindow || mt == mtEndWindow) return;
  double left = 0, right = 0, wl = 0, wr = 0;
  if (CoverageHolds(t)) {
    // The same mix as below, from the blocks the last search found.
    const bool table = OverSampleWeights.size() == static_cast<size_t>(BufferSize);
    for (NativeInt j = 0; j < FCoverage.Used; ++j) {
      POscBufferInfo b = FCoverage.Blocks[static_cast<size_t>(j)];
      if (b->Command) b->FinishProcessing();
      // Offset of the frame inside the block; coverage guarantees that it lies between 0 and
      // BufferSize - 1.
      const Int64 d = t - b->Start;
      const double w = CoverageWeight(FCoverage.Weighted, table, d);
      left += static_cast<double>(b->Spatial[0][static_cast<size_t>(d)].Re) * w;
      right += static_cast<double>(b->Spatial[1][static_cast<size_t>(d)].Re) * w;
      wl += w;
      wr += w;
    }
    sample.Left = wl != 0 ? static_cast<Single>(left / wl) : 0.0f;
    sample.Right = wr != 0 ? static_cast<Single>(right / wr) : 0.0f;
    return;
  }
  // The old coverage is dropped before the search, since the loop below overwrites its Blocks and
  // NeedBuffer may raise halfway.
  FCoverage.Hi = FCoverage.Lo;
  for (NativeInt k = 0; k < OverSamples; ++k) NeedBuffer(t, k);
  // Counted before mixing because the weights depend on it. A lone block, as in the first hop of a
  // track, gets weight 1; a table weight of 0 would otherwise make the weight sum 0 and silence
  // the frame.
  NativeInt covering = 0;
  for (auto* b : Buffers) {
    if (covering >= OverSamples) break;
    if (b->Start >= 0 && t - b->Start >= 0 && t - b->Start < BufferSize) ++covering;
  }
  NativeInt used = 0;
  for (auto* b : Buffers) {
    if (used >= OverSamples) break;
    if (b->Start < 0) continue;
    const Int64 d = t - b->Start;
    if (d < 0 || d >= BufferSize) continue;
    // A block handed to a worker is read only once the worker is done with it.
    b->FinishProcessing();
    const double w = covering < 2 ? 1.0 : static_cast<double>(GetOverSampleWeight(static_cast<NativeInt>(d)));
    left += static_cast<double>(b->Spatial[0][static_cast<size_t>(d)].Re) * w;
    right += static_cast<double>(b->Spatial[1][static_cast<size_t>(d)].Re) * w;
    wl += w;
    wr += w;
    FCoverage.Blocks[static_cast<size_t>(used)] = b;
    ++used;
  }
  // Dividing by the weight sum keeps the level steady whatever the weights add up to: samples 0.4
  // and 0.8 with weights 0.2 and 0.6 give 0.56 / 0.8 = 0.7.
  sample.Left = wl != 0 ? static_cast<Single>(left / wl) : 0.0f;
  sample.Right = wr != 0 ? static_cast<Single>(right / wr) : 0.0f;
  RememberCoverage(t, used, covering >= 2);
}

// Fills out with count frames from t on. A frame without coverage goes through o, which searches
// and remembers a span; the following frames are mixed from that span without searching. From t =
// 5000 with spans ending at 6144, frame 5000 is searched, 5001 to 6143 are mixed directly, and
// 6144 is searched again.
void TComplexSoundModifierOscillator::RenderFrames(Int64 t, NativeInt count, TStereoSoundSample* out) {
  NativeInt i = 0;
  while (i < count) {
    if (!CoverageHolds(t + i)) {
      o(mtGetSample, out[i], t + i);
      ++i;
      continue;
    }
    const TCoverage& c = FCoverage;
    for (NativeInt j = 0; j < c.Used; ++j)
      if (c.Blocks[static_cast<size_t>(j)]->Command) c.Blocks[static_cast<size_t>(j)]->FinishProcessing();
    // The span's end as an index into out, cut at count. It is always above i here, because
    // coverage of t + i was just confirmed, so the loop advances.
    const NativeInt end = static_cast<NativeInt>(std::min<Int64>(count, c.Hi - t));
    const bool table = OverSampleWeights.size() == static_cast<size_t>(BufferSize);
    if (c.Used == 2 && c.Weighted && table && i < end) {
      // Two weighted blocks (the usual case): the same sums in the same order, read straight from the
      // arrays. Both channels share their weight sum, so one division per channel remains.
      const Int64 f0 = t + i;
      const TOscBufferInfo* b0 = c.Blocks[0];
      const TOscBufferInfo* b1 = c.Blocks[1];
      // All pointers start at the same frame f0, each offset by its own block's Start. For f0 =
      // 5001 the offsets are 905 in the block at 4096 and 2953 in the one at 2048.
      const Single* w0 = OverSampleWeights.data() + (f0 - b0->Start);
      const Single* w1 = OverSampleWeights.data() + (f0 - b1->Start);
      const TComplex* l0 = b0->Spatial[0].data() + (f0 - b0->Start);
      const TComplex* r0 = b0->Spatial[1].data() + (f0 - b0->Start);
      const TComplex* l1 = b1->Spatial[0].data() + (f0 - b1->Start);
      const TComplex* r1 = b1->Spatial[1].data() + (f0 - b1->Start);
      TStereoSoundSample* o = out + i;
      const NativeInt run = end - i;
      for (NativeInt k = 0; k < run; ++k) {
        double left = 0, right = 0, wl = 0;
        const double wa = static_cast<double>(w0[k]);
        left += static_cast<double>(l0[k].Re) * wa;
        right += static_cast<double>(r0[k].Re) * wa;
        wl += wa;
        const double wb = static_cast<double>(w1[k]);
        left += static_cast<double>(l1[k].Re) * wb;
        right += static_cast<double>(r1[k].Re) * wb;
        wl += wb;
        o[k].Left = wl != 0 ? static_cast<Single>(left / wl) : 0.0f;
        o[k].Right = wl != 0 ? static_cast<Single>(right / wl) : 0.0f;
      }
      i = end;
      continue;
    }
    // Handles what the path above does not: a single block, more than two, or a weight table of
    // another size.
    for (; i < end; ++i) {
      const Int64 f = t + i;
      double left = 0, right = 0, wl = 0, wr = 0;
      for (NativeInt j = 0; j < c.Used; ++j) {
        const TOscBufferInfo* b = c.Blocks[static_cast<size_t>(j)];
        const Int64 d = f - b->Start;
        const double w = CoverageWeight(c.Weighted, table, d);
        left += static_cast<double>(b->Spatial[0][static_cast<size_t>(d)].Re) * w;
        right += static_cast<double>(b->Spatial[1][static_cast<size_t>(d)].Re) * w;
        wl += w;
        wr += w;
      }
      out[i].Left = wl != 0 ? static_cast<Single>(left / wl) : 0.0f;
      out[i].Right = wr != 0 ? static_cast<Single>(right / wr) : 0.0f;
    }
  }
}

// --- Tmodosc_Null ------------------------------------------------------------------------------------

void Tmodosc_Null::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) {
  // The block work runs in full, but its result is then replaced by the source's own sample, so
  // the signal passes through unchanged.
  TComplexSoundModifierOscillator::o(mt, sample, t);
  sample.Init();
  if (Source) Source->o(mt, sample, t);
}

void Tmodosc_Null::Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) {
  TComplexSoundModifierOscillator::Buffer_Process_Sync(b, previous);
}

}  // namespace zp
