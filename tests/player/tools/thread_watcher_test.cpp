/*
 * Checks the thread watcher window by calling its handlers directly: the image and bar helpers,
 * the rows made from a snapshot of threads, the log of GUI stalls, the refresh speeds and the
 * borrowed bitmap thread. Snapshots go in through UpdateInfos with made-up values, while
 * Timer1Timer looks at the real threads of the process. The last test needs a running background
 * processor, so it runs a command before it selects that processor's main thread and ticks until
 * the bitmap thread is taken.
 */
#include "player/tools/thread_watcher.h"

#include <gtest/gtest.h>

#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command.h"
#include "foundation/commands/command_threads.h"
#include "foundation/strings/date_calc.h"
#include "foundation/threads/thread_manager.h"
#include "support/test_env.h"

namespace zp {
namespace {

TThreadInfo WatchInfo(std::function<void(TThreadInfo&)> set) {
  TThreadInfo i;
  set(i);
  return i;
}

TEST(ThreadWatcher, ImageIndexes) {
  struct Case {
    const char* name;
    std::function<void(TThreadInfo&)> set;
    // current is the image shown before the refresh. Auto spin steps on from it, so 7 wraps to 0
    // and 3 goes to 4.
    NativeInt current, expect;
  } cases[] = {
      {"step 3 of 4",
       [](TThreadInfo& i) {
         // The gauge images run from 8 to 40, which fits 8 + 32 * step / count: 3 of 4 gives 8 +
         // 24 = 32. A count of 0 must give the empty gauge, 8, and a step past the count stays at
         // 40.
         i.Progress = {3, 4};
       },
       -1, 32},
      {"no step count",
       [](TThreadInfo& i) {
         i.Progress = {3, 0};
       },
       -1, 8},
      {"full",
       [](TThreadInfo& i) {
         i.Progress = {9, 4};
       },
       -1, 40},
      {"pooled",
       [](TThreadInfo& i) {
         // Pooled wins over both the progress and the spin, which are set here to show that they
         // are ignored.
         i.Pooled = true, i.Progress = {3, 4}, i.Spin = true;
       },
       5, 41},
      {"spin by step",
       [](TThreadInfo& i) {
         // The spin images are 0 to 7, so step 11 gives 11 mod 8 = 3, whatever the current image
         // is.
         i.Spin = true, i.Progress = {11, 20};
       },
       5, 3},
      {"auto spin advances", [](TThreadInfo& i) { i.Spin = i.AutoSpin = true; }, 7, 0},
      {"auto spin from a gauge image", [](TThreadInfo& i) { i.Spin = i.AutoSpin = true; }, 3, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TBGThreadWatcher::ImageIndexFor(WatchInfo(c.set), c.current), c.expect) << c.name;
  EXPECT_EQ(TBGThreadWatcher::Bar(10), u"||||||||||");
  EXPECT_EQ(TBGThreadWatcher::Bar(0), u"..........");
  EXPECT_EQ(TBGThreadWatcher::Bar(3), u"|||.......");
}

TEST(ThreadWatcher, RowsFollowTheSnapshotAndKeepTheirSamplingState) {
  TOwned<TBGThreadWatcher> w(zp::New<TBGThreadWatcher>());
  const Int64 now = GetHighResTicker();
  std::vector<TThreadInfo> infos = {
      WatchInfo([&](TThreadInfo& i) {
        i.ThreadID = 41;
        i.Name = u"busy";
        i.SignalDebug = u"[hw] ";
        // A new row has empty sampling cells, so its first sample reaches back to ticker value 0
        // and is about now long. Twice now plus a margin stays above that even though some time
        // passes before UpdateInfos, and the share is capped at 1.
        i.ActiveTotal = 2 * now + 1000000;  // active for longer than the whole sample
      }),
      WatchInfo([](TThreadInfo& i) {
        i.ThreadID = 42, i.Name = u"idle", i.Progress = {1, 2}, i.Iterations = 7;
      }),
  };
  w->UpdateInfos(infos);
  ASSERT_EQ(w->ThreadRows.size(), 2u);
  EXPECT_EQ(w->ThreadsHeader, u"Threads (2)");
  // This refers into ThreadRows, so it is used only before the second UpdateInfos, which changes
  // the vector.
  const TWatcherRow& busy = w->ThreadRows[0];
  EXPECT_EQ(busy.Caption, u"41");
  EXPECT_EQ(busy.SubItems.size(), 18u);
  EXPECT_EQ(busy.SubItems[2], u"[hw] busy");
  EXPECT_EQ(busy.SubItems[1], u"||||||||||") << "a share of 1 from empty sampling cells";
  EXPECT_EQ(w->ThreadRows[1].SubItems[1], u"..........");
  // The count comes before the step: Progress {1, 2} puts 2 in column 4 and 1 in column 5.
  EXPECT_EQ(w->ThreadRows[1].SubItems[4], u"2");
  EXPECT_EQ(w->ThreadRows[1].SubItems[5], u"1");
  EXPECT_EQ(w->ThreadRows[1].SubItems[6], u"7");
  EXPECT_EQ(w->ThreadRows[1].SubItems[8], u"deprecated");
  EXPECT_EQ(w->ThreadRows[1].ImageIndex, 24);
  EXPECT_EQ(busy.SubItems[11], u"0.00%");
  EXPECT_EQ(busy.SubItems[0], u"..........") << "thread times are zero";
  // The sampling cells now hold the values of this refresh: an unchanged active total gives 0 next.
  infos[0].ActiveTotal = 2 * now + 1000000;
  infos.pop_back();
  w->UpdateInfos(infos);
  ASSERT_EQ(w->ThreadRows.size(), 1u);
  EXPECT_EQ(w->ThreadsHeader, u"Threads (1)");
  // Thread 41 kept its cells although the other row went. Had they been emptied, the same total
  // would fill the bar again.
  EXPECT_EQ(w->ThreadRows[0].SubItems[1], u"..........");
  w->UpdateInfos({});
  EXPECT_TRUE(w->ThreadRows.empty());
}

TEST(ThreadWatcher, GUIStallLinesAreCapped) {
  TOwned<TBGThreadWatcher> w(zp::New<TBGThreadWatcher>());
  TDateTime t = 0;
  ASSERT_TRUE(datecalc::TryEncodeDateTime(2026, 12, 18, 9, 5, 7, 42, t));
  w->Clock = [t] { return t; };
  for (int i = 0; i < 503; ++i) w->LogGUIStall(u"paint " + IntToStr(i), i);
  EXPECT_EQ(w->GUIStallLines.size(), 500u);
  EXPECT_EQ(w->GUIStallLines.front(), u"09:05:07.042  paint 3  3ms");
  EXPECT_EQ(w->GUIStallLines.back(), u"09:05:07.042  paint 502  502ms");
}

TEST(ThreadWatcher, UpdateSpeeds) {
  TOwned<TBGThreadWatcher> w(zp::New<TBGThreadWatcher>());
  EXPECT_EQ(w->Timer1Interval, 2000);
  const std::pair<TWatcherSpeed, NativeInt> table[] = {
      {wsSlow, 2000}, {wsMedium, 1000}, {wsFast, 100}, {wsHyper, 10}, {wsAuto, 10}};
  for (auto [speed, ms] : table) {
    w->rgUpdateSpeedClick(speed);
    EXPECT_EQ(w->Timer1Interval, ms) << int(speed);
  }
  // Auto: the next refresh sets eight times the cost of the step, at least 75 ms.
  w->Timer1Timer();
  EXPECT_GE(w->Timer1Interval, 75);
  EXPECT_LE(w->Timer1Interval, 4000);
  EXPECT_FALSE(w->ThreadRows.empty());
  // Nothing is refreshed while the list is not showing.
  w->ThreadListShowing = false;
  w->rgUpdateSpeedClick(wsAuto);
  w->Timer1Timer();
  // A refresh in auto mode would have raised the interval to at least 75, so the 10 set by the
  // click shows that the step was skipped.
  EXPECT_EQ(w->Timer1Interval, 10);
}

TEST(ThreadWatcher, TheBitmapThreadIsTakenForAProcessorAndGivenBack) {
  {
    TOwned<TBGThreadWatcher> w(zp::New<TBGThreadWatcher>());
    w->Timer1Timer();
    EXPECT_EQ(w->GetBitmapThread(), nullptr) << "no processor selected: no thread taken";
  }
  // A command run first makes sure the background processor and its main thread exist.
  TOwned<TCommand> c(zp::New<TEmptyCommand>());
  c->Start();
  c->WaitFor(-1);
  TOwned<TBGThreadWatcher> w(zp::New<TBGThreadWatcher>());
  TThreadManager* m = BackgroundThreadMan();
  // The lock spans the whole loop, so the count and the indexes belong to the same state of the
  // manager's list.
  m->Lock();
  for (LongInt i = 0; i < m->GetCount(); ++i)
    if (dynamic_cast<TCommandProcessorMAinThread*>(m->GetThreads(i))) w->ItemIndex = i;
  m->Unlock();
  ASSERT_GE(w->ItemIndex, 0) << "the background processor has a main thread";
  // A step only tries the manager's and the processor thread's locks (a busy processor is looked at on a
  // later tick), so the ticks go on until one has taken the thread.
  ASSERT_TRUE(test::WaitUntil([&] {
    w->Timer1Timer();
    return w->GetBitmapThread() != nullptr;
  }));
  TCommandBitmapThread* t = w->GetBitmapThread();
  EXPECT_TRUE(w->Caption.empty()) << StringToUTF8(w->Caption);
  // The thread must have drawn its bitmap and be idle again before the next tick can fire it a
  // second time.
  ASSERT_TRUE(test::WaitUntil([&] { return t->GetBitmap() != nullptr && t->IsIdle(); }));
  w->Timer1Timer();
  EXPECT_EQ(w->GetBitmapThread(), t) << "the same thread is fired again";
  w.reset();
  EXPECT_TRUE(IsLiveObject(t)) << "given back to the pool, not freed";
}

}  // namespace
}  // namespace zp
