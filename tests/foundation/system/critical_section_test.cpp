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
  for (const int spin : {0, 64}) {
    TReentrantLock lock(spin);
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
  }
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
