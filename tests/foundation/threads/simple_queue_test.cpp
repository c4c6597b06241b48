#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/platform/critical_section.h"
#include "foundation/base/tick_count.h"
#include "foundation/threads/simple_queue.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::WaitUntil;

// Records the order in which items ran and the thread they ran on.
struct TRunLog {
  std::mutex Lock;
  std::vector<int> Order;
  std::vector<NativeUInt> Threads;
  void Add(int id) {
    std::lock_guard g(Lock);
    Order.push_back(id);
    Threads.push_back(GetCurrentThreadID());
  }
  std::vector<int> Get() {
    std::lock_guard g(Lock);
    return Order;
  }
  std::vector<NativeUInt> GetThreads() {
    std::lock_guard g(Lock);
    return Threads;
  }
};

std::atomic<int> gFreed{0};

class TRecItem : public TQueueItem {
  ZP_CLASS(TRecItem, TQueueItem)
 public:
  TRunLog* RunLog = nullptr;
  int Id = 0;
  std::atomic<bool>* Gate = nullptr;  // the item waits until it is set
  std::atomic<bool> Running{false};
  bool Raise = false;
  ~TRecItem() override { ++gFreed; }

 protected:
  void DoExecute() override {
    Running = true;
    if (Gate)
      while (!Gate->load()) Sleep(1);
    if (RunLog) RunLog->Add(Id);
    if (Raise) throw ECritical(u"item failed");
  }
};

TRecItem* Item(TRunLog& log, int id, bool autoDestroy = false) {
  auto* i = New<TRecItem>();
  i->RunLog = &log;
  i->Id = id;
  i->AutoDestroy = autoDestroy;
  return i;
}

// A started queue from the master pool, stopped and given back at the end.
struct SimpleQueueTest : ::testing::Test {
  TSimpleQueue* q = nullptr;
  void SetUp() override {
    q = TPM()->NeedThread<TSimpleQueue>(nullptr);
    q->Start();
  }
  void TearDown() override {
    if (!q->IsShutDown()) q->Stop(false);
    q->WaitForFinish();
    TPM()->NoNeedThread(q);
  }
};

