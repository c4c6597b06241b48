#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/platform/critical_section.h"
#include "foundation/base/tick_count.h"
#include "support/test_env.h"

namespace zp {
namespace {

TEST(CriticalSection, TECSAttemptsAndTimeout) {
  TCLXCriticalSection cs;
  ICS(cs, u"test");
  cs.OwnerThreadID = 12345;
  // Limits of 0 or less make exactly one attempt and leave the owner id alone.
  EXPECT_TRUE(TECS(cs, 0));
  LCS(cs);
  EXPECT_TRUE(TECS(cs, -5));
  LCS(cs);
  EXPECT_EQ(cs.OwnerThreadID, 12345);

  std::atomic<bool> held{false}, release{false};
  std::thread t([&] {
    ECS(cs);
    held = true;
    while (!release) Sleep(1);
    LCS(cs);
  });
  while (!held) Sleep(1);
  EXPECT_FALSE(TECS(cs, 0));
  const Int64 start = GetTicker();
  EXPECT_FALSE(TECS(cs, 30));
  EXPECT_GE(GetTimeSince(start), 30);
  EXPECT_EQ(cs.OwnerThreadID, static_cast<LongInt>(GetCurrentThreadID()));
  release = true;
  t.join();
  EXPECT_TRUE(TECS(cs, 1000));
  LCS(cs);
  DCS(cs);
}

TEST(CriticalSection, ReentrantAndOwnerChecked) {
  TCLXCriticalSection cs;
  ICS(cs);
  ECS(cs);
  ECS(cs);
  LCS(cs);
  bool raised = false;
  std::thread t([&] {
    try {
      LCS(cs);
    } catch (const std::exception&) {
      raised = true;
    }
  });
  t.join();
  EXPECT_TRUE(raised);
  LCS(cs);
  DCS(cs);
}

// A literal name is referred to where it lies; any other name is copied, so it outlives the text it
// came from, also through copies of the name. A section set up again after DCS works as new.
TEST(CriticalSection, NamesAndSettingUpAgain) {
  static constexpr char16_t kLiteral[] = u"TLiteralNamed";
  TCLXCriticalSection a;
  ICS(a, kLiteral);
  EXPECT_EQ(a.Name.View().data(), kLiteral);
  EXPECT_TRUE(a.Name == u"TLiteralNamed");

  TCLXCriticalSection b;
  {
    UnicodeString made = u"TMade";
    made += u"-with-a-suffix-long-enough-to-live-on-the-heap";
    ICS(b, made);
    made.assign(made.size(), u'x');
  }
  EXPECT_TRUE(b.Name == u"TMade-with-a-suffix-long-enough-to-live-on-the-heap");
  TSectionName copy = b.Name;
  TSectionName literalCopy = a.Name;
  DCS(b);
  EXPECT_EQ(b.LockObject, nullptr);
  ICS(b, u"again");
  EXPECT_TRUE(copy == u"TMade-with-a-suffix-long-enough-to-live-on-the-heap");
  EXPECT_EQ(literalCopy.View().data(), kLiteral);
  EXPECT_EQ(static_cast<UnicodeString>(b.Name), u"again");

  // Set up again, the lock works as a new one: held here, refused to another thread.
  ECS(b);
  bool other = true;
  std::thread([&] { other = TECS(b, 0); }).join();
  EXPECT_FALSE(other);
  LCS(b);
  DCS(a);
  DCS(b);
}

// Threads that take the lock (re-entering it, with and without spinning first) and sleep while it is held
// by another: every increment made under the lock counts once, no thread is left asleep after the last
// unlock (the test would hang), and a lock taken with TryLock is not shared with another thread.
TEST(CriticalSection, ReentrantLockUnderContention) {
  struct TCase {
    int Spin;
    bool LeanFirst;  // the lock leans towards this thread before the others start
  };
  for (const TCase c : {TCase{0, false}, TCase{64, false}, TCase{0, true}, TCase{64, true}}) {
    const int spin = c.Spin;
    TReentrantLock lock(spin);
    if (c.LeanFirst) {
      lock.EnableBias();
      for (int i = 0; i <= TReentrantLock::kBiasAfter; ++i) {
        lock.Lock();
        lock.Unlock();
      }
      ASSERT_EQ(lock.BiasedTo(), GetCurrentThreadID());
    }
    Int64 counter = 0;  // guarded by lock
    std::atomic<int> tryTakenWhileHeld{0};
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
          lock.Lock();
          lock.Lock();
          const Int64 seen = counter;
          counter = seen + 1;
          lock.Unlock();
          EXPECT_TRUE(lock.IsHeldByCurrentThread());
          lock.Unlock();
          if (i % 64 == 0 && lock.TryLock()) {
            ++counter;
            --counter;
            lock.Unlock();
          }
        }
      });
    }
    std::thread prober([&] {
      for (int i = 0; i < 2000; ++i) {
        if (lock.TryLock()) {
          // Nobody else may change the counter while the lock is held here.
          const Int64 before = counter;
          for (int k = 0; k < 50; ++k) std::this_thread::yield();
          if (counter != before) ++tryTakenWhileHeld;
          lock.Unlock();
        }
      }
    });
    for (auto& t : threads) t.join();
    prober.join();
    lock.Lock();
    EXPECT_EQ(counter, Int64(kThreads) * kRounds) << spin;
    lock.Unlock();
    EXPECT_EQ(tryTakenWhileHeld.load(), 0);
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
    if (c.LeanFirst) {
      EXPECT_EQ(lock.BiasedTo(), 0u);
    }
  }
}

