#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "foundation/base/tick_count.h"
#include "foundation/threads/destruction_queue.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::WaitUntil;

std::mutex gLock;
std::vector<int> gFreedOrder;
std::vector<NativeUInt> gFreedOn;

std::vector<int> FreedOrder() {
  std::lock_guard g(gLock);
  return gFreedOrder;
}

class TDQObject : public TBetterObject {
  ZP_CLASS(TDQObject, TBetterObject)
 public:
  int Id = 0;
  TDestructionQueue* AddOnDetach = nullptr;  // hands another object to the queue while being freed
  TDQObject* Follower = nullptr;
  std::atomic<bool>* Gate = nullptr;
  std::atomic<bool> RaiseOnce{false};
  void Detach() override {
    if (Detached) return;
    if (RaiseOnce.exchange(false)) throw ECritical(u"tear-down failed");
    if (Gate)
      while (!Gate->load()) Sleep(1);
    if (AddOnDetach) AddOnDetach->Add(Follower);
    inherited::Detach();
  }
  ~TDQObject() override {
    std::lock_guard g(gLock);
    gFreedOrder.push_back(Id);
    gFreedOn.push_back(GetCurrentThreadID());
  }
};

TDQObject* Obj(int id) {
  auto* o = New<TDQObject>();
  o->Id = id;
  return o;
}

// Records how many objects were still waiting after each work cycle.
class TRecordingDQ : public TDestructionQueue {
  ZP_CLASS(TRecordingDQ, TDestructionQueue)
 public:
  std::mutex Lock;
  std::vector<size_t> FreedAfterCycle;

  // A queue an earlier test gave back to the pool starts without that test's record.
  void InitFromPool() override {
    inherited::InitFromPool();
    std::lock_guard g(Lock);
    FreedAfterCycle.clear();
  }

 protected:
  void DoExecute() override {
    inherited::DoExecute();
    std::lock_guard g(Lock);
    FreedAfterCycle.push_back(FreedOrder().size());
  }
};

struct DestructionQueueTest : ::testing::Test {
  TRecordingDQ* q = nullptr;
  void SetUp() override {
    {
      std::lock_guard g(gLock);
      gFreedOrder.clear();
      gFreedOn.clear();
    }
    q = TPM()->NeedThread<TRecordingDQ>(nullptr);
    q->evHasWork->Signal(false);  // no cycle until something is added
  }
  void TearDown() override {
    q->Stop(false);
    TPM()->NoNeedThread(q);
  }
};

TEST_F(DestructionQueueTest, FreesInOrderOnePerCycleOnItsOwnThread) {
  q->Add(Obj(1));
  q->Add(Obj(2));
  q->Add(Obj(3));
  q->Start();
  ASSERT_TRUE(WaitUntil([&] { return FreedOrder().size() == 3 && !q->GetHasWork(); }));
  EXPECT_EQ(FreedOrder(), (std::vector<int>{1, 2, 3}));
  {
    std::lock_guard g(q->Lock);
    // One cycle takes the burst over, then one object per cycle, then a cycle that finds nothing.
    ASSERT_GE(q->FreedAfterCycle.size(), 4u);
    EXPECT_EQ(std::vector<size_t>(q->FreedAfterCycle.begin(), q->FreedAfterCycle.begin() + 4),
              (std::vector<size_t>{0, 1, 2, 3}));
  }
  for (auto tid : gFreedOn) EXPECT_EQ(tid, q->GetThreadID());
}

TEST_F(DestructionQueueTest, ObjectAddedDuringAFreeWaitsForTheNextTakeOver) {
  auto* a = Obj(1);
  a->AddOnDetach = q;
  a->Follower = Obj(4);
  q->Add(a);
  q->Add(Obj(2));
  q->Add(Obj(3));
  q->Start();
  ASSERT_TRUE(WaitUntil([&] { return FreedOrder().size() == 4; }));
  EXPECT_EQ(FreedOrder(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(DestructionQueueTest, NilIsLoggedAndDoesNotWakeTheQueue) {
  test::TLogCapture log;
  q->Add(nullptr);
  EXPECT_TRUE(log.Contains(u"Why are you adding a nil object to the DQ?"));
  EXPECT_FALSE(q->GetHasWork());
  q->Start();
}

TEST_F(DestructionQueueTest, FailingTearDownIsLoggedAndTheQueueGoesOn) {
  test::TLogCapture log;
  auto* bad = Obj(1);
  bad->RaiseOnce = true;
  q->Add(bad);
  q->Add(Obj(2));
  q->Start();
  ASSERT_TRUE(WaitUntil([&] { return FreedOrder() == std::vector<int>{2}; }));
  EXPECT_TRUE(log.Contains(u"DQ: exception while destroying TDQObject: ECritical: tear-down failed"));
  EXPECT_FALSE(q->IsDefunct());
  q->Add(Obj(3));
  ASSERT_TRUE(WaitUntil([&] { return FreedOrder().size() == 2; }));
  bad->Free();  // it refused once; the owner frees it now
}

TEST_F(DestructionQueueTest, DetachIsRefusedWhileObjectsWait) {
  std::atomic<bool> gate{false};
  auto* slow = Obj(1);
  slow->Gate = &gate;
  q->Add(slow);
  q->Add(Obj(2));
  q->Start();
  ASSERT_TRUE(WaitUntil([&] { return q->WorkCount() == 1; }))  // 1 is being freed, 2 waits
      << q->WorkCount() << " " << q->IncomingCount() << " " << FreedOrder().size() << " " << q->Stage << " "
      << StringToUTF8(q->GetSignalDebug());
  try {
    q->Detach();
    FAIL() << "detached with objects waiting";
  } catch (const EDestructionQueueError& e) {
    EXPECT_EQ(e.Message(), u"Cannot detach the destruction queue until its objects are destroyed.");
  }
  gate = true;
  ASSERT_TRUE(WaitUntil([&] { return FreedOrder().size() == 2; }));
}

TEST(DestructionQueueUnitTest, StartAndFinish) {
  DestructionQueue_Init();
  ASSERT_NE(DQ(), nullptr);
  DQ()->Add(Obj(7));
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard g(gLock);
    return !gFreedOrder.empty() && gFreedOrder.back() == 7;
  }));
  DestructionQueue_Finalize();
  EXPECT_EQ(DQ(), nullptr);
  DestructionQueue_LateFinalize();
}

}  // namespace
}  // namespace zp
