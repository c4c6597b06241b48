#include "gui/audio_widgets/audio_snapshots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "foundation/threads/managed_thread.h"
#include "foundation/threads/thread_pool.h"
#include "gui/audio_widgets/crossover_eq.h"
#include "gui/controls/form_io.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::WaitUntil;

TEST(AudioSnapshots, LevelsArePublishedClamped) {
  TZDLevelSnapshot s;
  EXPECT_EQ(s.Sequence(), 0u);
  s.Publish(0.25f, 2, std::nanf(""));
  EXPECT_EQ(s.Sequence(), 1u);
  EXPECT_FLOAT_EQ(s.Level(0), 0.25f);
  EXPECT_FLOAT_EQ(s.Level(1), 1);
  EXPECT_FLOAT_EQ(s.Level(2), 0);
  s.Publish(-1);
  for (LongInt b = -1; b < 4; ++b) EXPECT_EQ(s.Level(b), 0) << b;
}

TEST(AudioSnapshots, SpectrumReaderTakesOnlyNewWholePublishes) {
  TZDSpectrumSnapshot s;
  TZDSpectrumReader reader;
  std::vector<Single> bins;
  Double lo = 0, hi = 0;
  EXPECT_FALSE(reader.ReadNew(s, bins, lo, hi));  // nothing published yet
  std::vector<Single> big(size_t(TZDSpectrumSnapshot::Capacity) + 10, 0.5f);
  s.Publish(big.data(), LongInt(big.size()), 40, 16000);
  ASSERT_TRUE(reader.ReadNew(s, bins, lo, hi));
  EXPECT_EQ(bins.size(), size_t(TZDSpectrumSnapshot::Capacity));
  EXPECT_EQ(lo, 40);
  EXPECT_EQ(hi, 16000);
  EXPECT_FALSE(reader.ReadNew(s, bins, lo, hi));  // the same publish is not fed twice
  // Fed from the reader, the equaliser's spectrum sinks once the audio side stops publishing.
  TOwned<TZDCrossoverEQ> eq(New<TZDCrossoverEQ>());
  const Single one[2] = {1, 1};
  s.Publish(one, 2, 40, 16000);
  ASSERT_TRUE(reader.ReadNew(s, bins, lo, hi));
  eq->SetSpectrum(bins, lo, hi);
  for (int frame = 0; frame < 40; ++frame) {
    if (reader.ReadNew(s, bins, lo, hi)) eq->SetSpectrum(bins, lo, hi);
    eq->Animate(20);
  }
  EXPECT_LT(eq->ShownLevels()[0], 0.5f);
}

// Publishes spectra whose bins all hold the publish's number and whose length depends on it, as fast
// as it can, until told to stop.
class TPublisherThread : public TManagedThread {
  ZP_CLASS(TPublisherThread, TManagedThread)
 public:
  TZDSpectrumSnapshot* Snapshot = nullptr;
  TZDLevelSnapshot* Levels = nullptr;
  std::atomic<bool> StopPublishing{false};
  std::atomic<LongInt> Published{0};
  std::atomic<bool> Done{false};

  // A publisher an earlier run gave back to the pool starts as a new one.
  void InitFromPool() override {
    inherited::InitFromPool();
    StopPublishing = false;
    Published = 0;
    Done = false;
  }

 protected:
  void DoExecute() override {
    Single bins[TZDSpectrumSnapshot::Capacity];
    for (LongInt k = 1; k <= 200000 && !StopPublishing.load(); ++k) {
      const LongInt n = 16 + k % 48;
      for (LongInt i = 0; i < n; ++i) bins[i] = Single(k);
      Snapshot->Publish(bins, n, Double(k), Double(k) + 1);
      Levels->Publish(Single(k % 100) / 100);
      Published.store(k);
    }
    Done.store(true);
  }
};

TEST(AudioSnapshots, ReadsDuringPublishingAreNeverTorn) {
  TZDSpectrumSnapshot s;
  TZDLevelSnapshot levels;
  auto* t = TPM()->NeedThread<TPublisherThread>(nullptr);
  t->Snapshot = &s;
  t->Levels = &levels;
  t->Start();
  std::vector<Single> bins;
  Double lo = 0, hi = 0;
  LongInt good = 0;
  ASSERT_TRUE(WaitUntil([&] { return t->Published.load() > 0; }));
  for (int i = 0; i < 20000 && good < 2000; ++i) {
    if (!s.Read(bins, lo, hi)) continue;
    ++good;
    const LongInt k = LongInt(lo);
    ASSERT_EQ(hi, lo + 1);
    ASSERT_EQ(LongInt(bins.size()), 16 + k % 48);
    for (const Single v : bins) ASSERT_EQ(v, Single(k));
    const Single l = levels.Level(0);
    ASSERT_TRUE(l >= 0 && l <= 1);
  }
  // Reads that overlap a publish are refused (how many succeed depends on the machine's load); once
  // the publisher has stopped, the last publish reads whole.
  t->StopPublishing = true;
  ASSERT_TRUE(WaitUntil([&] { return t->Done.load(); }));
  ASSERT_TRUE(s.Read(bins, lo, hi));
  EXPECT_EQ(LongInt(lo), t->Published.load());
  EXPECT_EQ(LongInt(bins.size()), 16 + t->Published.load() % 48);
  TPM()->NoNeedThread(t);
}

}  // namespace
}  // namespace zp
