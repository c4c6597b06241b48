// ZeltoVis on an X screen (run it under xvfb-run; without a display every case is skipped): the program
// is started windowed against a player played here on 127.0.0.1, which plays deck 0 from the moment of
// the greeting and sends its syncs as the player's sync server does: one every 200 ms, and when the
// deck has jumped from what its last sync predicts one at once (on the next 16 ms round of this loop)
// and its repeat on the round after, by the server's own rule (TDeckSyncSent; ZELTO_BENCH_PASS_ONLY=1 sends
// only the 200 ms syncs, as the player did before, to compare). The window is read back (XGetImage of one
// column and one row) about 60 times a second; each reading's frame number (the frame-code videos) against
// the player's position at that moment is the error (positive: the picture is ahead), as p50/p95/max of
// |error| and the share within one frame, after two seconds of start-up; at 9 s the player seeks 5 s
// back, and the time until the screen is within one frame again is reported apart (seek_back_ms, -1:
// never). CPU: the program's and its ffmpeg's seconds per media second while it plays (and the
// program's own part), beside ffmpeg alone decoding the same file with the same filter (scale to the
// picture the display asks for, BGRA) to nothing. H.264 and VP9; one case has a lossy, reordering player
// whose deck runs 2 % fast; the last measures ZeltoVis waiting for a player.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bin/bench_zeltovis_screen_bench
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "graphics/png_object.h"
#include "support/bench_units.h"
#include "foundation/platform/process.h"
#include "foundation/platform/sockets.h"
#include "video/link_protocol/link_packets.h"
#include "video/video_sync_server.h"

// Xlib's macros (None, Bool, Status) come after every other header.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zp {
namespace {

bool Ffmpeg(std::vector<std::string> args) {
  TProcess p;
  p.Executable = "ffmpeg";
  p.Arguments = std::move(args);
  p.Start();
  return p.WaitForExit() == 0;
}

// A video made from an ffmpeg source: H.264 (an .mp4 name) or VP9 (a .webm name), in the folder
// ZELTO_BENCH_MEDIA names (kept from run to run) or in the run's scratch folder.
std::string Media(const std::string& name, const std::string& source) {
  const char* keep = std::getenv("ZELTO_BENCH_MEDIA");
  const auto d = keep && *keep ? std::filesystem::path(keep)
                               : std::filesystem::temp_directory_path() / "zeltovis-screen-bench";
  std::filesystem::create_directories(d);
  const std::string out = (d / name).string();
  if (std::filesystem::exists(out)) return out;
  std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i", source};
  if (name.ends_with(".webm"))
    args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
                             "-b:v", "4M", "-g", "60"});
  else
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-bf", "2"});
  args.insert(args.end(), {"-pix_fmt", "yuv420p", out});
  Ffmpeg(args);
  return out;
}

std::string FrameCode(const std::string& name, const std::string& rate) {
  return Media(name, "color=c=black:s=960x540:r=" + rate +
                         ":d=20,format=gray,geq=lum='if(mod(floor(N/pow(2\\,floor(X/60)))\\,2)\\,235\\,16)'");
}

// How the player sends its syncs: in order, or as an unreliable network and a player of its own clock
// give them (1 in 20 lost, 1 in 20 overtaken by the next one, the deck running 2 % fast).
struct TSender {
  bool Lossy = false;
};

// The X display of the run; on a machine this busy the server may refuse a connection for a moment,
// so it is asked again for up to five seconds.
Display* OpenDisplay() {
  for (int i = 0; i < 50; ++i) {
    if (Display* d = XOpenDisplay(nullptr)) return d;
    if (!std::getenv("DISPLAY")) break;
    Sleep(100);
  }
  return nullptr;
}

// Seconds of user and system time of a process and of its live children (/proc); own, when given,
// gets the process's own part (without its children).
Double TreeCpuSeconds(int pid, Double* own = nullptr) {
  const Double tick = Double(sysconf(_SC_CLK_TCK));
  bool reaped = false;
  auto stat = [&](const std::filesystem::path& p, int& ppid) -> Double {
    std::ifstream f(p);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(s.substr(close + 2));
    std::string state;
    long long v[13] = {};
    in >> state >> ppid;
    for (long long& x : v) in >> x;
    // utime, stime (fields 14 and 15); the program's own line also adds its ended children (16, 17).
    return Double(v[9] + v[10] + (reaped ? v[11] + v[12] : 0)) / tick;
  };
  int ppid = 0;
  reaped = true;
  Double total = stat("/proc/" + std::to_string(pid) + "/stat", ppid);
  if (own) {
    reaped = false;
    *own = stat("/proc/" + std::to_string(pid) + "/stat", ppid);
  }
  reaped = false;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    int parent = 0;
    const Double c = stat(e.path() / "stat", parent);
    if (parent == pid) total += c;
  }
  return total;
}