// A lock that leans towards one thread (taken without atomic steps there) still excludes every other
// thread: one that comes while the leaning thread is inside waits (Lock) or is refused (TryLock), sees
// what was written inside once it gets the lock, and the lean is gone for good.
TEST(CriticalSection, LeaningLockWithdrawnByAnotherThread) {
  struct TCase {
    bool TryLock;      // the other thread uses TryLock instead of Lock
    bool OwnerInside;  // the leaning thread holds the lock when the other thread comes
  };
  for (const TCase c : {TCase{false, false}, TCase{false, true}, TCase{true, false}, TCase{true, true}}) {
    SCOPED_TRACE(testing::Message() << "TryLock " << c.TryLock << ", inside " << c.OwnerInside);
    TReentrantLock lock;
    lock.EnableBias();
    Int64 value = 0;  // guarded by lock
    for (int i = 0; i < TReentrantLock::kBiasAfter - 1; ++i) {
      lock.Lock();
      ++value;
      lock.Unlock();
    }
    EXPECT_EQ(lock.BiasedTo(), 0u);  // not yet: one take short
    lock.Lock();
    ++value;
    lock.Unlock();
    ASSERT_EQ(lock.BiasedTo(), GetCurrentThreadID());

    if (c.OwnerInside) {
      lock.Lock();
      lock.Lock();  // re-entered without the word
      bool raised = false;
      std::thread([&] {
        try {
          lock.Unlock();
        } catch (const std::exception&) {
          raised = true;
        }
      }).join();
      EXPECT_TRUE(raised);
      EXPECT_TRUE(lock.IsHeldByCurrentThread());
      value = 100;
    }
    std::atomic<bool> entered{false};
    Int64 seen = -1;
    const auto takeAndRead = [&] {
      if (c.TryLock) {
        if (!lock.TryLock()) return;
      } else {
        lock.Lock();
      }
      entered = true;
      seen = value;
      ++value;
      lock.Unlock();
    };
    if (c.OwnerInside) {
      std::thread other(takeAndRead);
      // The other thread has asked for the lean; it must still be outside.
      ASSERT_TRUE(test::WaitUntil([&] { return lock.BiasWithdrawAsked(); }));
      if (c.TryLock) other.join();
      EXPECT_FALSE(entered);
      lock.Unlock();
      lock.Unlock();
      if (!c.TryLock) other.join();
      if (c.TryLock) {
        EXPECT_EQ(lock.BiasedTo(), GetCurrentThreadID());  // asked for, not yet withdrawn
        std::thread(takeAndRead).join();
      }
    } else {
      std::thread(takeAndRead).join();
    }
    EXPECT_TRUE(entered);
    EXPECT_EQ(seen, c.OwnerInside ? 100 : TReentrantLock::kBiasAfter);
    EXPECT_EQ(lock.BiasedTo(), 0u);
    // Taken back by the first thread through the word, and refused to another thread while held.
    lock.Lock();
    EXPECT_EQ(value, seen + 1);
    bool otherTook = true;
    std::thread([&] { otherTook = lock.TryLock(); }).join();
    EXPECT_FALSE(otherTook);
    lock.Unlock();
  }
}

// Takes and gives back the lock until it leans towards the calling thread.
void LeanTowardsThisThread(TReentrantLock& lock) {
  lock.EnableBias();
  for (int i = 0; i < TReentrantLock::kBiasAfter; ++i) {
    lock.Lock();
    lock.Unlock();
  }
}

bool AnotherThreadTakes(TReentrantLock& lock) {
  bool took = false;
  std::thread([&] {
    took = lock.TryLock();
    if (took) lock.Unlock();
  }).join();
  return took;
}

}  // namespace

// The two stores of a leaning thread's entry that finds the lean withdrawn (EnterLeaning), taken one at a
// time, as by a thread that was preempted between them.
struct TReentrantLockProbe {
  static void AnnounceLeaningEntry(TReentrantLock& lock) { lock.FLeaningHeld.store(1); }
  static void TakeBackLeaningEntry(TReentrantLock& lock) { lock.FLeaningHeld.store(0); }
};

