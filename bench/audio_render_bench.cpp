// Render cost of the output callback: four stream-player decks, each with a fade and a gain stage,
// mixed by the PortAudio device's callback (driven directly, without a sound card). Reported as the
// mean and maximum time per callback and as a fraction of the buffer's real-time budget; once with the
// local output only and once with network audio on, where every mixed frame also goes into the packets
// of one listener on 127.0.0.1 (the "remote" argument).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "audio/io/sound_device_portaudio.h"
#include "audio/sources/stream_oscillator.h"
#include "foundation/base/utf.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/systemx.h"
#include "foundation/base/tick_count.h"
#include "foundation/threads/threads_units.h"
#include "support/bench_audio.h"
#include "support/bench_units.h"

namespace zp {
namespace {

using bench::MakeTrack;
using bench::NowMs;
using bench::TBenchBackend;

// A fade-in over a given number of frames of the source's time.
class TBenchFade : public TSoundModifierOscillator {
  ZP_CLASS(TBenchFade, TSoundModifierOscillator)
 public:
  void o(ToscMessageType mt, TStereoSoundSample& ss, Int64 t) override {
    if (!Source) return;
    Source->oo(mt, ss, t, true);
    if (mt != mtGetSample) return;
    const double f = std::min(1.0, static_cast<double>(t % (Length * 4)) / static_cast<double>(Length));
    ss = ss * f;
  }
  Int64 Length = 88200;
};

class TBenchGain : public TSoundModifierOscillator {
  ZP_CLASS(TBenchGain, TSoundModifierOscillator)
 public:
  void o(ToscMessageType mt, TStereoSoundSample& ss, Int64 t) override {
    if (!Source) return;
    Source->oo(mt, ss, t, false);
    ss = ss * TStereoSoundSample{Gain, Gain};
  }
  Single Gain = 0.8f;
};

double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void BM_FourDecksPerCallback(benchmark::State& state) {
  static const std::string track = MakeTrack();
  const auto frames = static_cast<unsigned long>(state.range(0));
  TBenchBackend pa;
  TOwned<TSoundDevice_PortAudio> dev(New<TSoundDevice_PortAudio>(pa));
  dev->LoopSleepMs = 0;
  std::vector<TOwned<TSoundStreamOscillator>> decks;
  for (int d = 0; d < 4; ++d) {
    TOwned<TSoundStreamOscillator> o(New<TSoundStreamOscillator>());
    o->SetFileName(UTF8ToString(track));
    o->SetLoop(true);
    o->AddModifier(New<TBenchFade>(), true);
    o->AddModifier(New<TBenchGain>(), true);
    o->SetStartAt(d * 44100);
    o->SetMasterStream(IPtr<ISoundOscillatorRenderer>(dev.get()));
    o->Start();
    decks.push_back(std::move(o));
  }
  dev->SetBufferSize(static_cast<NativeInt>(frames));
  const bool remote = state.range(1) != 0;
  TUdpEndpoint listener;
  if (remote) {
    dev->NetAudio().BindAddress = u"127.0.0.1";
    dev->NetAudio().UdpPort = 0;
    dev->SetRemote(true);
  }
  dev->DeviceStep();
  if (remote) {
    // One listener that reported once; the packets sent to it are left unread.
    TUdpPeer to;
    TUdpPeer::Make(u"127.0.0.1", dev->NetAudio().BoundPort(), to);
    listener.Open(u"127.0.0.1", 0);
    TRFAPacket r;
    r.Init();
    listener.SendBuffer(to, &r, 35);
    for (int i = 0; i < 2000 && dev->NetAudio().ListenerCount() == 0; ++i) Sleep(1);
    if (dev->NetAudio().ListenerCount() == 0) state.SkipWithError("the listener was not registered");
  }
  std::vector<float> out(frames * 2);
  PaStreamCallbackTimeInfo ti{};
  // The first callback reads the first segment of every deck's file: reported on its own.
  const double c0 = NowMs();
  pa.Callback(nullptr, out.data(), frames, &ti, 0, pa.User);
  const double firstMs = NowMs() - c0;
  double maxMs = 0, totalMs = 0;
  Int64 n = 0, over = 0;
  double maxCpuMs = 0;
  for (auto _ : state) {
    const double t0 = NowMs();
    const double cpu0 = CpuMs();
    pa.Callback(nullptr, out.data(), frames, &ti, 0, pa.User);
    const double ms = NowMs() - t0;
    maxCpuMs = std::max(maxCpuMs, CpuMs() - cpu0);
    totalMs += ms;
    maxMs = std::max(maxMs, ms);
    if (ms > static_cast<double>(frames) * 1000.0 / 44100.0 / 2) ++over;
    ++n;
    benchmark::DoNotOptimize(out.data());
  }
  const double budgetMs = static_cast<double>(frames) * 1000.0 / 44100.0;
  state.counters["budget_ms"] = budgetMs;
  state.counters["mean_ms"] = totalMs / static_cast<double>(n);
  state.counters["max_ms"] = maxMs;
  state.counters["mean_fraction"] = totalMs / static_cast<double>(n) / budgetMs;
  state.counters["max_fraction"] = maxMs / budgetMs;
  state.counters["first_ms"] = firstMs;
  // Wall-clock maxima include time the thread was not scheduled; this is the callback's own CPU time.
  state.counters["max_cpu_ms"] = maxCpuMs;
  state.counters["over_half_budget"] = static_cast<double>(over);
  state.SetItemsProcessed(static_cast<int64_t>(n) * static_cast<int64_t>(frames));
  if (remote) {
    if (auto* q = dev->NetAudio().SendQueue()) state.counters["packets_sent"] = static_cast<double>(q->Sent);
  }
  for (auto& d : decks) d->SetMasterStream(nullptr);
  decks.clear();
}
BENCHMARK(BM_FourDecksPerCallback)
    ->ArgNames({"frames", "remote"})
    ->ArgsProduct({{512, 4096, 16384}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

// The network-audio listener and send queue run on threads of the master pool.
int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv, /*commands=*/false);
}