// The frame number shown in the window (w × h at the screen's x, y), or -1: the 16:9 picture is
// fitted, centred, into the deck area below the marquee's gold line (the whole window without one),
// found from the bottom up in the middle column (gold: much red, little blue; the code's grey is
// neither).
LongInt FrameOnScreen(Display* display, int x, int y, int w, int h) {
  // Two thin reads instead of the whole window, so the benchmark takes little of the cores it shares
  // with the program: the middle column (the marquee line does not move) and then, in one read, the
  // picture's middle row that carries the frame number.
  const Window root = DefaultRootWindow(display);
  const int cx = w / 2 + 10;
  XImage* column = XGetImage(display, root, x + cx, y, 1, unsigned(h), AllPlanes, ZPixmap);
  if (!column) return -1;
  int top = 0;
  for (int j = h - 2; j > 0; --j)
    if (const unsigned long px = XGetPixel(column, 0, j); ((px >> 16) & 0xFF) > 150 && (px & 0xFF) < 100) {
      top = j + 1;
      break;
    }
  XDestroyImage(column);
  if (top > h / 4) {
    // ZELTO_BENCH_SHOT=<file.png> keeps the last screenshot the frame could not be read from.
    if (const char* shot = std::getenv("ZELTO_BENCH_SHOT"))
      if (XImage* image = XGetImage(display, root, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap)) {
        TPngObject png;
        png.SetSize(w, h);
        for (int j = 0; j < h; ++j)
          for (int i = 0; i < w; ++i) {
            const unsigned long px = XGetPixel(image, i, j);
            png.SetPixel(i, j, TColor((px >> 16 & 0xFF) | (px & 0xFF00) | (px & 0xFF) << 16));
          }
        png.SaveToFile(UTF8ToString(shot));
        XDestroyImage(image);
      }
    return -1;
  }
  const int vh = h - top, vw = vh * 16 / 9, left = (w - vw) / 2, my = top + vh / 2;
  XImage* row = XGetImage(display, root, x, y + my, unsigned(w), 1, AllPlanes, ZPixmap);
  if (!row) return -1;
  LongInt n = 0;
  for (int bit = 0; bit < 16; ++bit)
    if (((XGetPixel(row, left + (2 * bit + 1) * vw / 32, 0) >> 8) & 0xFF) > 128) n |= 1 << bit;
  XDestroyImage(row);
  return n;
}

