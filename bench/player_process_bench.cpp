// What the player costs as a process, measured from outside beside a reference player in the same run,
// under a private Xvfb (1920x1080) with a private JACK dummy server (real-time paced) as the sound
// output of both:
//
// Idle: ZeltoPlayer --offline with its main window shown and nothing loaded (its karaoke backdrop moves,
// as by default), against mpv idling with a window of its own (--idle --force-window). The counter cores is
// the processor time of the process (its threads and the programs it started) per second of wall time, over
// 10 s after the window settled.
//
// Playing: ZeltoPlayer -autoplay ("PlayTrack(" in its log) playing a 5-minute MP3 from its default playlist,
// the main window shown or hidden (unmapped: there is no window manager to minimise it), against mpv playing
// the same file without video. cpu_s_per_media_s is the processor time per second of playing (the output is
// the JACK dummy, which plays in real time); rss_mb the resident size at the end.
//
// Load to play: a fresh home that has never seen the MP3, from the deck's first loading line in the log
// ("TRACK #0 tsLoading") to its "[DECK] ready" (the deck can play; the autoplay presses play within
// 500 ms), against mpv from its start until it plays.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/tick_count.h"
#include "foundation/platform/process.h"
#include "support/player_home_env.h"
#include "support/private_xvfb.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
std::string gSelf;

zp::bench::TPrivateXvfb& Xvfb() {
  static zp::bench::TPrivateXvfb x("1920x1080x24");
  return x;
}

std::string BinFile(const char* name) {
  return (fs::path(gSelf).parent_path() / name).string();
}

std::string FileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

void DrainOutput(zp::TProcess& p) {
  char buf[4096];
  while (p.BytesAvailable() > 0 && p.ReadOutput(buf, sizeof buf) > 0) {
  }
}

// A JACK dummy server of its own: both players play into it in real time.
struct TJack {
  std::string Name = "player-bench-" + std::to_string(getpid());
  zp::TProcess Server;
  bool Up = false;
  TJack() {
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    Server.Executable = "jackd";
    Server.Arguments = {"--no-realtime", "-n", Name, "-d", "dummy", "-r", "44100"};
    Server.UsePipes = true;
    try {
      Server.Start();
    } catch (const std::exception&) {
      return;
    }
    zp::TProcess wait;
    wait.Executable = "jack_wait";
    wait.Arguments = {"-s", Name, "-w", "-t", "60"};
    wait.UsePipes = true;
    wait.Start();
    while (wait.IsRunning()) {
      DrainOutput(wait);
      DrainOutput(Server);
      wait.WaitForActivity(100);
    }
    Up = wait.WaitForExit() == 0;
  }
  ~TJack() { Server.Terminate(zp::SignalTerminate); }
};

TJack& Jack() {
  static TJack j;
  return j;
}

// The 5-minute song: a tone under noise, 192 kbit/s stereo MP3.
const fs::path& Song() {
  static const fs::path song = [] {
    const fs::path p = fs::temp_directory_path() / ("player-bench-song-" + std::to_string(getpid()) + ".mp3");
    zp::TProcess ff;
    ff.Executable = "ffmpeg";
    ff.Arguments = {"-loglevel",
                    "error",
                    "-y",
                    "-f",
                    "lavfi",
                    "-i",
                    "sine=f=440:d=300:sample_rate=44100",
                    "-f",
                    "lavfi",
                    "-i",
                    "anoisesrc=d=300:a=0.1:sample_rate=44100",
                    "-filter_complex",
                    "[0][1]amix=2,volume=2[a]",
                    "-map",
                    "[a]",
                    "-ac",
                    "2",
                    "-b:a",
                    "192k",
                    p.string()};
    ff.Start();
    ff.WaitForExit();
    return p;
  }();
  return song;
}

// Processor seconds of a process and of the programs it started (live ones read from /proc, ended ones
// through the process's own counts of its waited-for children).
double TreeCPUSeconds(int root) {
  std::map<int, int> parent;
  std::map<int, double> own;
  const double tick = double(sysconf(_SC_CLK_TCK));
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = FileText(e.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (in >> field) f.push_back(field);
    if (f.size() < 15) continue;
    const int pid = std::atoi(name.c_str());
    parent[pid] = std::atoi(f[1].c_str());
    // utime, stime, cutime, cstime: fields 14 to 17 of the line, 11 to 14 after the state.
    own[pid] = (std::atof(f[11].c_str()) + std::atof(f[12].c_str()) + std::atof(f[13].c_str()) +
                std::atof(f[14].c_str())) /
               tick;
  }
  double sum = 0;
  for (const auto& [pid, seconds] : own) {
    for (int p = pid, hops = 0; p > 1 && hops < 64; p = parent.count(p) ? parent[p] : 0, ++hops)
      if (p == root) {
        sum += seconds;
        break;
      }
  }
  return sum;
}

