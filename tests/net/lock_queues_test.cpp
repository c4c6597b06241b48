#include "net/lock_queues.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "foundation/base/tick_count.h"
#include "foundation/objects/step_thread.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::TStepThread;
using test::WaitUntil;

// Three threads: the holder, then two waiters that arrive in a known order (the second is posted only
// once the first is queued). The lock passes in arrival order, and only when the holder's count is 0.
TEST(LockQueue, HandsOverInArrivalOrderAfterTheLastUnlock) {
  TOwned<TlockQueue> q(New<TlockQueue>());
  TStepThread holder, first, second;
  TLock* h = nullptr;
  holder.Run([&] {
    h = q->GetLock();
    EXPECT_EQ(q->GetLock(), h);  // re-entrant: the same record, counted twice
  });
  EXPECT_EQ(h->RefCount, 2);
  std::mutex m;
  std::vector<int> order;
  TLock* firstLock = nullptr;
  auto f1 = first.Post([&] {
    firstLock = q->GetLock();
    std::lock_guard g(m);
    order.push_back(1);
  });
  ASSERT_TRUE(WaitUntil([&] { return q->QueueLength() == 2; }));
  auto f2 = second.Post([&] {
    TLock* l = q->GetLock();
    {
      std::lock_guard g(m);
      order.push_back(2);
    }
    q->UnlockLock(l);
  });
  ASSERT_TRUE(WaitUntil([&] { return q->QueueLength() == 3; }));

  holder.Run([&] { q->UnlockLock(h); });
  EXPECT_EQ(q->QueueLength(), 3);  // one unlock of two: still held
  {
    std::lock_guard g(m);
    EXPECT_TRUE(order.empty());
  }
  holder.Run([&] { q->UnlockLock(h); });
  f1.get();
  // The first waiter holds the lock now; the second still waits behind it.
  EXPECT_EQ(q->QueueLength(), 2);
  {
    std::lock_guard g(m);
    EXPECT_EQ(order, std::vector<int>{1});
  }
  first.Run([&] { q->UnlockLock(firstLock); });
  f2.get();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(q->QueueLength(), 0);
}

TEST(LockQueue, TryGetLockNeverQueues) {
  TOwned<TlockQueue> q(New<TlockQueue>());
  TStepThread other;
  TLock* mine = nullptr;
  ASSERT_TRUE(q->TryGetLock(mine));
  EXPECT_EQ(q->TryGetLock(), mine);  // the holder may take it again
  EXPECT_EQ(mine->RefCount, 2);
  other.Run([&] {
    TLock* l = nullptr;
    EXPECT_FALSE(q->TryGetLock(l));
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(q->FindLock(static_cast<Int64>(GetCurrentThreadID())), nullptr);
  });
  EXPECT_EQ(q->QueueLength(), 1);
  q->UnlockLock(mine);
  q->UnlockLock(mine);
  EXPECT_EQ(q->QueueLength(), 0);
  other.Run([&] {
    TLock* l = q->TryGetLock();
    ASSERT_NE(l, nullptr);
    q->UnlockLock(l);
  });
}

TEST(LockQueue, FakeQueueTimedTryGivesUpAfterTheTimeout) {
  TOwned<TFakeLockQueue> q(New<TFakeLockQueue>());
  TStepThread other;
  other.Run([&] { q->GetLock(); });
  TLock* l = nullptr;
  const Int64 start = GetTicker();
  EXPECT_FALSE(q->TryGetLock(l, 50, 10));
  EXPECT_GE(GetTimeSince(start), 50);
  EXPECT_FALSE(q->TryGetLock(l));
  other.Run([&] { q->UnlockLock(nullptr); });
  EXPECT_TRUE(q->TryGetLock(l, 50, 10));
  EXPECT_NE(l, nullptr);
  q->UnlockLock(l);
}

TBytes Bytes(std::initializer_list<int> v) {
  TBytes b;
  for (int x : v) b.push_back(static_cast<Byte>(x));
  return b;
}

TBytes Dq(TDataQueue& q, LongInt n) {
  TBytes b(static_cast<size_t>(n));
  b.resize(static_cast<size_t>(q.Dequeue(b.data(), n)));
  return b;
}

TEST(DataQueue, DequeueReadsOneChunkPerCall) {
  TOwned<TDataQueue> q(New<TDataQueue>());
  const TBytes ten(10, 1), five(5, 2);
  q->Enqueue(ten.data(), 10);
  q->Enqueue(five.data(), 5);
  EXPECT_EQ(q->QueuedBytes(), 15);
  EXPECT_EQ(Dq(*q, 100), ten);
  EXPECT_EQ(Dq(*q, 100), five);
  EXPECT_EQ(Dq(*q, 100).size(), 0u);
  EXPECT_EQ(q->QueuedBytes(), 0);
  EXPECT_FALSE(q->DataSignal()->IsSignaled());
  // Partial reads keep the offset within a chunk.
  q->EnqueueBytes(Bytes({1, 2, 3, 4}));
  EXPECT_EQ(Dq(*q, 3), Bytes({1, 2, 3}));
  EXPECT_EQ(q->QueuedBytes(), 1);
  EXPECT_EQ(Dq(*q, 3), Bytes({4}));
  EXPECT_THROW(q->DequeueBytes(), ECritical);
}