// One case: plays file (fps frames a second; 0: no frame code, CPU only) for seconds on an on-screen
// ZeltoVis.
void PlayOnScreen(benchmark::State& state, const std::string& file, Double fps, Double seconds, Double seekAt,
                  TSender sender = {}, const std::vector<std::string>& options = {}) {
  Display* display = OpenDisplay();
  if (!display) {
    state.SkipWithError("needs an X display (run under xvfb-run)");
    return;
  }
  const int sock = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
  TSocketAddress4 a{};
  SockParseIPv4("127.0.0.1", a.AddrNet);
  SockBind4(sock, a);
  TSocketAddress4 local{};
  SockGetLocal4(sock, local);
  for (auto _ : state) {
    TProcess p;
    // ZELTO_VIS=<program> plays another build of the display program (an earlier one, to compare).
    const char* other = std::getenv("ZELTO_VIS");
    p.Executable = other && *other ? other : ZELTO_VIS_PROGRAM;
    p.Arguments = {"--windowed", "--server=127.0.0.1:" + std::to_string(local.Port)};
    p.Arguments.insert(p.Arguments.end(), options.begin(), options.end());
    p.Pipes = {TProcessPipe{{2}, false}};
    p.Start();
    std::string err;
    auto pump = [&] {
      char buf[4096];
      for (Int64 n; (n = p.ReadPipe(0, buf, sizeof(buf))) > 0;) err.append(buf, size_t(n));
    };
    TSockPollEntry e{sock, spIn, 0};
    TSocketAddress4 vis{};
    Byte hello[8];
    if (SockPoll(&e, 1, 60000) <= 0 || SockRecvFrom4(sock, hello, sizeof(hello), vis, 0) != 4) {
      state.SkipWithError("no greeting from ZeltoVis");
      break;
    }
    const Int64 t0 = GetHighResTicker();
    // The player's position: the time since the greeting, 5 s less from seekAt on (a seek back; 0: none).
    auto elapsed = [&] { return Double(GetHighResTicker() - t0) / 1e6; };
    const Double rate = sender.Lossy ? 1.02 : 1;
    auto positionAt = [&](Double t) { return (seekAt > 0 && t >= seekAt ? t - 5 : t) * rate; };
    auto position = [&] { return positionAt(elapsed()); };
    // The seek reaches the program with the sync sent when this loop next sees the jump: the way back
    // is also given from that sync on (seek_back_after_sync_ms), the part the program can change.
    Double recovered = -1, seekSync = -1;
    Int64 lastSync = -1000000;
    int wx = 0, wy = 0, ww = 0, wh = 0;
    std::vector<Double> errs;
    // ZELTO_BENCH_ERRORS=<file> keeps every reading of the last case: the moment (s), the error (ms).
    std::vector<std::pair<Double, Double>> readings;
    Double cpu0 = -1, cpuStart = 0, own0 = 0;
    LongInt stale = 0, longestStill = 0, lastFrame = -1;
    Double lastChange = 0;
    Int64 sequence = 0;
    TVideoSyncPacket held{};
    bool holding = false;
    TDeckSyncSent sent;
    const char* passOnly = std::getenv("ZELTO_BENCH_PASS_ONLY");
    const bool jumps = !(passOnly && std::string(passOnly) == "1");
    while (elapsed() < seconds) {
      const Int64 nowUs = GetHighResTicker();
      const Double at = position();
      const bool pass = nowUs - lastSync >= 200000;
      if (pass) {
        lastSync = nowUs;
        sent.NotePass(nowUs / 1000, at, true, file);
      }
      if (pass || (jumps && sent.TakeBetweenPasses(nowUs / 1000, at, true, file))) {
        auto s = ZeroLinkRecord<TVideoSyncPacket>();
        s.Header.Kind = VSyncKindSync;
        s.Header.Sequence = ++sequence;
        s.Deck = 0;
        s.ActiveDeck = 0;
        s.Track.Fader = 255;
        s.Track.Position = Single(at);
        s.Track.SetFileName(file);
        if (seekAt > 0 && seekSync < 0 && elapsed() >= seekAt) seekSync = elapsed();
        // The lossy sender's fate of each sync, fixed per sequence number.
        const UInt64 h = (UInt64(sequence) * 0x9E3779B97F4A7C15ull) >> 58;  // 0..63
        if (sender.Lossy && h < 3) {
          // lost
        } else if (sender.Lossy && h < 6 && !holding) {
          held = s;  // overtaken: sent after the next one
          holding = true;
        } else {
          SockSendTo4(sock, &s, sizeof(s), vis, 0);
          if (holding) SockSendTo4(sock, &held, sizeof(held), vis, 0);
          holding = false;
        }
      }
      pump();
      if (ww == 0) {
        const size_t at = err.find("ZeltoVis: window ");
        if (at != std::string::npos)
          std::sscanf(err.c_str() + at, "ZeltoVis: window %dx%d at %d,%d", &ww, &wh, &wx, &wy);
      }
      if (cpu0 < 0 && elapsed() >= 2) {
        cpu0 = TreeCpuSeconds(p.GetProcessID(), &own0);
        cpuStart = elapsed();
      }
      if (ww > 0 && fps > 0 && elapsed() >= 2) {
        // The screenshot's moment: the middle of the time XGetImage took.
        const Double before = elapsed();
        XSync(display, False);
        const LongInt n = FrameOnScreen(display, wx, wy, ww, wh);
        const Double wall = (before + elapsed()) / 2, now = positionAt(wall);
        if (n >= 0) {
          const Double error = Double(n) / fps - now;
          readings.emplace_back(wall, error * 1000);
          // After the seek: the screenshots until the first within one frame measure the way back.
          const bool seeking = seekAt > 0 && wall >= seekAt && recovered < 0;
          if (seeking && std::fabs(error) <= 1 / fps) recovered = wall - seekAt;
          if (!seeking || recovered >= 0) errs.push_back(error);
          if (n != lastFrame) {
            if (lastFrame >= 0) longestStill = std::max(longestStill, LongInt((now - lastChange) * 1000));
            lastFrame = n;
            lastChange = now;
          }
        } else {
          ++stale;
        }
      }
      Sleep(16);
    }
    Double own1 = 0;
    const Double cpu = cpu0 < 0 ? 0 : TreeCpuSeconds(p.GetProcessID(), &own1) - cpu0;
    const Double media = elapsed() - cpuStart;
    p.Terminate();
    pump();
    // ZELTO_BENCH_LOG=<file> keeps the program's log of the last case.
    if (const char* log = std::getenv("ZELTO_BENCH_LOG")) std::ofstream(log) << err;
    if (const char* file = std::getenv("ZELTO_BENCH_ERRORS")) {
      std::ofstream out(file);
      for (const auto& [t, e] : readings) out << t << ' ' << e << '\n';
    }
    state.counters["cpu_s_per_media_s"] = cpu / media;
    // The program's own part of it (without its ffmpeg runs).
    state.counters["own_cpu_s_per_media_s"] = cpu0 < 0 ? 0 : (own1 - own0) / media;
    if (fps > 0) {
      std::vector<Double> absErr;
      for (Double x : errs) absErr.push_back(std::fabs(x));
      std::sort(absErr.begin(), absErr.end());
      std::sort(errs.begin(), errs.end());
      auto pct = [](const std::vector<Double>& v, Double q) {
        return v.empty() ? 0 : v[size_t(q * Double(v.size() - 1))] * 1000;
      };
      LongInt inFrame = 0;
      for (Double x : absErr)
        if (x <= 1 / fps) ++inFrame;
      state.counters["samples"] = Double(errs.size());
      state.counters["median_ms"] = pct(errs, 0.5);
      state.counters["p95_abs_ms"] = pct(absErr, 0.95);
      state.counters["max_abs_ms"] = absErr.empty() ? 0 : absErr.back() * 1000;
      state.counters["within_frame"] = errs.empty() ? 0 : Double(inFrame) / Double(errs.size());
      state.counters["longest_still_ms"] = Double(longestStill);
      state.counters["unreadable"] = Double(stale);
      if (seekAt > 0) {
        state.counters["seek_back_ms"] = recovered * 1000;
        state.counters["seek_back_after_sync_ms"] =
            recovered < 0 ? -1 : (recovered + seekAt - seekSync) * 1000;
      }
    }
  }
  SockClose(sock);
  XCloseDisplay(display);
}

