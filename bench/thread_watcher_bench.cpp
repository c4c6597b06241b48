// The background thread watcher's main refresh (Timer1) with 100 managed threads registered, against
// the same tick with the thread list hidden (only the debug log is drained: the bare cost of a timer
// tick of the watcher). "per_thread_s" is the refresh's cost per watched thread; "auto_interval_ms"
// is the interval the "Auto" speed derives from the selected-processor step (8 x its cost, kept within
// 75..4000 ms), so the refresh stays below one eighth of the GUI thread's time.
#include <benchmark/benchmark.h>

#include <vector>

#include "support/bench_units.h"
#include "foundation/commands/command.h"
#include "foundation/commands/command_threads.h"
#include "foundation/threads/thread_manager.h"
#include "foundation/threads/thread_pool.h"
#include "foundation/threads/thread_variants.h"
#include "player/tools/thread_watcher.h"

namespace {

using namespace zp;

constexpr int kThreads = 100;

// 100 idle threads taken from the master pool for the length of one benchmark.
class TIdleThreads {
 public:
  TIdleThreads() {
    for (int i = 0; i < kThreads; ++i) {
      TFireWaitThread* t = TPM()->NeedThread<TFireWaitThread>(nullptr);
      t->SetHasWork(false);
      t->Start();
      FThreads.push_back(t);
    }
  }
  ~TIdleThreads() {
    for (TFireWaitThread* t : FThreads) {
      t->Stop(false);
      t->WaitFor(0);
      TPM()->NoNeedThread(t);
    }
  }

 private:
  std::vector<TFireWaitThread*> FThreads;
};

// Selects the background processor's main thread, so that the tick also runs the processor step.
void SelectProcessor(TBGThreadWatcher* w) {
  TOwned<TCommand> c(zp::New<TEmptyCommand>());
  c->Start();
  c->WaitFor(-1);
  TThreadManager* m = BackgroundThreadMan();
  m->Lock();
  for (LongInt i = 0; i < m->GetCount(); ++i)
    if (dynamic_cast<TCommandProcessorMAinThread*>(m->GetThreads(i))) w->ItemIndex = i;
  m->Unlock();
}

void BM_WatcherTimer1_100Threads(benchmark::State& state) {
  TIdleThreads threads;
  TOwned<TBGThreadWatcher> w(zp::New<TBGThreadWatcher>());
  SelectProcessor(w.get());
  w->rgUpdateSpeedClick(wsAuto);
  for (auto _ : state) w->Timer1Timer();
  state.counters["rows"] = static_cast<double>(w->ThreadRows.size());
  // Seconds of one refresh per row (shown with an SI prefix: "n" nanoseconds, "u" microseconds).
  state.counters["per_thread_s"] =
      benchmark::Counter(static_cast<double>(w->ThreadRows.size()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["auto_interval_ms"] = static_cast<double>(w->Timer1Interval);
  if (!w->Caption.empty()) state.SkipWithError("the refresh raised");
}
BENCHMARK(BM_WatcherTimer1_100Threads)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1);

void BM_WatcherTimer1_ListHidden(benchmark::State& state) {
  TIdleThreads threads;
  TOwned<TBGThreadWatcher> w(zp::New<TBGThreadWatcher>());
  w->ThreadListShowing = false;
  for (auto _ : state) w->Timer1Timer();
}
BENCHMARK(BM_WatcherTimer1_ListHidden)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1);

}  // namespace

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
