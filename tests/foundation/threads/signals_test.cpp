#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/base/sysutils.h"
#include "foundation/platform/critical_section.h"
#include "foundation/base/tick_count.h"
#include "foundation/threads/signals.h"

namespace zp {
namespace {

struct TSignalDeleter {
  void operator()(TSignal* s) const { s->Free(); }
};
template <class T>
std::unique_ptr<T, TSignalDeleter> MakeSignal() {
  return std::unique_ptr<T, TSignalDeleter>(New<T>());
}

TEST(SignalTest, UnlimitedWaitReturnsTrueOnlyOnceAnotherThreadSetsIt) {
  auto s = MakeSignal<TSignal>();
  std::atomic<bool> setDone{false};
  std::thread setter([&] {
    Sleep(60);
    setDone = true;
    s->Signal(true);
  });
  EXPECT_TRUE(s->WaitFor(-1));
  EXPECT_TRUE(setDone.load());
  setter.join();
  // A set signal releases every waiter, again and again, until cleared.
  EXPECT_TRUE(s->WaitFor(-1));
  EXPECT_TRUE(WaitForSignal(s.get(), -1));
  s->ResetSignal();
  EXPECT_FALSE(s->IsSignaled());
}

TEST(SignalTest, ZeroWaitAnswersAtOnce) {
  auto s = MakeSignal<TSignal>();
  // Nothing sets the signal before the wait has answered: a zero wait that blocked would never return.
  EXPECT_FALSE(s->WaitFor(0));
  s->Signal(true);
  EXPECT_TRUE(s->WaitFor(0));
  EXPECT_TRUE(IsSignaled(s.get()));
  EXPECT_TRUE(IsSignaled(s->Event()));
}

TEST(SignalTest, TimeLimitedWaitGivesUpAfterTheLimit) {
  auto s = MakeSignal<TSignal>();
  const Int64 t0 = GetTicker();
  EXPECT_FALSE(s->WaitFor(60));
  EXPECT_GE(GetTicker() - t0, 60);
  const Int64 t1 = GetTicker();
  EXPECT_FALSE(WaitForSignal(s->Event(), 30));
  EXPECT_GE(GetTicker() - t1, 30);
}

// Times this thread has gone to sleep so far.
long Sleeps() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

// A timed wait on a clear signal sleeps once a slice (100 ms inside TSignal.WaitFor, 1000 ms on a bare
// event) and ends when its limit is due. One that ended a slice when the clock reached it and then
// polled with empty waits until the millisecond ticker had passed the limit woke many times a slice.
TEST(SignalTest, TimedWaitsSleepOnceASlice) {
  auto s = MakeSignal<TSignal>();
  const struct {
    const char* what;
    Int64 ms;
    long maxSleeps;  // the slices, and a few to spare
    std::function<bool()> wait;
  } cases[] = {
      {"TSignal.WaitFor", 250, 6, [&] { return s->WaitFor(250); }},
      {"WaitForSignal(signal)", 250, 6, [&] { return WaitForSignal(s.get(), 250); }},
      {"WaitForSignal(event)", 250, 3, [&] { return WaitForSignal(s->Event(), 250); }},
      {"WaitForSignal(event, 0)", 0, 3, [&] { return WaitForSignal(s->Event(), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Int64 t0 = GetTicker();
    const long before = Sleeps();
    EXPECT_FALSE(c.wait());
    EXPECT_LE(Sleeps() - before, c.maxSleeps);
    EXPECT_GT(GetTicker() - t0, c.ms);  // the ticker has passed the limit
  }
}

// A ticker that the recording signal below moves on by each slice it is asked to wait.
std::atomic<Int64> gFakeNow{0};
Int64 FakeTicker() {
  return gFakeNow.load();
}

class TSliceRecorder : public TSignal {
  ZP_CLASS(TSliceRecorder, TSignal)
 public:
  std::vector<NativeInt> Slices;
  bool WaitFor(NativeInt ms) override {
    Slices.push_back(ms);
    gFakeNow += ms + 1;
    return false;
  }
};

TEST(SignalTest, WaitForSignalCutsLongWaitsIntoSecondSlices) {
  auto s = MakeSignal<TSliceRecorder>();
  gFakeNow = 100000;
  SetTickerHook(&FakeTicker);
  const bool r = WaitForSignal(s.get(), 2500);
  SetTickerHook(nullptr);
  EXPECT_FALSE(r);
  ASSERT_EQ(s->Slices.size(), 3u);
  EXPECT_EQ(s->Slices[0], 1000);
  EXPECT_EQ(s->Slices[1], 1000);
  EXPECT_EQ(s->Slices[2], 498);  // the fake clock moved on by one extra ms per slice
}

TEST(SignalTest, WaitForAnyOfTwoSignalsReportsWhichOneFired) {
  auto a = MakeSignal<TSignal>();
  auto b = MakeSignal<TSignal>();
  TSignal* which = a.get();
  // Neither is set before the call has answered: one that blocked would never return.
  EXPECT_FALSE(WaitForAnyOfTwoSignals(a.get(), b.get(), which, -1));
  EXPECT_EQ(which, nullptr);
  b->Signal(true);
  EXPECT_TRUE(WaitForAnyOfTwoSignals(a.get(), b.get(), which, 1000));
  EXPECT_EQ(which, b.get());
}

TEST(ManagedSignalTest, ThreadRestrictionsRaiseAndLeaveTheStateUnchanged) {
  auto s = MakeSignal<TManagedSignal>();
  EXPECT_EQ(s->GetName(), u"TManagedSignal");
  const UnicodeString me = IntToStr(static_cast<Int64>(GetCurrentThreadID()));

  s->NotForThisThread();
  try {
    s->Signal(true);
    FAIL() << "set by a refused thread";
  } catch (const ECritical& e) {
    const UnicodeString tail = u" cannot be set by thread " + me;
    EXPECT_EQ(e.Message().substr(e.Message().size() - tail.size()), tail);
    EXPECT_EQ(e.Message().rfind(u"TManagedSignal owned by ", 0), 0u);
  }
  EXPECT_FALSE(s->IsSignaled());
  s->ChecksOff = true;
  s->Signal(true);
  EXPECT_TRUE(s->IsSignaled());

  s->ChecksOff = false;
  s->NotSetBy = NoThread;
  s->NotClearedBy = GetCurrentThreadID();
  EXPECT_THROW(s->Signal(false), ECritical);
  EXPECT_TRUE(s->IsSignaled());

  // Only another thread may set it.
  auto o = MakeSignal<TManagedSignal>();
  std::thread other([&] { o->OnlyForThisThread(); });
  other.join();
  EXPECT_THROW(o->Signal(true), ECritical);

  // The wait check applies even with checks off.
  s->ChecksOff = true;
  s->NoWaitBy = GetCurrentThreadID();
  try {
    s->WaitFor(0);
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_NE(e.Message().find(u" cannot wait for this signal from threadid " + me), UnicodeString::npos);
  }
}

// Two threads hand a turn back and forth through two bare events (whose waits are not cut into
// slices), each set while or just as the other thread waits: a set that does not wake a sleeping
// waiter, or that slips between a waiter's check and its sleep, leaves that wait to time out.
TEST(SignalTest, EventSetWakesEveryWaiterInTime) {
  auto ping = MakeSignal<TSignal>();
  auto pong = MakeSignal<TSignal>();
  constexpr int kRounds = 2000;
  std::atomic<int> lost{0};
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (ping->Event()->WaitFor(10000) != wrSignaled) ++lost;
      ping->Event()->ResetEvent();
      pong->Event()->SetEvent();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ping->Event()->SetEvent();
    if (pong->Event()->WaitFor(10000) != wrSignaled) ++lost;
    pong->Event()->ResetEvent();
  }
  other.join();
  EXPECT_EQ(lost.load(), 0);
}

TEST(SignalTest, GetHandleIsRefused) {
  auto s = MakeSignal<TSignal>();
  try {
    s->GetHandle();
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"cannot get signal handle on non-windows platforms");
  }
}

}  // namespace
}  // namespace zp
