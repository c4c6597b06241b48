// The display's video path against the bare ffmpeg program.
// - Decode + upload: a 10 s 1080p30 H.264 file (testsrc2, x264) decoded by the display's decoder at
//   1920×1080, and at its default limit of 1280×720 (ffmpeg run as the display runs it, raw yuv420p frames
//   over a pipe turned into BGRA by the decoder) and each frame uploaded to a texture through a deck view, as
//   the screen does per frame; against `ffmpeg -i file -f null -`, which only decodes. Per frame: wall time
//   and CPU time (this process and its children).
// - Clock error: a player played over loopback sends a deck sync every 200 ms for deck 0 playing a
//   frame-code video; the display's link thread receives them and a 60 Hz loop samples the link at
//   now + 20 ms, drives the deck view and reads the frame number back from the picture. The error is the
//   shown frame's time minus the player's position at the moment of showing (positive: the picture is
//   ahead of the sound), as p1/p50/p99/max and the share within one frame (±33 ms) and within the ATSC
//   IS-191 window (sound at most 15 ms early and 45 ms late, so picture −15..+45 ms).
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "display/vis_link.h"
#include "display/vis_screen.h"
#include "display/vis_settings.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "foundation/platform/sockets.h"
#include "gui/render/renderer_soft.h"
#include "support/bench_units.h"
#include "video/link_protocol/link_packets.h"

namespace zp {
namespace {

bool Ffmpeg(std::vector<std::string> args) {
  TProcess p;
  p.Executable = "ffmpeg";
  p.Arguments = std::move(args);
  p.Start();
  return p.WaitForExit() == 0;
}

std::string MediaDir() {
  const auto d = std::filesystem::temp_directory_path() / "display-bench";
  std::filesystem::create_directories(d);
  return d.string();
}

const std::string& Video1080() {
  static std::string path = [] {
    const std::string out = MediaDir() + "/testsrc2-1080p30.mp4";
    Ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=10", "-c:v", "libx264",
            "-preset", "veryfast", "-g", "60", "-bf", "2", "-pix_fmt", "yuv420p", out});
    return out;
  }();
  return path;
}

const std::string& FrameCode() {
  static std::string path = [] {
    const std::string out = MediaDir() + "/framecode.mp4";
    Ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i",
            "color=c=black:s=960x540:r=30000/1001:d=20,format=gray,"
            "geq=lum='if(mod(floor(N/pow(2\\,floor(X/60)))\\,2)\\,235\\,16)'",
            "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-bf", "2", "-pix_fmt", "yuv420p", out});
    return out;
  }();
  return path;
}

// CPU seconds of this process and its ended children.
Double CpuSeconds() {
  Double s = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    s +=
        Double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + Double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return s;
}

void Report(benchmark::State& state, Double wall, Double cpu, Int64 frames) {
  state.counters["frames"] = Double(frames);
  state.counters["ms_per_frame"] = wall * 1000 / Double(frames);
  state.counters["cpu_ms_per_frame"] = cpu * 1000 / Double(frames);
  state.counters["fps"] = Double(frames) / wall;
}