// ffmpeg alone: the file decoded and scaled as the display asks (the picture fitted into 1280×720, BGRA),
// to nothing; CPU seconds per media second.
void FFmpegSameFilter(benchmark::State& state, const std::string& file, const std::string& scale,
                      Double seconds) {
  for (auto _ : state) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    Ffmpeg({"-nostdin", "-v", "error", "-i", "file:" + file, "-map", "0:v:0", "-an", "-vf",
            "scale=" + scale + ":flags=bilinear:in_color_matrix=bt709", "-pix_fmt", "bgra", "-f", "null",
            "-"});
    getrusage(RUSAGE_CHILDREN, &after);
    auto secs = [](const rusage& u) {
      return Double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             Double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    state.counters["cpu_s_per_media_s"] = (secs(after) - secs(before)) / seconds;
  }
}

// ffmpeg alone decoding the file to nothing (ffmpeg -i FILE -f null -), the reference the display's frame
// path is held to: CPU seconds per media second.
void FFmpegNull(benchmark::State& state, const std::string& file, Double seconds) {
  for (auto _ : state) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    Ffmpeg({"-nostdin", "-v", "error", "-i", "file:" + file, "-f", "null", "-"});
    getrusage(RUSAGE_CHILDREN, &after);
    auto secs = [](const rusage& u) {
      return Double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             Double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    state.counters["cpu_s_per_media_s"] = (secs(after) - secs(before)) / seconds;
  }
}

