// Start-up costs of the player's first windows, under a private Xvfb.
//
// Splash: a new process that shows the splash (SplashShow: window, picture lookup, paint, present, pump
// until exposed) against a new process that opens a bare borderless SDL window of the same size and
// waits for its first expose. Both are this program started again with a probe argument; the time runs
// from starting the child until it reports on its output that its window is up (exec, loading and
// video start included alike). The splash child's own "SPLASH: shown ... in N ms" figure is reported as
// the counter splash_ms.
//
// Restore wait: RestoreSavedSessionAtStartup with a server that does not answer, for a 200 ms limit,
// against a plain wait of the same 200 ms; the counter over_ms is the overshoot past the limit.
//
// Start-up screen frame: one frame of the start-up screen (background, art strip with the shipped
// pictures, labels, rows, buttons) animated by 16 ms and drawn by the software renderer on SDL's
// offscreen driver, alone and with the host's presenting, against the 16 ms frame timer it runs on (a
// plain 16 ms wait).
//
// The program: ZeltoPlayer started as a process on the private Xvfb, timed from its start until its log
// says "LPR: post Show" (the main window shown), offline and signed in on the stand-in back end (a saved
// session restored, --library), against the bare SDL window's first expose above. The smoke test's wall
// time (ZeltoPlayer --smoke-test on ALSA's null device) against its two 5000 ms ticks; its counters
// main_form_freed_ms and kvnx_freed_ms are the shutdown's "main form freed in" and "KVNX server freed in"
// figures (one loaded deck), against the 6500 ms exit watchdog.
//
// Close to exit: a child that runs the program's units, loads the same tone into four decks, makes and
// shows the main window and the multiplexer (SDL offscreen, ALSA null), then frees the window and the
// multiplexer as the shutdown does; it reports the two times together ("main form freed in" + "KVNX server
// freed in"), against the 6500 ms exit watchdog.
//
// Slide decode: a 4000 x 3000 JPEG read from its file, decoded and point-sampled to 1333 x 1000
// (DecodeSlide), against the bare decode of the same bytes into a buffer made once.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/commands_units.h"
#include "foundation/config/app_params.h"
#include "foundation/config/config_units.h"
#include "foundation/objects/objects_units.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/process.h"
#include "foundation/system/system_units.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/threads_units.h"
#include "gui/host/window_system.h"
#include "net/fat_messages.h"
#include "player/startup/session.h"
#include "player/startup/splash.h"
#include "player/startup/startup_screen.h"
#include "graphics/jpeg_codec.h"
#include "gui/lcl/application.h"
#include "support/player_home_env.h"
#include "support/private_xvfb.h"
#include "audio/decks/deck_controller.h"
#include "programs/zeltoplayer/composition.h"
#include "programs/zeltoplayer/main_window_link.h"
#include "data/backend/session_hash.h"
#include "data/backend/tarn_login.h"
#include "net/balancer.h"
#include "net/rpc/kvnx_client.h"
#include "net/rpc/multiplexer_module.h"
#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_services.h"
#include "net/server/tcp_server.h"

namespace {

using Clock = std::chrono::steady_clock;
std::string gSelf;

// The probe children: print "up <ms>" once the window is on the screen, then end.
int SplashProbe() {
  zp::ZDSetVideoDriver("x11");
  if (!zp::ZDVideoStart()) return 2;
  zp::SplashShow();
  zp::TSplashScreen* s = zp::GSplash();
  if (!s) return 3;
  std::printf("up %lld\n", static_cast<long long>(zp::GetTicker() - s->StartTick()));
  std::fflush(stdout);
  std::_Exit(0);
}

int BareProbe() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
  SDL_Window* w = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 836, 470,
                                   SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
  if (!w) return 3;
  SDL_Event e;
  const Uint32 start = SDL_GetTicks();
  while (SDL_GetTicks() - start < 5000) {
    if (!SDL_WaitEventTimeout(&e, 100)) continue;
    if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_EXPOSED)) break;
  }
  std::printf("up 0\n");
  std::fflush(stdout);
  std::_Exit(0);
}

