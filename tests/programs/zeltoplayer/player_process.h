// Runs ZeltoPlayer (or another program of the build) as a process in a home folder of its own: HOME and
// the XDG folders point into it, the audio is ALSA's null device (a private .asoundrc) unless the case
// takes it away, the program's ports are ones the system picks (its settings) and the display link's port
// is a high one of this run. Standard output and standard error are kept apart.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/platform/process.h"
#include "support/test_env.h"

namespace zp::test {

struct TPlayerRun {
  int Code = -1;
  std::string Out, Err;
};

class TPlayerHome {
 public:
  explicit TPlayerHome(bool nullAudio = true) : Root(MakeTempDir("player-home")) {
    for (const char* d : {".local/share/ZeltoPlayer", ".config", ".cache"})
      std::filesystem::create_directories(Root / d);
    if (nullAudio)
      WriteFileBytes(Root / ".asoundrc", "pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
    // Ports the system picks, and no start-up question about folders.
    WriteFileBytes(AppParams(),
                   "MultiplexerPort=0\nLightShowPort=0\nno_karaoke_files=1\nno_filler_videos=1\n");
  }
  // Adds a line to the application settings.
  void Setting(const std::string& line) {
    WriteFileBytes(AppParams(), ReadFileBytes(AppParams()) + line + "\n");
  }
  // The program's settings of this computer (what the application settings read).
  std::filesystem::path AppParams() const { return Root / ".zeltoplayer/machine.params"; }
  std::filesystem::path LogFolder() const { return Root / ".local/share/ZeltoPlayer/logs"; }
  // Everything the program's log files hold.
  std::string LogText() const {
    std::string all;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(LogFolder(), ec)) all += ReadFileBytes(e.path());
    return all;
  }
  // The env arguments that put a child into this home.
  std::vector<std::string> Env() const {
    const std::string h = Root.string();
    return {"HOME=" + h, "XDG_DATA_HOME=" + h + "/.local/share", "XDG_CONFIG_HOME=" + h + "/.config",
            "XDG_CACHE_HOME=" + h + "/.cache", "XDG_STATE_HOME=" + h + "/.local/state",
            "ZELTO_VSYNC_PORT=" + std::to_string(40000 + getpid() % 20000),
            // No JACK server of another test or user is reached from here.
            "JACK_NO_START_SERVER=1", "JACK_DEFAULT_SERVER=zelto-none-" + std::to_string(getpid()),
            "ASAN_OPTIONS=detect_leaks=0"};
  }
  std::filesystem::path Root;
};

// The program beside the test program (bin/).
inline std::string ProgramPath(const char* name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// A program running under env ("-u NAME" and "NAME=value" items), in a process group of its own, with its
// standard output and standard error read as they come.
class TRunningProgram {
 public:
  TRunningProgram(const std::string& program, const std::vector<std::string>& env,
                  const std::vector<std::string>& args) {
    Start(FProcess, program, env, args);
  }
  ~TRunningProgram() {
    if (FProcess.IsRunning()) {
      FProcess.Terminate(SignalKill);
      FProcess.WaitForExit();
    }
  }
  static void Start(TProcess& p, const std::string& program, const std::vector<std::string>& env,
                    const std::vector<std::string>& args);
  // Reads what has come; true while the program runs.
  bool Pump() {
    const bool running = FProcess.IsRunning();
    Drain();
    return running;
  }
  // Waits (reading on) until the program ends; its exit code (128 + signal when a signal ended it). A
  // program that has not ended after ms (a hang, not a slow machine) is killed with its group, and the
  // wait says -1 with what it printed.
  int Wait(Int64 ms = 600000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (FProcess.IsRunning()) {
      Drain();
      if (std::chrono::steady_clock::now() > deadline) {
        FProcess.Terminate(SignalKill);
        FProcess.WaitForExit();
        Drain();
        return -1;
      }
      FProcess.WaitForActivity(1000);
    }
    Drain();
    const int status = FProcess.WaitForExit();
    Drain();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Sends sig to the program alone (the process layer's Terminate kills the group soon after).
  void Signal(int sig) { ::kill(FProcess.GetProcessID(), sig); }
  pid_t Pid() const { return FProcess.GetProcessID(); }
  std::string Out, Err;

 private:
  void Drain() {
    char buf[4096];
    for (size_t i = 0; i < 2; ++i)
      while (FProcess.PipeBytesAvailable(i) > 0) {
        const Int64 n = FProcess.ReadPipe(i, buf, sizeof buf);
        if (n <= 0) break;
        (i == 0 ? Out : Err).append(buf, size_t(n));
      }
  }
  TProcess FProcess;
};

inline void TRunningProgram::Start(TProcess& p, const std::string& program,
                                   const std::vector<std::string>& env,
                                   const std::vector<std::string>& args) {
  p.Executable = "env";
  // env takes its "-u NAME" options before the assignments.
  for (size_t i = 0; i + 1 < env.size(); ++i)
    if (env[i] == "-u") p.Arguments.insert(p.Arguments.end(), {env[i], env[i + 1]});
  for (size_t i = 0; i < env.size(); ++i) {
    if (env[i] == "-u") {
      ++i;
      continue;
    }
    p.Arguments.push_back(env[i]);
  }
  p.Arguments.push_back(program);
  p.Arguments.insert(p.Arguments.end(), args.begin(), args.end());
  p.Pipes = {TProcessPipe{{1}, false}, TProcessPipe{{2}, false}};
  p.Start();
}

// Runs program with args under env until it ends.
inline TPlayerRun RunProgram(const std::string& program, const std::vector<std::string>& env,
                             const std::vector<std::string>& args) {
  TRunningProgram p(program, env, args);
  TPlayerRun run;
  run.Code = p.Wait();
  run.Out = p.Out;
  run.Err = p.Err;
  return run;
}

}  // namespace zp::test
