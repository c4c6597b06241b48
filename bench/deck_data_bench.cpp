// The deck's by-time lookups, run for every display sync packet, and the character server's latency.
//
// Lookups: the character code in force (a cursor walk from the last lookup), the hue colours and the
// turbulence record at the play time, each advancing 1/30 s per call as the display link does, beside
// what a user would write by hand: a binary search over a sorted vector, and direct indexing of a plain
// vector, each under a mutex. The list sizes vary to show the cost does not grow with the track.
//
// Character server: one byte sent on a fresh loopback connection until it has been stamped into a
// character track, beside a minimal blocking accept-and-read server in plain POSIX that only sets a
// flag. Manual time from the send to the record.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/analysis/turbulence.h"
#include "audio/decks/character_server.h"
#include "audio/decks/character_track.h"
#include "audio/decks/hue_turbulence.h"
#include "audio/decks/playback_track.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/stream.h"
#include "net/raw_socket.h"
#include "support/bench_units.h"

namespace zp {
namespace {

constexpr double kPacket = 1.0 / 30;

std::filesystem::path BenchDir() {
  auto p = std::filesystem::temp_directory_path() / ("deck_data_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(p);
  return p;
}

// ---- character lookups ----

void BM_CharacterAtTime_Ours(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  TPlaybackTrack track(0);
  UnicodeString text = u"CharCount=" + IntToStr(static_cast<Int64>(n)) + u"\n";
  for (size_t i = 0; i < n; ++i)
    text += u"Char" + IntToStr(static_cast<Int64>(i)) + u"Time=" + IntToStr(static_cast<Int64>(i)) +
            u"\nChar" + IntToStr(static_cast<Int64>(i)) + u"Char=" + IntToStr(static_cast<Int64>(i % 256)) +
            u"\n";
  track.Params->LoadFromString(text, false);
  TCharacterTrack chars;
  chars.LoadCharacter(track);
  double t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(chars.CharacterAtTime(static_cast<Single>(t)));
    t += kPacket;
    if (t > static_cast<double>(n)) t = 0;
  }
}
BENCHMARK(BM_CharacterAtTime_Ours)->Arg(64)->Arg(4096)->Arg(32768);

void BM_CharacterAtTime_BinarySearch(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<TTrackCharacter> list;
  for (size_t i = 0; i < n; ++i)
    list.push_back(TTrackCharacter::Nu(static_cast<double>(i), static_cast<NativeInt>(i % 256)));
  std::mutex lock;
  double t = 0;
  for (auto _ : state) {
    NativeInt r = 0;
    {
      std::lock_guard<std::mutex> g(lock);
      const auto it = std::upper_bound(list.begin(), list.end(), t,
                                       [](double x, const TTrackCharacter& c) { return x < c.Time; });
      if (it != list.begin()) r = static_cast<NativeInt>(it - list.begin() - 1) * 65536 + (it - 1)->Code;
    }
    benchmark::DoNotOptimize(r);
    t += kPacket;
    if (t > static_cast<double>(n)) t = 0;
  }
}
BENCHMARK(BM_CharacterAtTime_BinarySearch)->Arg(64)->Arg(4096)->Arg(32768);

// ---- hue lookups ----

void BM_HueRecord_Ours(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  for (int i = 0; i < n; ++i) {
    TOwned<THuestogram> h(New<THuestogram>());
    h->Bins[i % 9].Weight = 1;
    h->CalcPrimes();
    h->SaveToStream(s.get());
  }
  const auto file = BenchDir() / "bench.hue";
  s->SaveToFile(UTF8ToString(file.string()));
  TDeckHueTurbulence d;
  d.LoadHuestograms(UTF8ToString(file.string()), nullptr);
  double t = 0;
  const double end = n / 30.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.GetHueRecord(static_cast<Single>(t)));
    t += kPacket;
    if (t > end) t = 0;
  }
}
BENCHMARK(BM_HueRecord_Ours)->Arg(900)->Arg(108000);

void BM_HueRecord_PlainVector(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<THueResult> hues(n);
  std::mutex lock;
  double t = 0;
  const double end = static_cast<double>(n) / 30.0;
  for (auto _ : state) {
    THueResult r{};
    {
      std::lock_guard<std::mutex> g(lock);
      const auto frame = static_cast<size_t>(t * 30 + 0.5);
      if (frame + 1 < hues.size()) r = hues[frame];
    }
    benchmark::DoNotOptimize(r);
    t += kPacket;
    if (t > end) t = 0;
  }
}
BENCHMARK(BM_HueRecord_PlainVector)->Arg(900)->Arg(108000);