// The close probe: argument 2 is the tone's folder (it holds tone.mp3).
int CloseProbe(const char* mediaFolder) {
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/tmp";
  if (std::FILE* f = std::fopen((home + "/.asoundrc").c_str(), "wb")) {
    std::fputs("pcm.!default { type null }\nctl.!default { type hw card 0 }\n", f);
    std::fclose(f);
  }
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  zp::RegisterProgramUnits();
  zp::CheckAllMetFatal();
  zp::APPut(u"MultiplexerPort", u"0");
  zp::APPut(u"LightShowPort", u"0");
  zp::InstallProgramHooks();
  zp::TzpDecks* decks = zp::Decks.load();
  if (!decks) return 3;
  const zp::UnicodeString media = zp::UTF8ToString(std::string(mediaFolder) + "/");
  for (size_t i = 0; i < 4; ++i) {
    zp::TPlaybackTrack& d = *decks->Tracks[i];
    d.MediaPathBase = media;
    d.BeginLoad(u"tone.mp3.params", false);
    d.LoadFromFile(u"tone.mp3.params");
    if (!d.Loaded.load()) return 4;
  }
  zp::CreateMainWindow();
  zp::StartKVNXMultiplexer();
  zp::ShowMainWindow();
  for (int i = 0; i < 50; ++i) zp::lcl::Application().HandleMessage(10);
  const auto t0 = Clock::now();
  zp::FreeMainWindow();
  zp::StopKVNXMultiplexer();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  std::printf("up %lld\n", static_cast<long long>(ms * 1000));
  std::fflush(stdout);
  std::_Exit(0);
}

zp::bench::TPrivateXvfb& Xvfb() {
  static zp::bench::TPrivateXvfb x("1280x800x24");
  return x;
}

// Runs one probe child; the seconds until it reported, and the number it printed.
bool RunProbe(const char* mode, double& seconds, long long& reported) {
  zp::TProcess p;
  p.Executable = gSelf;
  p.Arguments = {mode};
  p.UsePipes = true;
  const auto t0 = Clock::now();
  p.Start();
  std::string out;
  while (out.find('\n') == std::string::npos && (p.IsRunning() || p.BytesAvailable() > 0)) {
    p.WaitForActivity(1000);
    char buf[256];
    const zp::Int64 n = p.ReadOutput(buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<size_t>(n));
    if (std::chrono::duration<double>(Clock::now() - t0).count() > 20) break;
  }
  seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  p.WaitForExit();
  const size_t at = out.find("up ");
  if (at == std::string::npos) return false;
  reported = std::atoll(out.c_str() + at + 3);
  return true;
}

void ProbeBenchmark(benchmark::State& state, const char* mode) {
  if (Xvfb().DisplayName.empty()) return state.SkipWithError("Xvfb could not be started");
  long long reportedSum = 0;
  for (auto _ : state) {
    double s = 0;
    long long r = 0;
    if (!RunProbe(mode, s, r)) return state.SkipWithError("the probe did not report its window");
    state.SetIterationTime(s);
    reportedSum += r;
  }
  if (std::string(mode) == "--splash-probe")
    state.counters["splash_ms"] = double(reportedSum) / double(state.iterations());
}