double ResidentMB(int pid) {
  std::istringstream in(FileText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// A home of its own for one start: the JACK output, ports the system picks, no folder questions, the
// media folder holding the song and a default playlist naming it.
struct TPlayerHome {
  fs::path Root;
  TPlayerHome(const std::string& name, const std::string& extraParams) {
    static int serial = 0;
    Root = fs::temp_directory_path() /
           ("player-bench-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(Root);
    // The program's application settings are the computer's settings file (the media folder, the
    // output and the backdrop's keys among them; the per-user "app.params" is not read once the
    // computer's file is chosen).
    const fs::path media = Root / "media";
    WriteText(Root / ".zeltoplayer/machine.params",
              "MultiplexerPort=0\nLightShowPort=0\nno_karaoke_files=1\nno_filler_videos=1\nmedia_path=" +
                  media.string() + "/\naudio_output_device=JACK Audio Connection Kit/system\n" + extraParams);
    fs::create_directories(media / "vmq_metadata");
    fs::copy_file(Song(), media / "song.mp3");
    WriteText(media / "vmq_metadata/default.radizuzudev", "song.mp3.params\n");
  }
  ~TPlayerHome() {
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
  std::string Log() const { return FileText(Root / ".local/share/ZeltoPlayer/logs/ZeltoPlayer.log"); }
  std::vector<std::string> Env() const {
    return zp::bench::PlayerHomeEnv(Root.string(), Jack().Name, Xvfb().DisplayName);
  }
};

struct TRun {
  zp::TProcess P;
  TRun(const std::vector<std::string>& env, const std::string& program,
       const std::vector<std::string>& args) {
    P.Executable = "env";
    P.Arguments = env;
    P.Arguments.push_back(program);
    P.Arguments.insert(P.Arguments.end(), args.begin(), args.end());
    P.UsePipes = true;
    P.Start();
  }
  ~TRun() {
    if (P.IsRunning()) P.Terminate(zp::SignalKill);
    P.WaitForExit();
  }
  // The program's own process: env replaces itself with it.
  int Pid() { return int(P.GetProcessID()); }
  // Waits (pumping its output) until done() or the time is up.
  template <class F>
  bool WaitFor(F done, double seconds, std::string* output = nullptr) {
    const auto t0 = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - t0).count() < seconds) {
      if (done()) return true;
      if (!P.IsRunning()) return false;
      char buf[4096];
      while (P.BytesAvailable() > 0) {
        const zp::Int64 n = P.ReadOutput(buf, sizeof buf);
        if (n <= 0) break;
        if (output) output->append(buf, size_t(n));
      }
      zp::Sleep(5);
    }
    return done();
  }
  void Idle(double seconds) {
    WaitFor([] { return false; }, seconds);
  }
};

bool Ready(benchmark::State& state) {
  if (Xvfb().DisplayName.empty()) {
    state.SkipWithError("Xvfb could not be started");
    return false;
  }
  if (!Jack().Up) {
    state.SkipWithError("the JACK dummy server did not start");
    return false;
  }
  return true;
}

// Processor time per wall second and the resident size over a window of the given length.
void Measure(benchmark::State& state, TRun& run, double seconds, const char* perSecondName) {
  const double a = TreeCPUSeconds(run.Pid());
  const auto t0 = Clock::now();
  run.Idle(seconds);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double b = TreeCPUSeconds(run.Pid());
  state.SetIterationTime(wall);
  state.counters[perSecondName] = (b - a) / wall;
  state.counters["rss_mb"] = ResidentMB(run.Pid());
}

void XdoUnmap(const std::string& title) {
  zp::TProcess x;
  x.Executable = "xdotool";
  x.Arguments = {"search", "--name", title, "windowunmap"};
  x.UsePipes = true;
  x.Start();
  while (x.IsRunning()) {
    DrainOutput(x);
    x.WaitForActivity(100);
  }
  x.WaitForExit();
}

// ---- idle ----

void IdlePlayer(benchmark::State& state, const std::string& params) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    TPlayerHome home("idle", params);
    TRun run(home.Env(), BinFile("ZeltoPlayer"), {"--offline"});
    if (!run.WaitFor([&] { return home.Log().find("LPR: post Show") != std::string::npos; }, 90))
      return state.SkipWithError("the player did not show its main window");
    run.Idle(10);  // the first frames, the library list, the start-up work
    Measure(state, run, 10, "cores");
  }
}