TEST_F(SimpleQueueTest, ItemsRunOnceInTheOrderAddedOnTheQueueThread) {
  TRunLog log;
  std::vector<TRecItem*> waited;
  for (int i = 1; i <= 3; ++i) waited.push_back(Item(log, i));
  const int freedBefore = gFreed;
  for (auto* i : waited) q->AddItem(i);
  for (int i = 4; i <= 6; ++i) q->AddItem(Item(log, i, true));
  for (auto* i : waited) EXPECT_TRUE(i->WaitFor(-1));
  ASSERT_TRUE(WaitUntil([&] { return log.Get().size() == 6u; }));
  EXPECT_EQ(log.Get(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(WaitUntil([&] { return gFreed == freedBefore + 3; })) << "AutoDestroy items are freed";
  for (auto tid : log.Threads) EXPECT_EQ(tid, q->GetThreadID());
  for (auto* i : waited) {
    EXPECT_TRUE(i->Executed.load());
    i->Free();
  }
}

// A ticker that moves only while an item runs: each item's run is recorded as the ticks it spent,
// at the ticker's reading when it ended (passes without an item add runs of 0).
std::atomic<Int64> gItemTicker{5000};
Int64 ItemTicker() {
  return gItemTicker.load();
}

TEST_F(SimpleQueueTest, EachItemsRunIsRecordedInTicksAtItsEnd) {
  gItemTicker = 5000;
  struct THook {
    THook() { SetTickerHook(&ItemTicker); }
    ~THook() { SetTickerHook(nullptr); }
  } hook;
  // A pass that began before the hook timed its start on the clock: the items below come after the
  // queue thread went idle once under the hook.
  auto* starter = q->QueueAnonymous(false, [] {});
  ASSERT_TRUE(starter->WaitFor(-1));
  starter->Free();
  ASSERT_TRUE(WaitUntil([&] { return q->IsIdle() && !q->GetHasWork(); }));
  TRingStats* stats = q->DurationStats();
  const Int64 first = stats->GetPosition();
  const std::vector<Int64> spans{3, 0, 12, 1, 250};
  std::vector<TAnonymousQueueItem*> items;
  for (Int64 ms : spans) items.push_back(q->QueueAnonymous(false, [ms] { gItemTicker += ms; }));
  for (auto* i : items) ASSERT_TRUE(i->WaitFor(-1));
  // The last item's run is recorded after it signalled its end.
  std::vector<std::pair<Single, Int64>> runs;
  ASSERT_TRUE(WaitUntil([&] {
    runs.clear();
    Int64 sum = 0;
    for (Int64 p = first; p != stats->GetPosition(); p = (p + 1) % 4096) {
      const TRingStat s = stats->GetSample(p);
      sum += static_cast<Int64>(s.value);
      if (s.value != 0) runs.emplace_back(s.value, s.time);
    }
    return sum == 266000;
  }));
  const std::vector<std::pair<Single, Int64>> expected{
      {3000.0f, 5003}, {12000.0f, 5015}, {1000.0f, 5016}, {250000.0f, 5266}};
  EXPECT_EQ(runs, expected);
  for (auto* i : items) i->Free();
}

TEST_F(SimpleQueueTest, UrgentItemRunsOnTheAddingThreadWhenIdle) {
  // The urgent path only tries the working list's lock, so an item added while the queue thread makes
  // a pass of its own over its empty lists (its first one, or one woken by anything else) is queued
  // instead, which is right too. Whether the queue thread is between passes cannot be seen from
  // outside, so the item is added to a resting queue again until one run is direct (the first, but
  // for such a pass). Every run, direct or queued, is checked.
  bool direct = false;
  for (int attempt = 1; attempt <= 50 && !direct; ++attempt) {
    TRunLog log;
    ASSERT_TRUE(WaitUntil([&] { return q->IsIdle() && !q->GetHasWork(); }));
    auto* u = Item(log, attempt);
    u->Urgent = true;
    q->AddItem(u);
    const bool ranBeforeReturn = u->IsComplete();
    // Never freed while the queue thread might still run it.
    EXPECT_TRUE(u->WaitFor(-1));
    ASSERT_EQ(log.Get(), std::vector<int>{attempt}) << "runs once";
    const NativeUInt ranOn = log.GetThreads()[0];
    if (ranBeforeReturn) {
      EXPECT_EQ(ranOn, GetCurrentThreadID()) << "a run done before AddItem returned is the caller's";
      direct = true;
    } else {
      EXPECT_EQ(ranOn, q->GetThreadID()) << "a queued urgent item runs on the queue thread";
    }
    u->Free();
  }
  EXPECT_TRUE(direct) << "an urgent item added to a resting queue ran on the adding thread";
}

TEST_F(SimpleQueueTest, UrgentItemOnABusyQueueIsQueuedInOrder) {
  TRunLog log;
  std::atomic<bool> gate{false};
  auto* slow = Item(log, 1);
  slow->Gate = &gate;
  q->AddItem(slow);
  ASSERT_TRUE(WaitUntil([&] { return slow->Running.load(); }));
  auto* second = Item(log, 2);
  q->AddItem(second);
  auto* u = Item(log, 3);
  u->Urgent = true;
  q->AddItem(u);
  EXPECT_FALSE(u->IsComplete()) << "neither signalled nor run before its turn";
  gate = true;
  EXPECT_TRUE(u->WaitFor(60000));
  EXPECT_EQ(log.Get(), (std::vector<int>{1, 2, 3}));
  EXPECT_NE(log.Threads[2], GetCurrentThreadID());
  for (auto* i : {slow, second, u}) {
    i->WaitFor(-1);
    i->Free();
  }
}

TEST_F(SimpleQueueTest, RaisingItemIsLoggedCompletedAndTheNextOneRuns) {
  test::TLogCapture capture;
  TRunLog log;
  auto* bad = Item(log, 1);
  bad->Raise = true;
  auto* good = Item(log, 2);
  q->AddItem(bad);
  q->AddItem(good);
  EXPECT_TRUE(bad->WaitFor(60000));
  EXPECT_TRUE(good->WaitFor(60000));
  EXPECT_TRUE(capture.Contains(u"Exception executing Queue Item TRecItem item failed"));
  bad->Free();
  good->Free();
}

TEST_F(SimpleQueueTest, FullQueuePushesBackOnProducers) {
  TRunLog log;
  q->MaxItems = 2;
  std::atomic<bool> gate{false};
  auto* slow = Item(log, 0, true);
  slow->Gate = &gate;
  q->AddItem(slow);
  ASSERT_TRUE(WaitUntil([&] { return slow->Running.load(); }));
  q->AddItem(Item(log, 1, true));
  q->AddItem(Item(log, 2, true));
  std::atomic<bool> thirdReturned{false};
  std::thread producer([&] {
    q->AddItem(Item(log, 3, true));  // count 3 > 2: waits for the queue thread
    thirdReturned = true;
  });
  Sleep(50);
  EXPECT_FALSE(thirdReturned.load()) << "a producer of a full queue waits";
  gate = true;
  producer.join();
  EXPECT_TRUE(WaitUntil([&] { return log.Get().size() == 4u; }));
  EXPECT_EQ(log.Get(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(SimpleQueueTest, StoppedQueueRefusesItems) {
  q->Stop(false);
  TRunLog log;
  auto* i = Item(log, 1);
  try {
    q->AddItem(i);
    FAIL() << "added to a stopped queue";
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"Queue is shut down");
  }
  i->Dropped = true;  // never handed over
  i->Free();
}

TEST_F(SimpleQueueTest, DropPendingFreesWaitingItemsWithoutRunningThem) {
  TRunLog log;
  std::atomic<bool> gate{false};
  auto* slow = Item(log, 0);
  slow->Gate = &gate;
  q->AddItem(slow);
  ASSERT_TRUE(WaitUntil([&] { return slow->Running.load(); }));
  const int freedBefore = gFreed;
  for (int i = 1; i <= 5; ++i) q->AddItem(Item(log, i, true));
  auto* kept = Item(log, 6);
  q->AddItem(kept);
  q->DropPending();
  EXPECT_EQ(gFreed.load(), freedBefore + 5);
  EXPECT_TRUE(kept->Dropped.load());
  EXPECT_FALSE(kept->IsComplete()) << "dropped items are not signalled";
  kept->Free();  // no "was never executed!" for a dropped item
  gate = true;
  EXPECT_TRUE(slow->WaitFor(60000));
  EXPECT_EQ(log.Get(), (std::vector<int>{0}));
  slow->Free();
}

// A full queue (its working list at the limit, so incoming is blocked) with an item running: DropPending
// from another thread returns while the item still runs, drops the waiting item, and the queue then
// reopens for producers.
TEST_F(SimpleQueueTest, DropPendingOnAFullQueueWhileAnItemRuns) {
  TRunLog log;
  q->MaxItems = 2;
  std::atomic<bool> firstGate{false}, secondGate{false};
  auto* first = Item(log, 0, true);
  first->Gate = &firstGate;
  q->AddItem(first);
  ASSERT_TRUE(WaitUntil([&] { return first->Running.load(); }));
  auto* running = Item(log, 1);
  running->Gate = &secondGate;
  q->AddItem(running);
  q->AddItem(Item(log, 2, true));
  firstGate = true;  // the queue collects both: its working list holds 2, incoming is blocked
  ASSERT_TRUE(WaitUntil([&] { return running->Running.load(); }));
  EXPECT_TRUE(q->QueueFull());
  const int freedBefore = gFreed;
  std::atomic<bool> dropped{false};
  std::thread dropper([&] {
    q->DropPending();
    dropped = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return dropped.load(); })) << "DropPending waited for the running item";
  secondGate = true;
  dropper.join();
  EXPECT_EQ(gFreed.load(), freedBefore + 1);
  EXPECT_TRUE(running->WaitFor(60000));
  auto* later = Item(log, 3);
  q->AddItem(later);
  EXPECT_TRUE(later->WaitFor(60000));
  EXPECT_EQ(log.Get(), (std::vector<int>{0, 1, 3}));
  running->Free();
  later->Free();
}

// An item with a payload of Size bytes filled from its number; running checks the payload is intact.
template <std::size_t Size>
class TPayloadItem : public TQueueItem {
  ZP_CLASS(TPayloadItem, TQueueItem)
 public:
  std::atomic<int>* Intact = nullptr;
  void Fill(int id) {
    Id = id;
    for (std::size_t i = 0; i < Size; ++i) Payload[i] = static_cast<unsigned char>(id + i);
  }

 protected:
  void DoExecute() override {
    for (std::size_t i = 0; i < Size; ++i)
      if (Payload[i] != static_cast<unsigned char>(Id + i)) return;
    ++*Intact;
  }

 private:
  int Id = 0;
  unsigned char Payload[Size];
};

template <std::size_t Size>
void RunPayloadItems(TSimpleQueue* q, int count) {
  std::atomic<int> intact{0};
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < count; ++i) {
      auto* item = New<TPayloadItem<Size>>();
      item->Fill(i);
      item->Intact = &intact;
      item->AutoDestroy = true;
      q->AddItem(item);
    }
  }
  EXPECT_TRUE(WaitUntil([&] { return intact == 3 * count; })) << Size << "-byte payload: " << intact;
}

// Items of sizes below, at and above what the item memory keeps, made here and freed on the queue
// thread over and over: no two live items share memory, so every payload arrives intact.
TEST_F(SimpleQueueTest, ItemMemoryIsNeverSharedByTwoLiveItems) {
  RunPayloadItems<8>(q, 3000);
  RunPayloadItems<256 - sizeof(TQueueItem)>(q, 3000);
  RunPayloadItems<512>(q, 3000);
}

TEST(QueueItemTest, FreeingAnItemThatNeverRanIsRefused) {
  auto* i = New<TAnonymousQueueItem>();
  try {
    i->Free();
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"TAnonymousQueueItem was never executed!");
  }
  i->Execute();
  i->Free();
}