TEST(DataQueue, PeekAndConsume) {
  TOwned<TDataQueue> q(New<TDataQueue>());
  q->EnqueueBytes(Bytes({1, 2, 3, 4, 5, 6}));
  q->EnqueueBytes(Bytes({7, 8}));
  EXPECT_EQ(q->PeekBytes(4), Bytes({1, 2, 3, 4}));
  EXPECT_EQ(q->PeekBytes(4), Bytes({1, 2, 3, 4}));
  EXPECT_EQ(q->QueuedBytes(), 8);
  q->Consume(4);
  EXPECT_EQ(q->PeekBytes(4), Bytes({5, 6}));  // the rest of the first chunk
  q->Consume(3);                              // across the chunk boundary
  EXPECT_EQ(q->PeekBytes(4), Bytes({8}));
  q->Consume(100);  // more than queued: everything goes
  EXPECT_FALSE(q->HasData());
  EXPECT_EQ(q->QueuedBytes(), 0);
  EXPECT_EQ(q->PeekBytes(4).size(), 0u);
  EXPECT_FALSE(q->DataSignal()->IsSignaled());
  q->Consume(0);
  q->Consume(-3);
}

TEST(DataQueue, EmptyChunkAndDequeueAfterPeekDoNotDuplicate) {
  TOwned<TDataQueue> q(New<TDataQueue>());
  q->EnqueueBytes({});
  EXPECT_TRUE(q->HasData());
  EXPECT_EQ(Dq(*q, 10).size(), 0u);
  EXPECT_FALSE(q->HasData());
  // Mixing the two ways of reading is not the intended use, but must not hand out bytes twice.
  q->EnqueueBytes(Bytes({1, 2, 3}));
  q->EnqueueBytes(Bytes({4}));
  EXPECT_EQ(q->PeekBytes(2), Bytes({1, 2}));
  EXPECT_EQ(Dq(*q, 10), Bytes({1, 2, 3}));
  EXPECT_EQ(Dq(*q, 10), Bytes({4}));
  EXPECT_EQ(Dq(*q, 10).size(), 0u);
}

TEST(DataQueue, WaitForDataWakesOnEnqueueAndStaysOpenAfterShutdown) {
  TOwned<TDataQueue> q(New<TDataQueue>());
  EXPECT_FALSE(q->WaitForData(10));
  TStepThread writer;
  auto w = writer.Post([&] { q->EnqueueBytes(Bytes({9})); });
  EXPECT_TRUE(q->WaitForData(60000));
  w.get();
  EXPECT_EQ(Dq(*q, 10), Bytes({9}));
  q->SignalForShutdown();
  EXPECT_TRUE(q->WaitForData(60000));  // nothing queued, yet it returns at once
  q->EnqueueBytes(Bytes({5}));
  EXPECT_EQ(Dq(*q, 10), Bytes({5}));  // a shut-down queue still hands out what it holds
  EXPECT_TRUE(q->DataSignal()->IsSignaled());
}

TEST(Fifo, SizeFourHoldsThreeAndWraps) {
  TOwned<TFIFO<int>> f(New<TFIFO<int>>());
  f->SetSize(4);
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(f->Put(i));
  EXPECT_EQ(f->AvailableSpace(), 0);
  EXPECT_EQ(f->AvailableData(), 3);
  EXPECT_FALSE(f->Put(4));  // full: refused, nothing overwritten
  EXPECT_EQ(f->Get(), 1);
  EXPECT_TRUE(f->Put(4));
  EXPECT_EQ(f->PutIndex(), 0);  // wrapped from 3 to 0
  EXPECT_EQ(f->Get(), 2);
  EXPECT_EQ(f->Get(), 3);
  EXPECT_EQ(f->Get(), 4);
  EXPECT_EQ(f->AvailableData(), 0);
  EXPECT_EQ(f->Get(), 0);  // empty: a default value, the index stays
  EXPECT_EQ(f->GetIndex(), 0);
  Int64 idx = 2;
  f->Advance(idx, -7);
  EXPECT_EQ(idx, 3);
  TOwned<TByteFifo> b(New<TByteFifo>());
  b->SetSize(3);
  b->Put(0xAB);
  const UnicodeString d = b->DebugContents();
  EXPECT_NE(d.find(u"   ^put"), UnicodeString::npos);
  EXPECT_NE(d.find(u"^get"), UnicodeString::npos);
}

}  // namespace
}  // namespace zp
