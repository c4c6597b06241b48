// The front-of-queue flag: a command that carries it is queued at the head of the processor's queues,
// so it starts before the commands already waiting for the same resource.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "foundation/commands/command_processor.h"
#include "support/test_env.h"

namespace zp {
namespace {

struct TFrontLog {
  std::atomic<bool> Open{false};
  std::atomic<bool> HolderRunning{false};
  std::mutex Lock;
  std::vector<int> Order;
};

// Uses the resource "disk"; the holder runs until the log opens, the others note their turn.
class TFrontOrderCommand : public TCommand {
  ZP_CLASS(TFrontOrderCommand, TCommand)
 public:
  TFrontLog* Log = nullptr;
  int Id = 0;

 protected:
  void DoExecute() override {
    if (Id == 0) {
      Log->HolderRunning = true;
      while (!Log->Open.load()) Sleep(1);
      return;
    }
    std::lock_guard g(Log->Lock);
    Log->Order.push_back(Id);
  }
};

TEST(FrontOfQueue, FlaggedCommandsStartBeforeThoseWaitingAlready) {
  auto* p = New<TCommandProcessor>(nullptr, u"front");
  TFrontLog log;
  std::vector<TFrontOrderCommand*> cs;
  const bool front[] = {false, false, true, false, true};
  for (int i = 0; i < 5; ++i) {
    auto* c = New<TFrontOrderCommand>();
    EXPECT_FALSE(c->GetQueueAtFront());  // off after construction
    c->Log = &log;
    c->Id = i;
    c->SetCPUExpense(0);
    c->Resources()->SetResourceUsage(u"disk", 1.0f, false);
    c->SetQueueAtFront(front[i]);
    cs.push_back(c);
  }
  cs[0]->Start(p);
  ASSERT_TRUE(test::WaitUntil([&] { return log.HolderRunning.load(); }));
  for (int i = 1; i < 5; ++i) cs[size_t(i)]->Start(p);
  log.Open = true;
  for (TFrontOrderCommand* c : cs) EXPECT_TRUE(c->WaitForThenFree(60000));
  // The last flagged first, then the other flagged one, then the rest in their order.
  EXPECT_EQ(log.Order, (std::vector<int>{4, 2, 1, 3}));
  p->Free();
}

}  // namespace
}  // namespace zp
