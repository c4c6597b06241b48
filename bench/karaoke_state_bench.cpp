// The karaoke state's costs on the GUI thread, each beside its reference:
// - UpdateState_KJ, the refresh every karaoke action ends with, on a rotation of 200 singers with 5 slips
//   each (the sort, both list models filled, both lists synced and their rows bound, the first singer
//   selected), mean and p99 against the 64 ms heartbeat (goal: p99 at most 4 ms); beside it the
//   rotation's SortPerformers alone on the same rotation, the part no refresh can avoid;
// - the pre-cache's heartbeat step when no look is due (every heartbeat but one in 31), against a bare
//   read of the ticker (goal: at most 1 us).
// The GUI runs on SDL's offscreen driver; the decks on a scripted output device whose callback nobody
// calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "audio/decks/deck_controller.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/commands_units.h"
#include "foundation/config/app_params.h"
#include "foundation/config/config_units.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/system_units.h"
#include "foundation/threads/threads_units.h"
#include "data/backend/kj_session.h"
#include "gui/controls/control_classes.h"
#include "gui/lcl/lcl_units.h"
#include "net/fat_messages.h"
#include "net/lightshow/lightshow_server.h"
#include "player/ui/main_window.h"
#include "show/rotation/rotation.h"
#include "support/bench_audio.h"
#include "support/bench_kvnx_units.h"
#include "support/bench_window_units.h"

namespace zp {
namespace {

constexpr TDateTime BenchNow = 46000.5;

bool VideoReady() {
  ZDSetVideoDriver("offscreen");
  return ZDVideoStart();
}

// 200 singers waiting from 400 minutes down with 5 slips each (every seventh singer's first slip has no
// file), 10 % of them two-singer groups.
void FillRotation(TzpRotation& r, int singers, int slips) {
  std::vector<TPerformer> ps;
  std::vector<TPerformerLink> links;
  for (int i = 0; i < singers; ++i) {
    TPerformer p;
    p.PerfID = i + 1;
    p.Name = u"Singer " + IntToStr(Int64(i));
    p.WaitStart = BenchNow - double(2 * (singers - i)) / 1440;
    p.UnspentTips = i % 3;
    for (int k = 0; k < slips; ++k) {
      TPerformerSong s;
      s.SlipID = Int64(i) * 10 + k + 1;
      if (!(k == 0 && i % 7 == 0)) s.SetParamFileID(Int64(i) * 10 + k + 1000);
      s.Song = u"Song " + IntToStr(Int64(k));
      s.Artist = u"Artist " + IntToStr(Int64(i));
      s.CustomDisplayName = p.Name;
      s.PitchSemitones = double(k % 5) - 2;
      p.AddSong(s);
    }
    ps.push_back(p);
  }
  for (int g = 0; g + 2 < singers && g < singers / 10 * 3; g += 3) {
    links.push_back({ps[size_t(g)].PerfID, ps[size_t(g + 1)].PerfID, 0});
    links.push_back({ps[size_t(g)].PerfID, ps[size_t(g + 2)].PerfID, 1});
  }
  auto l = r.LockI();
  r.FLinks = links;
  r.ApplyLinks(ps);
  r.FPerformers = std::move(ps);
}

struct TBenchWindow {
  bench::TBenchBackend Backend;
  TzpDecks* Ctl = nullptr;
  TOwned<TzpRotation> Rot{New<TzpRotation>()};
  TfrmZUZIzidaVuvid* W = nullptr;
  TBenchWindow() {
    Ctl = New<TzpDecks>(static_cast<IAudioBackend*>(&Backend));
    Decks = Ctl;
    Rot->Clock = [] { return BenchNow; };
    FillRotation(*Rot, 200, 5);
    APPut(u"LightShowPort", u"0");
    APPut(u"ui_zoom_pct", u"100");
    W = lcl::CreateForm<TfrmZUZIzidaVuvid>();
    W->RotationOverride = Rot.get();
    W->Show();
    W->SelectRotationRow(0);
  }
  ~TBenchWindow() {
    W->Free();
    lcl::Application().ProcessMessages();
    Decks = nullptr;
    Ctl->Free();
  }
};

void Percentiles(benchmark::State& state, std::vector<double>& us, double budgetUs) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  double sum = 0;
  for (double v : us) sum += v;
  state.counters["mean_us"] = sum / double(us.size());
  state.counters["p50_us"] = us[us.size() / 2];
  const double p99 = us[std::min(us.size() - 1, size_t(double(us.size()) * 0.99))];
  state.counters["p99_us"] = p99;
  state.counters["p99_of_budget_pct"] = 100.0 * p99 / budgetUs;
}

void BM_UpdateState_KJ_200Singers5Slips(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TBenchWindow b;
  if (b.W->vlvRotation->GetItemCount() != 200 || b.W->vlvNextPerformerSongs->GetItemCount() != 5)
    return state.SkipWithError("the lists were not filled");
  std::vector<double> us;
  for (auto _ : state) {
    const double t0 = bench::NowMs();
    b.W->UpdateState_KJ();
    us.push_back((bench::NowMs() - t0) * 1000.0);
  }
  Percentiles(state, us, 64000.0);
}
BENCHMARK(BM_UpdateState_KJ_200Singers5Slips)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_SortPerformers_200Singers5Slips_Reference(benchmark::State& state) {
  TOwned<TzpRotation> rot(New<TzpRotation>());
  rot->Clock = [] { return BenchNow; };
  FillRotation(*rot, 200, 5);
  std::vector<double> us;
  for (auto _ : state) {
    const double t0 = bench::NowMs();
    rot->SortPerformers();
    us.push_back((bench::NowMs() - t0) * 1000.0);
  }
  Percentiles(state, us, 64000.0);
}
BENCHMARK(BM_SortPerformers_200Singers5Slips_Reference)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_Precache_IdleHeartbeat(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TBenchWindow b;
  KJSess.SetUserID(42);
  // A look was just taken: every heartbeat of the next 2000 ms returns at the gate.
  b.W->Precache.LastTick = GetTicker() + 1000000000;
  for (auto _ : state) b.W->PrecacheKaraokeAhead();
  if (b.W->Precache.Busy) state.SkipWithError("a job started");
  KJSess.Clear();
}
BENCHMARK(BM_Precache_IdleHeartbeat)->Unit(benchmark::kNanosecond);

void BM_TickerRead_Reference(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetTicker());
}
BENCHMARK(BM_TickerRead_Reference)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunWindowBenchmarks(argc, argv);
}