// ---- turbulence lookups ----

void BM_TurbRecord_Ours(benchmark::State& state) {
  const auto n = static_cast<NativeInt>(state.range(0));
  auto* cmd = New<Tcmd_GenerateTurbulenceData>();
  cmd->SetRecordCount(n);
  cmd->SetIsComplete(true);
  TDeckHueTurbulence d;
  d.SetTurb(MakeHolder(cmd));
  TDeckPlayState s;
  s.HasStream = true;
  s.StreamReady = true;
  s.LagCompensation = -0.1;
  const double end = static_cast<double>(n) / 45.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.GetCurrentTurbRecord(s));
    s.Position += kPacket;
    if (s.Position > end) s.Position = 0;
  }
}
BENCHMARK(BM_TurbRecord_Ours)->Arg(1350)->Arg(162000);

void BM_TurbRecord_PlainVector(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<TTurbulenceRecord> records(n);
  std::mutex lock;
  double position = 0;
  const double end = static_cast<double>(n) / 45.0;
  for (auto _ : state) {
    TTurbulenceRecord* r = nullptr;
    {
      std::lock_guard<std::mutex> g(lock);
      const double i = (position - 0.1) * 45;
      if (i >= 0 && i < static_cast<double>(n)) r = &records[static_cast<size_t>(i + 0.5) % n];
    }
    benchmark::DoNotOptimize(r);
    position += kPacket;
    if (position > end) position = 0;
  }
}
BENCHMARK(BM_TurbRecord_PlainVector)->Arg(1350)->Arg(162000);

// ---- character server latency ----

using Clock = std::chrono::steady_clock;

// False when the byte was not recorded within 10 s.
bool WaitFlag(std::atomic<Int64>& counter, Int64 want) {
  const auto limit = Clock::now() + std::chrono::seconds(10);
  while (counter.load(std::memory_order_acquire) < want) {
    if (Clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

void BM_CharacterServer_Ours(benchmark::State& state) {
  const auto dir = BenchDir();
  TPlaybackTrack track(0);
  track.MediaPathBase = UTF8ToString(dir.string());
  track.ParamsFileName = u"bench.mp4.params";
  TCharacterTrack chars;
  std::atomic<Int64> recorded{0};
  TCharacterServer server([&](Byte code) {
    chars.SetCharacterAtNowTime(track, code, static_cast<double>(recorded.load()), 0);
    recorded.fetch_add(1, std::memory_order_release);
  });
  // Measures the path of a byte, not the first-byte allowance of a loaded machine.
  server.PickupAllowanceMs = 30000;
  if (!server.Start(0, u"127.0.0.1")) {
    state.SkipWithError("character server did not start");
    return;
  }
  Int64 sent = 0;
  for (auto _ : state) {
    TRawSocket c = TRawSocket::CreateSocket(IPv4, TCP, 0);
    c.Connect(u"127.0.0.1", server.GetListenPort());
    const Byte b = 65;
    const auto start = Clock::now();
    c.SendBuf(&b, 1);
    if (!WaitFlag(recorded, ++sent)) {
      state.SkipWithError("byte not recorded");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    c.Close();
    // The list is capped; start afresh well before the cap.
    if (chars.Count() > 30000) chars.LoadCharacter(track);
  }
  server.Stop();
}
BENCHMARK(BM_CharacterServer_Ours)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_CharacterServer_PlainAcceptRead(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener, 128);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const Word port = ntohs(a.sin_port);
  std::atomic<Int64> recorded{0};
  std::atomic<bool> stop{false};
  std::thread serverThread([&] {
    while (!stop) {
      const int c = ::accept(listener, nullptr, nullptr);
      if (c < 0) continue;
      char b;
      if (::recv(c, &b, 1, 0) == 1) recorded.fetch_add(1, std::memory_order_release);
      ::close(c);
    }
  });
  Int64 sent = 0;
  for (auto _ : state) {
    TRawSocket c = TRawSocket::CreateSocket(IPv4, TCP, 0);
    c.Connect(u"127.0.0.1", port);
    const Byte b = 65;
    const auto start = Clock::now();
    c.SendBuf(&b, 1);
    if (!WaitFlag(recorded, ++sent)) {
      state.SkipWithError("byte not recorded");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    c.Close();
  }
  stop = true;
  // Wake the accept once more so the thread sees the stop.
  TRawSocket wake = TRawSocket::CreateSocket(IPv4, TCP, 0);
  wake.Connect(u"127.0.0.1", port);
  wake.Close();
  serverThread.join();
  ::close(listener);
}
BENCHMARK(BM_CharacterServer_PlainAcceptRead)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
