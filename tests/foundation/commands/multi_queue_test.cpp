// The multi-queue's growth and round robin, and the light loops on the global multi-queue.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "foundation/system/systemx.h"
#include "foundation/commands/multi_queue.h"
#include "support/test_env.h"

namespace zp {
namespace {

// The hook is a plain function that cannot capture anything, so the count it reports lives at
// namespace scope, where a test can change it.
std::atomic<Int64> gCPUs{3};
Int64 CPUs() {
  return gCPUs.load();
}

struct MultiQueueTest : ::testing::Test {
  void SetUp() override {
    gCPUs = 3;
    SetProcessorCountHook(&CPUs);
  }
  // Without this the faked count would stay in force for the tests that follow.
  void TearDown() override { SetProcessorCountHook(nullptr); }
};

using test::WaitUntil;

TEST_F(MultiQueueTest, GrowsOnBusyQueuesButNeverBeyondTheProcessorCount) {
  auto* mq = New<TMultiQueue>();
  // Set before the first add, because the queue created by that add is checked below for having
  // taken over the limit of 10.
  mq->SetMaxItemsInQueue(10);
  // Holds every item in its closure, so the queues stay busy. The closures refer to this local,
  // which is why each item is waited for before the test ends.
  std::atomic<bool> gate{false};
  std::vector<TAnonymousQI*> items;
  auto add = [&] {
    auto* i = New<TAnonymousQI>();
    i->Proc = [&] {
      while (!gate) Sleep(1);
    };
    items.push_back(i);
    mq->AddItem(i);
  };
  add();
  ASSERT_EQ(mq->QueueCount(), 1);
  EXPECT_EQ(mq->GetQueue(0)->GetName(), u"MQ0");
  EXPECT_EQ(mq->GetQueue(0)->MaxItems.load(), 10);
  ASSERT_TRUE(WaitUntil([&] { return mq->GetQueue(0)->GetWorkingCount() > 0 || items[0]->Executed; }));
  // With the first item this makes 21 that cannot finish. Two queues of 10 do not hold them, so a
  // third is needed, and 3 is also the faked processor count.
  for (int i = 0; i < 20; ++i) add();
  EXPECT_EQ(mq->QueueCount(), 3);
  EXPECT_TRUE(mq->GetFullyGrown());
  EXPECT_EQ(mq->GetQueue(1)->GetName(), u"MQ1");
  // The gate has to open before the waits, or the first of them would run out its 60 seconds.
  gate = true;
  for (auto* i : items) {
    EXPECT_TRUE(i->WaitFor(60000));
    i->Free();
  }
  mq->Free();
}

// A queue thread whose stop was not waited for (at shutdown the wait gives up) may reach its empty
// handler after the multi-queue that set it is gone: the handler must not touch the freed multi-queue
// (it did, and a benchmark's process crashed after its last figures now and then).
TEST_F(MultiQueueTest, AQueuesEmptyHandlerOutlivesItsMultiQueue) {
  auto* mq = New<TMultiQueue>();
  auto* item = New<TAnonymousQI>();
  std::atomic<bool> ran{false};
  item->Proc = [&] { ran = true; };
  mq->AddItem(item);
  ASSERT_TRUE(item->WaitFor(60000));
  item->Free();
  EXPECT_TRUE(ran.load());
  ASSERT_EQ(mq->QueueCount(), 1);
  TMultiQueueQueue* queue = mq->GetQueue(0);
  // Copied while the multi-queue still exists. The copy keeps its own captured state, so it can be
  // called after the free.
  const std::function<void(TObject*)> handler = queue->OnEmpty;
  ASSERT_TRUE(handler);
  mq->Free();
  handler(queue);  // under AddressSanitizer a use of the freed multi-queue fails here
}

// If waiting for the queues held a lock that adding needs, the first item could never finish and
// the wait could never end.
TEST_F(MultiQueueTest, AnItemMayAddToItsMultiQueueWhileAllQueuesAreWaitedFor) {
  auto* mq = New<TMultiQueue>();
  std::atomic<bool> waiting{false}, waited{false};
  auto* follow = New<TAnonymousQI>();
  follow->Proc = [] {};
  auto* first = New<TAnonymousQI>();
  first->Proc = [&] {
    while (!waiting) Sleep(1);
    mq->AddItem(follow);
  };
  mq->AddItem(first);
  std::thread waiter([&] {
    // Set just before the call, so the running item adds its follower at about the time the wait
    // begins.
    waiting = true;
    mq->WaitForAllQueues();
    waited = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return waited.load(); }));
  waiter.join();
  EXPECT_TRUE(first->WaitFor(60000));
  EXPECT_TRUE(follow->WaitFor(60000));
  first->Free();
  follow->Free();
  mq->Free();
}

// The end is exclusive unless fxEndInclusive is given: 0 to 10 yields 10 indexes, or 11 with the
// option. An empty range such as 3 to 3 runs nothing and raises no error.
TEST_F(MultiQueueTest, ForXQIRanges) {
  struct TCase {
    Int64 Start, End, MinBatch;
    TForXOptions Opt;
    Int64 Count;
  } cases[] = {
      {0, 10, 0, {}, 10}, {0, 10, 0, {fxEndInclusive}, 11}, {0, 1000, 200, {}, 1000}, {3, 3, 0, {}, 0}};
  for (const auto& tc : cases) {
    std::mutex l;
    // A multiset, so that an index handed out twice is seen. The mutex is needed because closures
    // may run on several threads at once.
    std::multiset<Int64> seen;
    ForX_QI(
        tc.Start, tc.End, tc.MinBatch,
        [&](Int64 i) {
          std::lock_guard g(l);
          seen.insert(i);
        },
        tc.Opt);
    ASSERT_EQ(static_cast<Int64>(seen.size()), tc.Count);
    for (Int64 i = 0; i < tc.Count; ++i) EXPECT_EQ(seen.count(tc.Start + i), 1u);
  }
  std::atomic<Int64> total{0};
  // The batch form passes a start and a count. However the range is cut, the counts must add up to
  // 100.
  ForX_QI_Batch(0, 100, 0, 0, [&](Int64, Int64 count) { total += count; });
  EXPECT_EQ(total.load(), 100);
}

TEST_F(MultiQueueTest, StopFlagEndsTheBatches) {
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  // One batch: the closure sets the flag at index 3, nothing runs after it.
  ForX_QI(
      0, 10, 10,
      [&](Int64 i) {
        ++calls;
        if (i == 3) stop = true;
      },
      {}, &stop);
  // Indexes 0, 1, 2 and 3 ran; the call that sets the flag is counted too.
  EXPECT_EQ(calls.load(), 4);
}

TEST_F(MultiQueueTest, ForVQIHandsOutParts) {
  std::mutex l;
  std::set<std::tuple<Int64, Int64, Int64>> parts;
  ForV_QI(3, 0, 10, [&](Int64 p, Int64 s, Int64 c) {
    std::lock_guard g(l);
    parts.insert({p, s, c});
  });
  // The part size is 10 / 3 rounded up to 4, so the parts start at 0, 4 and 8 and the last gets
  // the remaining 2.
  EXPECT_EQ(parts, (std::set<std::tuple<Int64, Int64, Int64>>{{0, 0, 4}, {1, 4, 4}, {2, 8, 2}}));
  EXPECT_THROW(ForV_QI(3, 5, 0, [](Int64, Int64, Int64) {}), ECritical);
  EXPECT_THROW(ForX_QI_NoWait(5, 0, 0, [](Int64) {}), ECritical);
}

TEST_F(MultiQueueTest, GoingAwayRunsNothing) {
  GMQ_GOING_AWAY = true;
  std::atomic<int> calls{0};
  ForX_QI(0, 10, 0, [&](Int64) { ++calls; });
  // The flag is global, so it is reset before the check; left on, it would make later loops run
  // nothing as well.
  GMQ_GOING_AWAY = false;
  EXPECT_EQ(calls.load(), 0);
}

TEST_F(MultiQueueTest, NoWaitItemsFreeThemselves) {
  // Shared and captured by value, because the loop returns without waiting and its closures may
  // outlive this function's locals.
  auto calls = std::make_shared<std::atomic<int>>(0);
  ForX_QI_NoWait(0, 30, 0, [calls](Int64) { ++*calls; });
  EXPECT_TRUE(WaitUntil([&] { return calls->load() == 30; }));
  // Unlike the loop's items, this one is handed back to the caller, who waits for it and frees it.
  auto* i = InlineProcQI([calls] { ++*calls; });
  EXPECT_TRUE(i->WaitFor(60000));
  i->Free();
}

}  // namespace
}  // namespace zp
