// The form layer's costs. A lazy-work round trip (queued from the GUI thread, the work on the
// background processor, its finish back on the GUI thread, the command collected by the work tick)
// beside a bare command whose body hands one call to the GUI thread with Synchronize; the GUI time of
// one work tick that delivers 1,000 queued named messages beside draining the same queue directly; and
// sizing a 10,000 x 17 list view with SyncListView (from empty, and again with the shape unchanged)
// beside clearing and refilling it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "foundation/commands/anon_command.h"
#include "foundation/threads/gui_queue.h"
#include "gui/lcl/form_base.h"
#include "gui/lcl/list_helpers.h"
#include "net/fat_messages.h"
#include "foundation/commands/commands_units.h"
#include "foundation/objects/objects_units.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/system_units.h"
#include "foundation/threads/threads_units.h"
#include "support/gui_test_surface.h"

namespace zp::lcl {
namespace {

bool VideoReady() {
  ZDSetVideoDriver("offscreen");
  return ZDVideoStart();
}

void BM_LazyWorkRoundTrip(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  auto* f = CreateForm<TfrmBase>();
  for (auto _ : state) {
    bool done = false;
    f->LazyWork([] {}, [&] { done = true; });
    // The finish arrives as a call for the GUI thread, which wakes this wait at once.
    while (!done) CheckSynchronize(1);
    // The command completes just after its finish returned; the work tick collects it. Waiting here
    // in CheckSynchronize would sleep its full millisecond, since no further call comes.
    f->FatMessageTimer();
    while (f->HasLazyWork()) {
      std::this_thread::yield();
      f->FatMessageTimer();
    }
  }
  f->Free();
}
BENCHMARK(BM_LazyWorkRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CommandSynchronizeRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<bool> done{false};
    TAnonymousFunctionCommand* c = InlineProc(TProc([&] { Synchronize([&] { done = true; }); }));
    while (!done) CheckSynchronize(1);
    c->WaitForThenFree();
  }
}
BENCHMARK(BM_CommandSynchronizeRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

class TTakingForm : public TfrmBase {
  ZP_CLASS(TTakingForm, TfrmBase)
 public:
  bool HandleFatMessage(TFatMessageQueue*, const IFatMessage&) override {
    ++Taken;
    return true;
  }
  Int64 Taken = 0;
};

constexpr int kMessages = 1000;

void BM_WorkTick1000Messages(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  auto* f = CreateForm<TTakingForm>();
  if (!f->SubQueue()) return state.SkipWithError("no main message queue");
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kMessages; ++i) f->SubQueue()->QuickPost(u"Tick");
    state.ResumeTiming();
    f->FatMessageTimer();
  }
  if (f->Taken != Int64(kMessages) * Int64(state.iterations())) state.SkipWithError("messages lost");
  f->Free();
}
BENCHMARK(BM_WorkTick1000Messages)->Unit(benchmark::kMicrosecond);

void BM_DrainQueue1000Messages(benchmark::State& state) {
  IFatMessageQueue q = MakeHolder(New<TFatMessageQueue>());
  q->o()->OnPosted = [] {};
  Int64 taken = 0;
  q->o()->OnMessage = [&](TFatMessageQueue*, const IFatMessage&) {
    ++taken;
    return true;
  };
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kMessages; ++i) q->o()->QuickPost(u"Tick");
    state.ResumeTiming();
    while (q->o()->ProcessNextMessage()) {
    }
  }
  benchmark::DoNotOptimize(taken);
}
BENCHMARK(BM_DrainQueue1000Messages)->Unit(benchmark::kMicrosecond);

constexpr LongInt kRows = 10000, kColumns = 16;  // a caption column and 16 more: 17 columns

void BM_SyncListViewFromEmpty(benchmark::State& state) {
  TGuiSurfaceFixture fx(300, 200, false);
  auto* lv = NewControl<TZDListView>(fx.Root());
  for (auto _ : state) {
    state.PauseTiming();
    lv->Items->Clear();
    lv->Columns->Clear();
    state.ResumeTiming();
    SyncListView(lv, kRows, kColumns);
  }
}
BENCHMARK(BM_SyncListViewFromEmpty)->Unit(benchmark::kMillisecond);

void BM_SyncListViewUnchanged(benchmark::State& state) {
  TGuiSurfaceFixture fx(300, 200, false);
  auto* lv = NewControl<TZDListView>(fx.Root());
  SyncListView(lv, kRows, kColumns);
  for (auto _ : state) SyncListView(lv, kRows, kColumns);
}
BENCHMARK(BM_SyncListViewUnchanged)->Unit(benchmark::kMillisecond);

void BM_ClearAndRefillListView(benchmark::State& state) {
  TGuiSurfaceFixture fx(300, 200, false);
  auto* lv = NewControl<TZDListView>(fx.Root());
  for (LongInt c = 0; c <= kColumns; ++c) lv->Columns->Add()->SetWidth(100);
  for (auto _ : state) {
    lv->Items->BeginUpdate();
    lv->Items->Clear();
    for (LongInt r = 0; r < kRows; ++r) {
      TZDListItem* it = lv->Items->Add();
      for (LongInt c = 0; c < kColumns; ++c) it->SubItems()->Add(u"---");
    }
    lv->Items->EndUpdate();
  }
}
BENCHMARK(BM_ClearAndRefillListView)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp::lcl

int main(int argc, char** argv) {
  zp::RegisterUnits_Objects();
  zp::RegisterUnits_System();
  zp::RegisterUnits_Threads();
  zp::RegisterUnits_Commands();
  zp::RegisterUnit_FatMessage();
  zp::CheckAllMetFatal();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  zp::InitShutdown();
  return 0;
}