namespace {

// The leaning thread may read the lean just before another thread withdraws it; its entry then announces
// itself for a moment before it sees the withdrawal and goes the word's way. A thread that holds the word
// and leaves in that moment still gives the word back, however it came in (else every later Lock sleeps
// for good: seen as a hang of a TCP server's handler and its Stop on one connection's queue).
TEST(CriticalSection, AStaleLeaningEntryLeavesTheWordToTheNextTaker) {
  enum TEntry { eLock, eTryLock, eStep };
  for (const TEntry how : {eLock, eTryLock, eStep}) {
    SCOPED_TRACE(how);
    TReentrantLock lock;
    LeanTowardsThisThread(lock);
    ASSERT_EQ(lock.BiasedTo(), GetCurrentThreadID());
    std::thread([&] {
      TReentrantLock::TStepEntry step = TReentrantLock::seHeld;
      if (how == eLock) lock.Lock();
      if (how == eTryLock) {
        ASSERT_TRUE(lock.TryLock());
      }
      if (how == eStep) {
        step = lock.EnterStep();
        EXPECT_EQ(step, TReentrantLock::seLocked);
      }
      EXPECT_EQ(lock.BiasedTo(), 0u);  // withdrawn by this entry
      TReentrantLockProbe::AnnounceLeaningEntry(lock);
      if (how == eStep)
        lock.LeaveStep(step);
      else
        lock.Unlock();
      TReentrantLockProbe::TakeBackLeaningEntry(lock);
    }).join();
    EXPECT_TRUE(AnotherThreadTakes(lock));
    ASSERT_TRUE(lock.TryLock());
    lock.Unlock();
  }
}

// A short step under the lock enters by the lean where the thread leans, not at all where it holds the
// lock already, and by a take otherwise; every other thread is kept out meanwhile, and leaving the step
// puts the lock back as it found it.
TEST(CriticalSection, StepsKeepOthersOutAndLeaveTheLockAsTheyFoundIt) {
  struct TCase {
    const char* Name;
    bool Lean;
    bool Held;  // the thread holds the lock when it enters the step
    TReentrantLock::TStepEntry Expected;
  };
  const TCase cases[] = {{"plain", false, false, TReentrantLock::seLocked},
                         {"leaning", true, false, TReentrantLock::seLeaning},
                         {"held", false, true, TReentrantLock::seHeld},
                         {"held while leaning", true, true, TReentrantLock::seHeld}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TReentrantLock lock;
    if (c.Lean) {
      LeanTowardsThisThread(lock);
      ASSERT_EQ(lock.BiasedTo(), GetCurrentThreadID());
    }
    if (c.Held) lock.Lock();
    const TReentrantLock::TStepEntry entry = lock.EnterStep();
    EXPECT_EQ(entry, c.Expected);
    EXPECT_FALSE(AnotherThreadTakes(lock));
    lock.LeaveStep(entry);
    EXPECT_EQ(lock.IsHeldByCurrentThread(), c.Held);
    if (c.Held) {
      EXPECT_FALSE(AnotherThreadTakes(lock));
      lock.Unlock();
    }
    EXPECT_TRUE(AnotherThreadTakes(lock));
  }
}

// The leaning thread stepping in and out while another thread takes the lock (which withdraws the lean
// on its first take, while steps are under way): every increment made under the lock counts once.
TEST(CriticalSection, StepsOfTheLeaningThreadRaceAWithdrawal) {
  TReentrantLock lock(64);
  LeanTowardsThisThread(lock);
  ASSERT_EQ(lock.BiasedTo(), GetCurrentThreadID());
  Int64 counter = 0;  // guarded by lock
  constexpr int kRounds = 200000;
  std::atomic<bool> go{false};
  std::thread other([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i) {
      lock.Lock();
      ++counter;
      lock.Unlock();
    }
  });
  go = true;
  for (int i = 0; i < kRounds; ++i) {
    const TReentrantLock::TStepEntry entry = lock.EnterStep();
    ++counter;
    lock.LeaveStep(entry);
  }
  other.join();
  EXPECT_EQ(lock.BiasedTo(), 0u);
  lock.Lock();
  EXPECT_EQ(counter, Int64(2) * kRounds);
  lock.Unlock();
}

TEST(Ticker, TimeSinceAndConversions) {
  EXPECT_EQ(GetTimeSince(5, 4294967290LL), 11);
  EXPECT_EQ(GetTimeSince(10, 4), 6);
  EXPECT_EQ(HR2MS(12345678901LL), 1234);
  EXPECT_EQ(HR2US(25), 2);
  EXPECT_EQ(FormatHRT(123456789), u"12.345.6789");
  EXPECT_EQ(FormatHRT(1234567), u".123.4567");
  TBatchSummary b;
  b.StartTime = 1000;
  b.StopTime = 3000;
  b.Steps = 50;
  EXPECT_DOUBLE_EQ(b.StepsPerSecond(), 25.0);
  // The time since a reading is measured on the ticker: a ticker moved by hand makes it exact however
  // long the thread is held up between the two reads.
  test::THandTicker ticker;
  const Int64 t = GetTicker();
  ticker.Advance(3);
  EXPECT_EQ(GetTimeSince(t), 3);
}

}  // namespace
}  // namespace zp