TEST(SimpleQueueStopTest, WaitForFinishRunsLeftoversOnTheCaller) {
  auto* q = TPM()->NeedThread<TSimpleQueue>(nullptr);
  q->Start();
  TRunLog log;
  std::atomic<bool> gate{false};
  auto* slow = Item(log, 0, true);
  slow->Gate = &gate;
  q->AddItem(slow);
  ASSERT_TRUE(WaitUntil([&] { return slow->Running.load(); }));
  q->AddItem(Item(log, 1, true));
  q->AddItem(Item(log, 2, true));
  // The running item ends only once the stop is under way, so the queue thread runs nothing after it.
  std::thread opener([&] {
    WaitUntil([&] { return q->StopRequested(); });
    gate = true;
  });
  q->Stop(false);
  q->WaitForFinish();
  opener.join();
  const auto order = log.Get();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  // The leftovers ran here, after the queue thread had finished.
  EXPECT_EQ(log.Threads[2], GetCurrentThreadID());
  TPM()->NoNeedThread(q);
}

TEST(SimpleQueueStatusTest, StatusTextAndAnonymousItems) {
  auto* q = TPM()->NeedThread<TSimpleQueue>(nullptr);
  q->Start();
  std::atomic<int> ran{0};
  auto* a = q->QueueAnonymous(false, [&] { ++ran; });
  EXPECT_TRUE(a->WaitFor(60000));
  a->Free();
  q->QueueAnonymous(true, [&] { ++ran; });
  q->WaitForAll();
  EXPECT_TRUE(WaitUntil([&] { return ran == 2; }));
  q->UpdateStatus(true);
  const UnicodeString st = q->GetStatus();
  EXPECT_EQ(st.rfind(u"bcklg: 0 wrk:0 avg(us):", 0), 0u) << StringToUTF8(st);
  EXPECT_NE(st.find(u" nwr:-1 sf:0 hit:0 miss:0"), UnicodeString::npos) << StringToUTF8(st);
  q->Stop(false);
  q->WaitForFinish();
  TPM()->NoNeedThread(q);
}