void BM_ProcessStartToSplashShown(benchmark::State& state) {
  ProbeBenchmark(state, "--splash-probe");
}
BENCHMARK(BM_ProcessStartToSplashShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ProcessStartToBareSDLWindowExposed(benchmark::State& state) {
  ProbeBenchmark(state, "--bare-probe");
}
BENCHMARK(BM_ProcessStartToBareSDLWindowExposed)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// A server that holds every restore until released.
struct THeldServer {
  std::mutex Lock;
  std::condition_variable CV;
  bool Hold = true;
  zp::TSessionServer Server() {
    zp::TSessionServer s;
    s.Login = [](const zp::UnicodeString&, const zp::UnicodeString&) { return zp::TLoginResult(); };
    s.RestoreSession = [this](zp::Int64) {
      std::unique_lock g(Lock);
      CV.wait(g, [this] { return !Hold; });
      zp::TLoginResult r;
      r.ErrorMessage = u"Database error: benchmark";
      return r;
    };
    return s;
  }
  void Set(bool hold) {
    std::lock_guard g(Lock);
    Hold = hold;
    CV.notify_all();
  }
};

void BM_RestoreWait200ms_NoAnswer(benchmark::State& state) {
  THeldServer server;
  zp::SetSessionServer(server.Server());
  zp::KJSess.SetUserID(7);
  zp::KJSess.SetSessionID(4242);
  zp::SaveSession();
  double over = 0;
  for (auto _ : state) {
    server.Set(true);
    zp::ResetSessionRestoreState();
    const auto t0 = Clock::now();
    const auto r = zp::RestoreSavedSessionAtStartup(200, [](const zp::UnicodeString&, zp::Single) {});
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(s);
    over = std::max(over, s * 1000 - 200);
    if (r != zp::ssrPending) return state.SkipWithError("the server answered");
    server.Set(false);
    zp::PumpGUIUntil([] { return !zp::RestoreRunning(); }, 10000);
  }
  state.counters["max_over_ms"] = over;
  zp::SetSessionServer({});
}
BENCHMARK(BM_RestoreWait200ms_NoAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PlainWait200ms(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = Clock::now();
    zp::CheckSynchronize(200);
    while (Clock::now() - t0 < std::chrono::milliseconds(200)) zp::CheckSynchronize(1);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}
BENCHMARK(BM_PlainWait200ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- the program as a process ----

std::string BinFile(const char* name) {
  return (std::filesystem::path(gSelf).parent_path() / name).string();
}

std::string FileText(const std::filesystem::path& p) {
  std::string out;
  if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

void WriteText(const std::filesystem::path& p, const std::string& text, bool append = false) {
  std::filesystem::create_directories(p.parent_path());
  if (std::FILE* f = std::fopen(p.c_str(), append ? "ab" : "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

// A home of its own for one start: null audio, ports the system picks, no folder questions.
struct TPlayerHome {
  std::filesystem::path Root;
  explicit TPlayerHome(const std::string& name) {
    static int serial = 0;
    Root = std::filesystem::temp_directory_path() / ("player-" + name + "-" + std::to_string(++serial));
    std::filesystem::remove_all(Root);
    WriteText(Root / ".asoundrc", "pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
    WriteText(Root / ".zeltoplayer/machine.params",
              "MultiplexerPort=0\nLightShowPort=0\nno_karaoke_files=1\nno_filler_videos=1\n");
  }
  ~TPlayerHome() {
    std::error_code ec;
    std::filesystem::remove_all(Root, ec);
  }
  std::string Log() const {
    std::string all;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Root / ".local/share/ZeltoPlayer/logs", ec))
      all += FileText(e.path());
    return all;
  }
  std::vector<std::string> Env() const {
    return zp::bench::PlayerHomeEnv(Root.string(), "zelto-none", Xvfb().DisplayName);
  }
};

void StartIn(zp::TProcess& p, const std::vector<std::string>& env, const std::string& program,
             const std::vector<std::string>& args) {
  p.Executable = "env";
  p.Arguments = env;
  p.Arguments.push_back(program);
  p.Arguments.insert(p.Arguments.end(), args.begin(), args.end());
  p.UsePipes = true;
  p.Start();
}

void DrainOutput(zp::TProcess& p) {
  char buf[4096];
  while (p.BytesAvailable() > 0 && p.ReadOutput(buf, sizeof buf) > 0) {
  }
}

// Starts the player in the home and waits until its log shows the main window; seconds, or -1.
double StartToPostShow(const TPlayerHome& home, const std::vector<std::string>& env,
                       const std::vector<std::string>& args) {
  zp::TProcess p;
  const auto t0 = Clock::now();
  StartIn(p, env, BinFile("ZeltoPlayer"), args);
  double seconds = -1;
  while (std::chrono::duration<double>(Clock::now() - t0).count() < 60) {
    if (home.Log().find("LPR: post Show") != std::string::npos) {
      seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      break;
    }
    if (!p.IsRunning()) break;
    DrainOutput(p);
    zp::Sleep(2);
  }
  p.Terminate(zp::SignalKill);
  p.WaitForExit();
  return seconds;
}

void BM_PlayerStartToPostShow_Offline(benchmark::State& state) {
  if (Xvfb().DisplayName.empty()) return state.SkipWithError("Xvfb could not be started");
  for (auto _ : state) {
    TPlayerHome home("offline");
    const double s = StartToPostShow(home, home.Env(), {"--offline"});
    if (s < 0) return state.SkipWithError("the player did not show its main window");
    state.SetIterationTime(s);
  }
}
BENCHMARK(BM_PlayerStartToPostShow_Offline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// The stand-in back end with one account, serving while the benchmarks run.
struct TStandInForBench {
  std::filesystem::path Dir = std::filesystem::temp_directory_path() / "startup-bench-standin";
  std::string Ini = (Dir / "backend.ini").string();
  zp::TProcess Server;
  std::string Port;
  TStandInForBench() {
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    zp::TProcess add;
    add.Executable = BinFile("zelto-standin");
    add.Arguments = {"--data", (Dir / "data").string(), "--add-account"};
    add.UsePipes = true;
    add.Pipes = {zp::TProcessPipe{{0}, true}};
    add.Start();
    const std::string answers = "bench@example.org\nBench\nBench-Pass-1\n";
    add.WritePipe(1, answers.data(), zp::Int64(answers.size()));
    add.ClosePipe(1);
    while (add.IsRunning()) {
      DrainOutput(add);
      add.WaitForActivity(100);
    }
    Server.Executable = BinFile("zelto-standin");
    Server.Arguments = {"--data", (Dir / "data").string(), "--write-backend-ini", Ini};
    Server.UsePipes = true;
    Server.Start();
    for (int i = 0; i < 6000 && !std::filesystem::exists(Ini); ++i) {
      DrainOutput(Server);
      zp::Sleep(10);
    }
    const std::string text = FileText(Ini);
    const size_t at = text.find("MiddlewarePort=");
    if (at != std::string::npos) Port = text.substr(at + 15, text.find('\n', at) - at - 15);
  }
  ~TStandInForBench() {
    Server.Terminate(zp::SignalTerminate);
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
};

void BM_PlayerStartToPostShow_SignedInOnStandIn(benchmark::State& state) {
  if (Xvfb().DisplayName.empty()) return state.SkipWithError("Xvfb could not be started");
  static TStandInForBench standin;
  if (standin.Port.empty()) return state.SkipWithError("the stand-in did not start");
  zp::TOwned<zp::TzpTarnLogin> login(zp::New<zp::TzpTarnLogin>());
  login->Settings.Endpoint = zp::UTF8ToString(standin.Port);
  const zp::TLoginResult r = login->Login(u"bench@example.org", u"Bench-Pass-1");
  if (!r.Success) return state.SkipWithError("the sign-in failed");
  const std::string saved = "KJSession_SessionID=" + zp::StringToUTF8(zp::Int64ToHash({0, 0}, r.SessionID)) +
                            "\nKJSession_UserID=" + std::to_string(r.UserID) +
                            "\nKJSession_Email=bench@example.org\nKJSession_Nick=Bench\n";
  for (auto _ : state) {
    TPlayerHome home("signedin");
    WriteText(home.Root / "ZeltoPlayer.app.params", saved);
    std::vector<std::string> env = home.Env();
    env.push_back("ZELTO_BACKEND_INI=" + standin.Ini);
    const double s = StartToPostShow(home, env, {"--library"});
    if (s < 0 || home.Log().find("LPR: STARTUP-LOGIN: session restored") == std::string::npos)
      return state.SkipWithError("the player did not restore the session and show its main window");
    state.SetIterationTime(s);
  }
}
BENCHMARK(BM_PlayerStartToPostShow_SignedInOnStandIn)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

double LoggedMs(const std::string& log, const std::string& prefix) {
  const size_t at = log.rfind(prefix);
  return at == std::string::npos ? -1 : std::atof(log.c_str() + at + prefix.size());
}

void BM_SmokeTestWallTime(benchmark::State& state) {
  const std::filesystem::path tone = std::filesystem::temp_directory_path() / "startup-bench-tone.mp3";
  {
    zp::TProcess ff;
    ff.Executable = "ffmpeg";
    ff.Arguments = {"-loglevel", "error",      "-f", "lavfi",      "-i", "sine=frequency=440:duration=10",
                    "-c:a",      "libmp3lame", "-y", tone.string()};
    ff.Start();
    ff.WaitForExit();
  }
  double formSum = 0, kvnxSum = 0;
  for (auto _ : state) {
    TPlayerHome home("smoke");
    zp::TProcess p;
    std::vector<std::string> env = home.Env();
    env.push_back("SDL_VIDEODRIVER=offscreen");
    const auto t0 = Clock::now();
    StartIn(p, env, BinFile("ZeltoPlayer"), {"--smoke-test", tone.string()});
    while (p.IsRunning()) {
      DrainOutput(p);
      p.WaitForActivity(100);
    }
    const int status = p.WaitForExit();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (status != 0) return state.SkipWithError("the smoke test failed");
    const std::string log = home.Log();
    formSum += LoggedMs(log, "LPR: main form freed in ");
    kvnxSum += LoggedMs(log, "LPR: KVNX server freed in ");
  }
  state.counters["main_form_freed_ms"] = formSum / double(state.iterations());
  state.counters["kvnx_freed_ms"] = kvnxSum / double(state.iterations());
  std::filesystem::remove(tone);
}
BENCHMARK(BM_SmokeTestWallTime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The smoke test's two ticks: 2 x 5000 ms of the GUI loop's waiting.
// The window and the multiplexer freed with four loaded decks; the time is the child's report (µs).
void BM_CloseToExit_FourLoadedDecks(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "startup-bench-close";
  std::filesystem::create_directories(dir);
  {
    zp::TProcess ff;
    ff.Executable = "ffmpeg";
    ff.Arguments = {"-loglevel", "error",
                    "-f",        "lavfi",
                    "-i",        "sine=frequency=440:duration=10",
                    "-c:a",      "libmp3lame",
                    "-y",        (dir / "tone.mp3").string()};
    ff.Start();
    ff.WaitForExit();
  }
  for (auto _ : state) {
    zp::TProcess p;
    p.Executable = gSelf;
    p.Arguments = {"--close-probe", dir.string()};
    p.UsePipes = true;
    p.Start();
    std::string out;
    while (p.IsRunning() || p.BytesAvailable() > 0) {
      p.WaitForActivity(1000);
      char buf[4096];
      const zp::Int64 n = p.ReadOutput(buf, sizeof buf);
      if (n > 0) out.append(buf, size_t(n));
      if (n <= 0 && !p.IsRunning()) break;
    }
    p.WaitForExit();
    const size_t at = out.find("up ");
    if (at == std::string::npos) return state.SkipWithError("the close probe did not report");
    state.SetIterationTime(double(std::atoll(out.c_str() + at + 3)) / 1e6);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CloseToExit_FourLoadedDecks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TwoSmokeTicks(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < std::chrono::milliseconds(10000)) zp::CheckSynchronize(50);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}
BENCHMARK(BM_TwoSmokeTicks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The start-up screen shown with the software renderer, its frames run by hand, every shipped picture
// on its texture (as after the first seconds on screen); nullptr when it cannot be shown.
zp::TfrmStartup* SoftwareStartupScreen() {
  zp::ZDSetVideoDriver("offscreen");
  if (!zp::ZDVideoStart()) return nullptr;
  zp::TfrmStartup* f = zp::TfrmStartup::CreateAt(zp::spMode, false);
  f->Host()->SetRendererKind(zp::zrkSoftware);
  f->Host()->SetAutoRender(false);
  f->Show();
  if (f->Host()->GetRendererName() != u"Software") {
    f->Free();
    return nullptr;
  }
  f->Art->LoadSlides(f->Host());
  const auto t0 = Clock::now();
  while ((f->Art->Paths().empty() || f->Art->NextUpload() < zp::LongInt(f->Art->Paths().size())) &&
         Clock::now() - t0 < std::chrono::seconds(20)) {
    f->Art->Animate(16);
    zp::lcl::Application().HandleMessage(1);
  }
  return f;
}

// One frame: the animation advanced by 16 ms, the controls painted and rasterised.
void BM_StartupScreenFrame_Software(benchmark::State& state) {
  zp::TfrmStartup* f = SoftwareStartupScreen();
  if (!f) return state.SkipWithError("no software renderer");
  for (auto _ : state) {
    f->Back->Animate(16);
    f->Art->Animate(16);
    f->Host()->GetSurface()->Render();
  }
  state.counters["pictures"] = double(f->Art->Uploaded().size());
  f->Free();
}
BENCHMARK(BM_StartupScreenFrame_Software)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same with the host's presenting of the software frame (upload to the window's GL presenter).
void BM_StartupScreenFrameAndPresent_Software(benchmark::State& state) {
  zp::TfrmStartup* f = SoftwareStartupScreen();
  if (!f) return state.SkipWithError("no software renderer");
  for (auto _ : state) {
    f->Back->Animate(16);
    f->Art->Animate(16);
    f->Host()->RenderNow();
  }
  f->Free();
}
BENCHMARK(BM_StartupScreenFrameAndPresent_Software)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FrameTimer16ms(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < std::chrono::milliseconds(16)) zp::CheckSynchronize(1);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}
BENCHMARK(BM_FrameTimer16ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// A 4000 x 3000 photo-like JPEG (smooth light with fine grain), made once.
const std::string& BigJpeg() {
  static const std::string bytes = [] {
    const int w = 4000, h = 3000;
    std::vector<zp::Byte> rgba(size_t(w) * h * 4);
    unsigned seed = 1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        seed = seed * 1103515245u + 12345u;
        const int grain = int(seed >> 27) - 16;
        zp::Byte* p = rgba.data() + (size_t(y) * w + x) * 4;
        p[0] = zp::Byte(std::clamp(60 + 150 * x / w + grain, 0, 255));
        p[1] = zp::Byte(std::clamp(30 + 100 * y / h + grain, 0, 255));
        p[2] = zp::Byte(std::clamp(20 + ((x ^ y) & 63) + grain, 0, 255));
        p[3] = 255;
      }
    return zp::EncodeRGBAToJPEG(rgba.data(), w, h, 88);
  }();
  return bytes;
}

void BM_SlideDecode4000x3000(benchmark::State& state) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "startup_bench_slide.jpg";
  {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return state.SkipWithError("cannot write the picture");
    std::fwrite(BigJpeg().data(), 1, BigJpeg().size(), out);
    std::fclose(out);
  }
  const zp::UnicodeString path = zp::UTF8ToString(file.string());
  // The decoder keeps its buffers from one picture to the next, as the bare decode keeps its own.
  zp::TSlideScratch scratch;
  for (auto _ : state) {
    bool stopped = false;
    const zp::TSlidePixels s = zp::DecodeSlide(path, nullptr, stopped, &scratch);
    if (s.Width != 1333) return state.SkipWithError("unexpected slide size");
    benchmark::DoNotOptimize(s.Pixels.data());
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_SlideDecode4000x3000)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_BareJpegDecode4000x3000(benchmark::State& state) {
  const std::string& bytes = BigJpeg();
  std::vector<zp::Byte> buffer(size_t(4000) * 3000 * 4);
  for (auto _ : state) {
    zp::DecodeJPEGToXBGR(reinterpret_cast<const zp::Byte*>(bytes.data()), bytes.size(),
                         [&](zp::LongInt, zp::LongInt) { return buffer.data(); });
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_BareJpegDecode4000x3000)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--splash-probe") return SplashProbe();
  if (argc > 1 && std::string(argv[1]) == "--bare-probe") return BareProbe();
  if (argc > 2 && std::string(argv[1]) == "--close-probe") return CloseProbe(argv[2]);
  gSelf = std::filesystem::absolute(argv[0]).string();
  zp::RegisterUnits_Objects();
  zp::RegisterUnits_System();
  zp::RegisterUnits_Threads();
  zp::RegisterUnits_Commands();
  zp::RegisterUnits_Config();
  zp::RegisterUnit_FatMessage();
  // The KVNX client for the stand-in sign-in.
  zp::RegisterUnit_Balancer();
  zp::RegisterUnit_KVNXClient();
  zp::RegisterUnit_TcpServerX();
  zp::RegisterUnit_KVNXProcessor();
  zp::RegisterUnit_AbstractKVNXDataModule();
  zp::RegisterUnit_KVNXServerList();
  zp::RegisterUnit_uDmKVNXMultiplexer();
  zp::CheckAllMetFatal();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  zp::InitShutdown();
  return 0;
}