// The argument is the output height: 1080 (the file's own size) or 720 (the display's default limit,
// scaled by ffmpeg).
void BM_DisplayDecodeUpload1080p(benchmark::State& state) {
  const std::string file = Video1080();
  VisMaxH = LongInt(state.range(0));
  VisMaxW = VisMaxH * 16 / 9;
  auto renderer = NewOwned<TZDRendererSoft>(16, 16);
  for (auto _ : state) {
    const Double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    Int64 frames = 0;
    {
      TVisDeckView view(0, UTF8ToString(file));
      for (Int64 i = 0; i < 300; ++i) {
        const Double t = Double(i) / 30;
        view.Update(100, t, true, false);
        while (!(view.Prepare(renderer.get()) && std::fabs(view.ShownTime - t) < 1e-6)) {
          if (view.Video && view.Video->Failed()) {
            state.SkipWithError("the decoder failed");
            return;
          }
          Sleep(1);
        }
        ++frames;
      }
    }
    const Double wall = std::chrono::duration<Double>(std::chrono::steady_clock::now() - t0).count();
    Report(state, wall, CpuSeconds() - cpu0, frames);
  }
}
BENCHMARK(BM_DisplayDecodeUpload1080p)
    ->Arg(1080)
    ->Arg(720)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FFmpegNullDecode1080p(benchmark::State& state) {
  const std::string file = Video1080();
  for (auto _ : state) {
    const Double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    Ffmpeg({"-nostdin", "-v", "error", "-i", "file:" + file, "-f", "null", "-"});
    const Double wall = std::chrono::duration<Double>(std::chrono::steady_clock::now() - t0).count();
    Report(state, wall, CpuSeconds() - cpu0, 300);
  }
}
BENCHMARK(BM_FFmpegNullDecode1080p)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DisplayClockError(benchmark::State& state) {
  const std::string file = FrameCode();
  VisMaxW = 1280;
  VisMaxH = 720;
  const Double fps = 30000.0 / 1001, lead = 0.02;
  const int player = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
  TSocketAddress4 a{};
  SockParseIPv4("127.0.0.1", a.AddrNet);
  SockBind4(player, a);
  TSocketAddress4 bound{};
  SockGetLocal4(player, bound);
  auto renderer = NewOwned<TZDRendererSoft>(16, 16);
  for (auto _ : state) {
    TVisLink link(u"127.0.0.1", bound.Port);
    TSockPollEntry e{player, spIn, 0};
    SockPoll(&e, 1, 10000);
    Byte hello[8];
    TSocketAddress4 vis{};
    SockRecvFrom4(player, hello, sizeof(hello), vis, 0);
    TVisDeckView view(0, UTF8ToString(file));
    const Double t0 = VisNow();
    Double lastSync = -1;
    std::vector<Double> errs;
    for (Double now = VisNow(); now - t0 < 15; now = VisNow()) {
      const Double truth = now - t0;
      if (now - lastSync >= 0.2) {
        lastSync = now;
        auto s = ZeroLinkRecord<TVideoSyncPacket>();
        s.Header.Kind = VSyncKindSync;
        s.Track.Fader = 255;
        s.Track.Position = Single(truth);
        s.Track.SetFileName(file);
        SockSendTo4(player, &s, sizeof(s), vis, 0);
      }
      const TVisState st = link.Snapshot(now + lead);
      if (st.Decks[0].Seen) {
        view.Update(now, st.Decks[0].Position, true, false);
        if (view.Prepare(renderer.get()) && truth > 1.0) {  // the first second is the start-up
          auto* tex = static_cast<TZDTextureSoft*>(view.Texture);
          LongInt n = 0;
          for (LongInt bit = 0; bit * 60 + 30 < tex->Width; ++bit)
            if (((tex->Pixels[270 * size_t(tex->Width) + size_t(bit * 60 + 30)] >> 8) & 0xFF) > 128)
              n |= 1 << bit;
          errs.push_back(n / fps - (VisNow() - t0));
        }
      }
      const Double spent = VisNow() - now;
      if (spent < 1.0 / 60) Sleep(std::max<Int64>(1, Int64((1.0 / 60 - spent) * 1000)));
    }
    std::sort(errs.begin(), errs.end());
    auto pct = [&](Double p) { return errs.empty() ? 0 : errs[size_t(p * Double(errs.size() - 1))] * 1000; };
    Double maxAbs = 0;
    Int64 inFrame = 0, inATSC = 0;
    for (Double x : errs) {
      maxAbs = std::max(maxAbs, std::fabs(x));
      if (std::fabs(x) <= 1001.0 / 30000) ++inFrame;
      if (x >= -0.015 && x <= 0.045) ++inATSC;
    }
    state.counters["samples"] = Double(errs.size());
    state.counters["p1_ms"] = pct(0.01);
    state.counters["p50_ms"] = pct(0.5);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["max_abs_ms"] = maxAbs * 1000;
    state.counters["within_frame"] = errs.empty() ? 0 : Double(inFrame) / Double(errs.size());
    state.counters["within_IS191"] = errs.empty() ? 0 : Double(inATSC) / Double(errs.size());
    state.counters["restarts"] = view.Video ? view.Video->Restarts() : 0;
  }
  SockClose(player);
}
BENCHMARK(BM_DisplayClockError)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv, false);
}