// Queue items in linked lists: each keeps its node per list; a list of the base class refuses an item
// that cannot keep them.
TEST(SimpleQueue, IndirectlyLinkableItemsInLinkedLists) {
  TLinkedList<TQueueItem> a, b;
  std::vector<TIndirectlyLinkableQueueItem*> items;
  for (int i = 0; i < 3; ++i) items.push_back(New<TIndirectlyLinkableQueueItem>());
  for (auto* i : items) a.Add(i);
  b.Add(items[2]);
  b.Add(items[0]);
  a.Remove(items[1]);
  EXPECT_EQ(a.GetCount(), 2);
  EXPECT_EQ(a.GetItem(1), items[2]);
  EXPECT_EQ(b.GetItem(0), items[2]);
  EXPECT_TRUE(b.Has(items[0]));
  EXPECT_FALSE(a.Has(items[1]));
  EXPECT_EQ(items[0]->GetLinkageFor(&b)->Item, items[0]);

  // Two nodes of one list: the first is found; removal drops both and keeps another list's.
  TLinkedList<TQueueItem> c;
  TLinkage<TQueueItem> n1, n2, n3;
  items[1]->AddLinkage(&n1, &c);
  items[1]->AddLinkage(&n3, &b);
  items[1]->AddLinkage(&n2, &c);
  EXPECT_EQ(items[1]->GetLinkageFor(&c), &n1);
  items[1]->RemoveLinkage(&c);
  EXPECT_EQ(items[1]->GetLinkageFor(&c), nullptr);
  EXPECT_EQ(items[1]->GetLinkageFor(&b), &n3);
  items[1]->RemoveLinkage(&b);

  auto* plain = New<TQueueItem>();
  EXPECT_THROW(a.Add(plain), ECritical);
  a.Clear();
  b.Clear();
  plain->Execute();
  plain->Free();
  for (auto* i : items) {
    i->Execute();
    i->Free();
  }
}

}  // namespace
}  // namespace zp