// ZeltoVis with no player answering, showing its intermission screen ("Waiting for ZeltoPlayer..."):
// its CPU seconds per second after two seconds of start-up (the goal: at most 0.05 of a core).
void WaitingForAPlayer(benchmark::State& state, Double seconds) {
  Display* display = OpenDisplay();
  if (!display) {
    state.SkipWithError("needs an X display (run under xvfb-run)");
    return;
  }
  XCloseDisplay(display);
  const int sock = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
  TSocketAddress4 a{};
  SockParseIPv4("127.0.0.1", a.AddrNet);
  SockBind4(sock, a);
  TSocketAddress4 local{};
  SockGetLocal4(sock, local);
  for (auto _ : state) {
    TProcess p;
    const char* other = std::getenv("ZELTO_VIS");
    p.Executable = other && *other ? other : ZELTO_VIS_PROGRAM;
    p.Arguments = {"--windowed", "--server=127.0.0.1:" + std::to_string(local.Port)};
    p.Start();
    // Its greetings come (and are never answered).
    TSockPollEntry e{sock, spIn, 0};
    TSocketAddress4 vis{};
    Byte hello[8];
    if (SockPoll(&e, 1, 60000) <= 0 || SockRecvFrom4(sock, hello, sizeof(hello), vis, 0) != 4) {
      state.SkipWithError("no greeting from ZeltoVis");
      break;
    }
    Sleep(2000);
    const Int64 t0 = GetHighResTicker();
    const Double cpu0 = TreeCpuSeconds(p.GetProcessID());
    Sleep(Int64(seconds * 1000));
    const Double cpu = TreeCpuSeconds(p.GetProcessID()) - cpu0;
    const Double wall = Double(GetHighResTicker() - t0) / 1e6;
    p.Terminate();
    state.counters["cpu_s_per_s"] = cpu / wall;
  }
  SockClose(sock);
}

std::string FrameCode30() {
  return FrameCode("framecode30.mp4", "30000/1001");
}
std::string FrameCode60() {
  return FrameCode("framecode60.mp4", "60");
}
std::string TestSource1080p30(const char* ext) {
  return Media(std::string("testsrc2-1080p30") + ext, "testsrc2=s=1920x1080:r=30:d=20");
}

void BM_ZeltoVisScreen30(benchmark::State& state) {
  PlayOnScreen(state, FrameCode30(), 30000.0 / 1001, 14, 9);
}
void BM_ZeltoVisScreen60(benchmark::State& state) {
  PlayOnScreen(state, FrameCode60(), 60, 14, 9);
}
void BM_ZeltoVisScreen30VP9(benchmark::State& state) {
  PlayOnScreen(state, FrameCode("framecode30.webm", "30000/1001"), 30000.0 / 1001, 14, 9);
}
void BM_ZeltoVisScreen60VP9(benchmark::State& state) {
  PlayOnScreen(state, FrameCode("framecode60.webm", "60"), 60, 14, 9);
}
// The 60 fps frame code from a lossy, reordering, 2 % fast player.
void BM_ZeltoVisScreen60LossySender(benchmark::State& state) {
  PlayOnScreen(state, FrameCode60(), 60, 14, 9, TSender{true});
}
void BM_ZeltoVisScreen1080p30(benchmark::State& state) {
  PlayOnScreen(state, TestSource1080p30(".mp4"), 0, 14, 0);
}
// The frame path with each renderer (the window is 1280×720, the picture decoded at that size: a copy
// of each frame, texel for texel), beside ffmpeg decoding the file to nothing.
void BM_ZeltoVisScreen1080p30OpenGL(benchmark::State& state) {
  PlayOnScreen(state, TestSource1080p30(".mp4"), 0, 14, 0, {}, {"--renderer=opengl"});
}
void BM_ZeltoVisScreen1080p30Software(benchmark::State& state) {
  PlayOnScreen(state, TestSource1080p30(".mp4"), 0, 14, 0, {}, {"--renderer=software"});
}
void BM_FFmpegNull1080p30(benchmark::State& state) {
  FFmpegNull(state, TestSource1080p30(".mp4"), 20);
}
void BM_FFmpegSameFilter1080p30(benchmark::State& state) {
  FFmpegSameFilter(state, TestSource1080p30(".mp4"), "1280:720", 20);
}
void BM_ZeltoVisScreen1080p30VP9(benchmark::State& state) {
  PlayOnScreen(state, TestSource1080p30(".webm"), 0, 14, 0);
}
void BM_FFmpegSameFilter1080p30VP9(benchmark::State& state) {
  FFmpegSameFilter(state, TestSource1080p30(".webm"), "1280:720", 20);
}
void BM_ZeltoVisWaitingForAPlayer(benchmark::State& state) {
  WaitingForAPlayer(state, 20);
}
BENCHMARK(BM_ZeltoVisScreen30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZeltoVisScreen60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZeltoVisScreen30VP9)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZeltoVisScreen60VP9)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZeltoVisScreen60LossySender)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZeltoVisScreen1080p30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZeltoVisScreen1080p30OpenGL)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZeltoVisScreen1080p30Software)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FFmpegNull1080p30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FFmpegSameFilter1080p30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZeltoVisScreen1080p30VP9)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FFmpegSameFilter1080p30VP9)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZeltoVisWaitingForAPlayer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv, false);
}