void BM_Idle_Player_MainWindow(benchmark::State& state) {
  IdlePlayer(state, "");
}
BENCHMARK(BM_Idle_Player_MainWindow)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// The same with the backdrop's picture held still: what the window costs apart from its moving filter.
void BM_Idle_Player_MainWindow_StillBackdrop(benchmark::State& state) {
  IdlePlayer(state, "karaoke_backdrop_animate=0\n");
}
BENCHMARK(BM_Idle_Player_MainWindow_StillBackdrop)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_Idle_MpvWindow(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    TPlayerHome home("mpv-idle", "");
    TRun run(home.Env(), "mpv", {"--no-config", "--idle=yes", "--force-window=yes", "--vo=x11", "--ao=jack"});
    run.Idle(10);
    Measure(state, run, 10, "cores");
  }
}
BENCHMARK(BM_Idle_MpvWindow)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// ---- playing ----

void PlayerPlaying(benchmark::State& state, bool hidden) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    TPlayerHome home("play", "");
    TRun run(home.Env(), BinFile("ZeltoPlayer"), {"--offline", "-autoplay"});
    // Playing: the deck ready and the transport started (the autoplay's "next" click).
    if (!run.WaitFor(
            [&] {
              const std::string log = home.Log();
              return log.find("[DECK] ready track=") != std::string::npos &&
                     log.find("PlayTrack(") != std::string::npos;
            },
            120))
      return state.SkipWithError("the player did not start playing");
    run.Idle(5);
    if (hidden) {
      XdoUnmap("zelto.player");
      run.Idle(2);
    }
    Measure(state, run, 20, "cpu_s_per_media_s");
  }
}

void BM_Playing_Player_WindowShown(benchmark::State& state) {
  PlayerPlaying(state, false);
}
BENCHMARK(BM_Playing_Player_WindowShown)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_Playing_Player_WindowHidden(benchmark::State& state) {
  PlayerPlaying(state, true);
}
BENCHMARK(BM_Playing_Player_WindowHidden)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_Playing_Mpv_NoVideo(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    TPlayerHome home("mpv-play", "");
    TRun run(home.Env(), "mpv", {"--no-config", "--no-video", "--ao=jack", Song().string()});
    run.Idle(5);
    Measure(state, run, 20, "cpu_s_per_media_s");
  }
}
BENCHMARK(BM_Playing_Mpv_NoVideo)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// ---- load to play ----

void LoadToPlayable(benchmark::State& state, const std::string& params) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    TPlayerHome home("load", params);
    TRun run(home.Env(), BinFile("ZeltoPlayer"), {"--offline", "-autoplay"});
    double loadAt = -1;
    const bool ok = run.WaitFor(
        [&] {
          const std::string log = home.Log();
          if (loadAt < 0 && log.find("TRACK #0 tsLoading") != std::string::npos)
            loadAt = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
          return log.find("[DECK] ready track=0") != std::string::npos;
        },
        120);
    if (!ok || loadAt < 0) return state.SkipWithError("the deck did not get ready");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now().time_since_epoch()).count() - loadAt);
  }
}

void BM_LoadToPlayable_Player_NewMp3(benchmark::State& state) {
  LoadToPlayable(state, "");
}
BENCHMARK(BM_LoadToPlayable_Player_NewMp3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same load with the backdrop still: whether the window's drawing competes with the load's decode
// and analysis.
void BM_LoadToPlayable_Player_NewMp3_StillBackdrop(benchmark::State& state) {
  LoadToPlayable(state, "karaoke_backdrop_animate=0\n");
}
BENCHMARK(BM_LoadToPlayable_Player_NewMp3_StillBackdrop)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_StartToPlaying_Mpv(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    TPlayerHome home("mpv-start", "");
    const auto t0 = Clock::now();
    TRun run(home.Env(), "mpv",
             {"--no-config", "--no-video", "--ao=jack", "--term-playing-msg=PLAYING", Song().string()});
    std::string out;
    if (!run.WaitFor([&] { return out.find("PLAYING") != std::string::npos; }, 30, &out))
      return state.SkipWithError("mpv did not start playing");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}
BENCHMARK(BM_StartToPlaying_Mpv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  gSelf = fs::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove(Song(), ec);
  return 0;
}
