/*
 * Drives a worker thread class through its life cycle, then the queue that passes calls from
 * workers to the GUI thread. One probe subclass serves nearly all the tests: a test assigns its
 * body, starts it, waits for it and reads the atomics it filled in. In the queue tests the test's
 * own thread plays the GUI thread, so queued calls run only while it pumps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "foundation/base/exceptions.h"
#include "foundation/platform/critical_section.h"
#include "foundation/base/tick_count.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/platform/platform_thread.h"
#include "support/test_env.h"

namespace zp {
namespace {

class TProbeThread : public TThread {
 public:
  std::atomic<int> Runs{0};
  std::atomic<NativeUInt> SeenID{0};
  std::atomic<size_t> StackSize{0};
  // Set before Start, since Execute reads it without a lock. When empty, the run only records its
  // id, stack size and count.
  std::function<void(TProbeThread*)> Body;

 protected:
  void Execute() override {
    SeenID = GetCurrentThreadID();
    pthread_attr_t a;
    // Asks about the running thread itself, so the size is the one really in force; on failure
    // StackSize stays 0.
    if (pthread_getattr_np(pthread_self(), &a) == 0) {
      size_t s = 0;
      pthread_attr_getstacksize(&a, &s);
      StackSize = s;
      pthread_attr_destroy(&a);
    }
    ++Runs;
    if (Body) Body(this);
  }
};

TEST(TThreadTest, CreatedSuspendedRunsOnceAfterStartWithItsOwnIdAndStack) {
  TProbeThread t;
  EXPECT_TRUE(t.Suspended());
  EXPECT_NE(t.ThreadID(), 0u);
  EXPECT_NE(t.ThreadID(), GetCurrentThreadID());
  Sleep(20);
  EXPECT_EQ(t.Runs.load(), 0) << "nothing runs before the start gate opens";
  t.Start();
  // The second Start must have no effect: Runs is still 1 below.
  t.Start();
  t.WaitFor();
  EXPECT_TRUE(t.Finished());
  EXPECT_EQ(t.Runs.load(), 1);
  EXPECT_EQ(t.SeenID.load(), t.ThreadID());
  EXPECT_GE(t.StackSize.load(), TThread::DefaultStackSize);
  t.WaitFor();  // a second wait returns at once
}

TEST(TThreadTest, TerminateIsAFlagThatExecutePolls) {
  TProbeThread t;
  std::atomic<int> polls{0};
  t.Body = [&polls](TProbeThread* self) {
    while (!self->Terminated()) {
      ++polls;
      Sleep(1);
    }
  };
  t.Start();
  // Running and polling: not finished until terminated.
  for (int i = 0; i < 60000 && polls.load() < 3; ++i) Sleep(1);
  ASSERT_GE(polls.load(), 3);
  EXPECT_FALSE(t.Finished());
  t.Terminate();
  t.WaitFor();
  EXPECT_TRUE(t.Terminated());
}

TEST(TThreadTest, NeverStartedThreadIsReleasedWithoutRunning) {
  auto* t = new TProbeThread();
  delete t;  // must neither hang nor run Execute
  TProbeThread u;
  // Waiting on a thread that was never started must return too, with Execute skipped.
  u.WaitFor();
  EXPECT_EQ(u.Runs.load(), 0);
}

TEST(TThreadTest, ExceptionLeavingExecuteIsKeptAsFatalException) {
  TProbeThread t;
  t.Body = [](TProbeThread*) { throw ECritical(u"boom"); };
  t.Start();
  t.WaitFor();
  ASSERT_TRUE(t.FatalException());
  EXPECT_THROW(std::rethrow_exception(t.FatalException()), ECritical);
}

TEST(TThreadTest, FreeOnTerminateThreadDeletesItself) {
  // Static because a member function of a local class cannot use the enclosing function's
  // automatic variables.
  static std::atomic<bool> destroyed{false};
  struct TSelfFreeing : TProbeThread {
    ~TSelfFreeing() override { destroyed = true; }
  };
  auto* t = new TSelfFreeing();
  t->FreeOnTerminate = true;
  // From here the thread may delete itself at any moment, so t is not touched again; only the flag
  // is polled.
  t->Start();
  EXPECT_TRUE(test::WaitUntil([] { return destroyed.load(); }));
}

// The test's main thread is the GUI thread.
TEST(GUIQueueTest, SynchronizeRunsOnTheGUIThreadAndWaits) {
  ASSERT_TRUE(IsGUIThread());
  std::atomic<NativeUInt> ranOn{0};
  std::atomic<bool> returned{false};
  TProbeThread t;
  t.Body = [&](TProbeThread*) {
    Synchronize([&] { ranOn = GetCurrentThreadID(); });
    returned = true;
  };
  t.Start();
  Sleep(20);
  EXPECT_FALSE(returned.load()) << "Synchronize waits for the GUI thread";
  // The pump runs the queued call here, which lets the worker's Synchronize return.
  EXPECT_TRUE(PumpGUIUntil([&] { return returned.load(); }, 60000));
  t.WaitFor();
  EXPECT_EQ(ranOn.load(), GetCurrentThreadID());
}

TEST(GUIQueueTest, SynchronizeReraisesTheCallsFailureInTheCaller) {
  std::atomic<bool> caught{false};
  TProbeThread t;
  t.Body = [&](TProbeThread*) {
    try {
      Synchronize([] { throw ECritical(u"on gui"); });
    } catch (const ECritical& e) {
      // Set only if both the exception type and its text survive the trip between threads.
      caught = e.Message() == u"on gui";
    }
  };
  t.Start();
  // Pumping has to come before WaitFor, which runs no queued calls itself.
  EXPECT_TRUE(PumpGUIUntil([&] { return t.Finished(); }, 60000));
  t.WaitFor();
  EXPECT_TRUE(caught.load());
}

TEST(GUIQueueTest, QueueDoesNotWaitAndRunsInOrderOnThePump) {
  std::vector<int> order;
  TProbeThread t;
  t.Body = [&](TProbeThread*) {
    // Captures i by value, as the calls run after the loop has ended.
    for (int i = 0; i < 3; ++i) Queue([&order, i] { order.push_back(i); });
  };
  t.Start();
  t.WaitFor();  // Queue returned without any pump
  EXPECT_EQ(PendingGUICalls(), 3);
  // One check drains all three calls and returns true; the next finds none and returns false.
  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(CheckSynchronize());
}

TEST(GUIQueueTest, OnTheGUIThreadCallsRunAtOnce) {
  int n = 0;
  Synchronize([&] { ++n; });
  Queue([&] { ++n; });
  // No pump was needed: both calls had run by the time they returned.
  EXPECT_EQ(n, 2);
}

}  // namespace
}  // namespace zp
