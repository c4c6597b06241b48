// Blocks processed on a worker of the background processor: the result equals the render thread's
// own processing, a block on a worker is never reused or freed under it, and a worker's failure
// reaches the thread that waits for the block.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "audio/effects/block_modifier.h"
#include "audio/effects/equalisers.h"
#include "effects_test_util.h"
#include "foundation/base/tick_count.h"
#include "support/test_env.h"

namespace zp {
namespace {

// What a gated block effect's worker sees: it waits at the gate, then fails (on one grid) or marks
// every frame of the block.
struct TGate {
  std::atomic<int> Entered{0};
  std::atomic<bool> Open{false};
  std::atomic<int> Done{0};
  NativeInt FailGrid = -1;
};

class TGatedBlockMod : public TComplexSoundModifierOscillator {
  ZP_CLASS(TGatedBlockMod, TComplexSoundModifierOscillator)
 public:
  void Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo) override {
    ++Gate->Entered;
    while (!Gate->Open) Sleep(1);
    if (b->OverSampleIndex == Gate->FailGrid) throw Exception(u"block failed");
    for (auto& c : b->Spatial[0]) c = {1.0f, 0.0f};
    ++Gate->Done;
  }
  TGate* Gate = nullptr;
};

// Sets up the block of frame t on grid k as the newest block, fetched, without processing it.
POscBufferInfo FetchedBlock(TBlockModifierOscillator* m, Int64 t, NativeInt k) {
  EXPECT_TRUE(m->SetupNewBuffer(t, k));
  m->SetNewPrimaryBuffer(TBlockModifierOscillator::POOL_SIZE - 1);
  m->Buffer_PreProcess(m->Buffers[0]);
  return m->Buffers[0];
}

TEST(BlockWorker, WorkerOutputEqualsTheRenderThreadsOwn) {
  auto make = [] {
    auto* src = New<test::TMultiSineOsc>();
    src->Tones = {{441, 0.3}, {5000, 0.2}};
    src->RightScale = -0.5;
    auto* eq = New<Tmodosc_EQ>();
    eq->low = 0.25f;
    eq->high = 1.5f;
    eq->SetSource(src);
    return std::pair<test::TMultiSineOsc*, Tmodosc_EQ*>{src, eq};
  };
  auto [syncSrc, sync] = make();
  auto [workSrc, work] = make();
  POscBufferInfo blocks[2];
  for (NativeInt k = 0; k < 2; ++k) {
    blocks[k] = FetchedBlock(work, 5000, k);
    work->PreProcess(blocks[k]);
    EXPECT_TRUE(blocks[k]->Processing());
  }
  // Rendering finds both blocks in the pool and waits for their workers; the frames equal those of
  // the modifier that processed its blocks on this thread.
  TStereoSoundSample a, b;
  for (Int64 t = 4096; t < 6144; t += 7) {
    sync->o(mtGetSample, a, t);
    work->o(mtGetSample, b, t);
    ASSERT_EQ(a, b) << t;
  }
  for (NativeInt k = 0; k < 2; ++k) {
    EXPECT_FALSE(blocks[k]->Processing());
    const POscBufferInfo mine = sync->Buffers[static_cast<size_t>(sync->IndexOfBuffer(5000, k))];
    for (int ch = 0; ch < 2; ++ch)
      EXPECT_EQ(std::memcmp(mine->Spatial[ch].data(), blocks[k]->Spatial[ch].data(),
                            mine->Spatial[ch].size() * sizeof(TComplex)),
                0);
  }
  for (auto* m : {sync, work}) m->SetSource(nullptr);
  for (TBetterObject* o : {static_cast<TBetterObject*>(sync), static_cast<TBetterObject*>(work),
                           static_cast<TBetterObject*>(syncSrc), static_cast<TBetterObject*>(workSrc)})
    o->Free();
}

// Each way a block's arrays can change or go away waits for the worker first: when the step returns,
// the worker has finished writing the block (and AddressSanitizer sees no write into freed arrays).
TEST(BlockWorker, BlocksOnAWorkerAreNeverReusedOrFreedUnderIt) {
  struct TCase {
    const char* Name;
    std::function<void(TGatedBlockMod*&, POscBufferInfo)> Step;
  };
  const TCase cases[] = {
      {"free the effect", [](TGatedBlockMod*& m, POscBufferInfo) { FreeAndNil(m); }},
      {"free the blocks", [](TGatedBlockMod*& m, POscBufferInfo) { m->FreeBuffers(); }},
      {"new block size", [](TGatedBlockMod*& m, POscBufferInfo) { m->SetBufferSize(2048); }},
      {"reuse the block", [](TGatedBlockMod*&, POscBufferInfo b) { b->Reuse(); }},
      {"recycle the oldest",
       [](TGatedBlockMod*& m, POscBufferInfo b) {
         // The block is now the oldest of the pool, and the next new block takes its place.
         for (NativeInt i = 1; i < TBlockModifierOscillator::POOL_SIZE; ++i)
           m->SetNewPrimaryBuffer(TBlockModifierOscillator::POOL_SIZE - 1);
         EXPECT_EQ(m->Buffers[TBlockModifierOscillator::POOL_SIZE - 1], b);
         EXPECT_TRUE(m->SetupNewBuffer(900000, 0));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TGate gate;
    auto* m = New<TGatedBlockMod>();
    m->Gate = &gate;
    const POscBufferInfo b = FetchedBlock(m, 5000, 0);
    m->PreProcess(b);
    ASSERT_TRUE(test::WaitUntil([&] { return gate.Entered == 1; }));
    std::thread opener([&] {
      Sleep(50);
      gate.Open = true;
    });
    c.Step(m, b);
    EXPECT_EQ(gate.Done, 1);
    opener.join();
    if (m) {
      EXPECT_EQ(b->Command, nullptr);
      m->Free();
    }
  }
}

TEST(BlockWorker, AWorkersFailureIsRaisedAfterItsCommandIsFreed) {
  TGate gate;
  gate.Open = true;
  gate.FailGrid = 1;
  auto* m = New<TGatedBlockMod>();
  m->Gate = &gate;
  const POscBufferInfo failing = FetchedBlock(m, 5000, 1);
  m->PreProcess(failing);
  Tcmd_BufferProcess* c = failing->Command;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(test::MessageOf([&] { failing->FinishProcessing(); }),
            u"ECommandException: Tcmd_BufferProcess encountered an exception: block failed");
  EXPECT_EQ(failing->Command, nullptr);
  EXPECT_FALSE(IsLiveObject(c));
  failing->FinishProcessing();  // nothing left to wait for

  // Freeing the blocks waits for every worker, frees every block, then raises the failure.
  const POscBufferInfo good = FetchedBlock(m, 9000, 0);
  m->PreProcess(good);
  m->PreProcess(FetchedBlock(m, 9000, 1));
  EXPECT_EQ(test::MessageOf([&] { m->FreeBuffers(); }),
            u"ECommandException: Tcmd_BufferProcess encountered an exception: block failed");
  EXPECT_EQ(gate.Done, 1);
  for (const auto& info : m->BufferInfos) {
    EXPECT_FALSE(info.Allocated);
    EXPECT_EQ(info.Command, nullptr);
  }
  m->Free();
}

}  // namespace
}  // namespace zp
