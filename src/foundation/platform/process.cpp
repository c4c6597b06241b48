#include "foundation/platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "foundation/base/utf.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/file_open_count.h"

extern char** environ;

namespace zp {

namespace {

[[noreturn]] void RaiseErrno(const std::string& what, int err) {
  throw EProcessError(UTF8ToString(what + ": " + std::strerror(err)));
}

}  // namespace

TProcess::~TProcess() {
  for (TPipeEnd& p : FPipes)
    if (p.Fd >= 0) ::close(p.Fd);
  if (FPidFd >= 0) ::close(FPidFd);
  // A child still running is left to run; reap it later if it already ended so no zombie stays.
  if (FPid > 0 && !FReaped) {
    int status = 0;
    ::waitpid(FPid, &status, WNOHANG);
  }
}

void TProcess::Start() {
  if (FPid > 0) throw EProcessError(u"Process already started");
  std::vector<TProcessPipe> specs;
  if (UsePipes) specs.push_back({{1, 2}, false});
  specs.insert(specs.end(), Pipes.begin(), Pipes.end());
  int highest = 2;
  bool inputPiped = false;
  for (const TProcessPipe& spec : specs)
    for (const int fd : spec.ChildFds) {
      highest = std::max(highest, fd);
      inputPiped = inputPiped || fd == 0;
    }
  // Both ends of every pipe, [parent, child]; the parent's ends are kept only once the child runs.
  std::vector<std::pair<int, int>> ends;
  auto closeAll = [&](bool parentEnds) {
    for (auto& [parent, child] : ends) {
      if (parentEnds && parent >= 0) ::close(parent);
      if (child >= 0) ::close(child);
    }
  };
  for (const TProcessPipe& spec : specs) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      const int err = errno;
      closeAll(true);
      RaiseErrno("Cannot create pipe for " + Executable, err);
    }
    // A pipe end numbered like a descriptor the child receives would be overwritten by another pipe's
    // duplication: it moves above them.
    for (int& fd : fds)
      if (fd <= highest) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, highest + 1);
        if (moved >= 0) ::close(std::exchange(fd, moved));
      }
    if (spec.BufferBytes > 0) ::fcntl(fds[0], F_SETPIPE_SZ, spec.BufferBytes);
    ends.push_back(spec.ToChild ? std::make_pair(fds[1], fds[0]) : std::make_pair(fds[0], fds[1]));
  }
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  if (!specs.empty() && !inputPiped) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  for (size_t i = 0; i < specs.size(); ++i)
    for (const int fd : specs[i].ChildFds) posix_spawn_file_actions_adddup2(&fa, ends[i].second, fd);
  if (!WorkingDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, WorkingDir.c_str());
  // Own process group; default signal dispositions and an empty mask in the child (the parent
  // ignores SIGPIPE, which a child must not inherit).
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(
      &attr, (OwnProcessGroup ? POSIX_SPAWN_SETPGROUP : 0) | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(Executable.c_str()));
  for (std::string& a : Arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  CountFileOpen();
  const int rc = ::posix_spawnp(&pid, Executable.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  closeAll(rc != 0);
  if (rc != 0) RaiseErrno("Cannot start " + Executable, rc);
  FPid = pid;
#ifdef SYS_pidfd_open
  FPidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (FPidFd >= 0) ::fcntl(FPidFd, F_SETFD, FD_CLOEXEC);
#endif
  for (size_t i = 0; i < specs.size(); ++i) {
    const int fd = ends[i].first;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    FPipes.push_back({fd, specs[i].ToChild, false});
  }
}

pid_t TProcess::Detach() {
  const pid_t pid = FReaped ? 0 : FPid;
  FPid = 0;
  if (FPidFd >= 0) ::close(std::exchange(FPidFd, -1));
  return pid;
}

void TProcess::Reap(int status) {
  FReaped = true;
  FStatus = status;
}

bool TProcess::IsRunning() {
  if (FPid <= 0 || FReaped) return false;
  int status = 0;
  const pid_t r = ::waitpid(FPid, &status, WNOHANG);
  if (r == FPid) {
    Reap(status);
    return false;
  }
  if (r < 0 && errno == ECHILD) {
    Reap(0);
    return false;
  }
  return true;
}

int TProcess::PipeFd(size_t pipe, bool toChild) const {
  return pipe < FPipes.size() && FPipes[pipe].ToChild == toChild ? FPipes[pipe].Fd : -1;
}

Int64 TProcess::PipeBytesAvailable(size_t pipe) const {
  const int fd = PipeFd(pipe, false);
  if (fd < 0) return 0;
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) != 0) return 0;
  return n;
}

Int64 TProcess::ReadPipe(size_t pipe, void* buffer, Int64 count) {
  const int fd = PipeFd(pipe, false);
  if (fd < 0 || count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, static_cast<size_t>(count));
    if (n == 0) FPipes[pipe].Ended = true;
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return 0;  // EAGAIN: nothing waiting
  }
}

Int64 TProcess::WritePipe(size_t pipe, const void* buffer, Int64 count) {
  const int fd = PipeFd(pipe, true);
  if (fd < 0) return -1;
  if (count <= 0) return 0;
  // SIGPIPE is held back on this thread during the write, and one it raised is taken back, so that a
  // child that closed its input yields EPIPE instead of ending this process.
  sigset_t pipeSignal, pending, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  ssize_t n = -1;
  do n = ::write(fd, buffer, static_cast<size_t>(count));
  while (n < 0 && errno == EINTR);
  const int err = errno;
  if (n < 0 && err == EPIPE && !alreadyPending) {
    const timespec now{0, 0};
    sigtimedwait(&pipeSignal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (n >= 0) return n;
  return err == EAGAIN ? 0 : -1;
}

void TProcess::ClosePipe(size_t pipe) {
  if (pipe < FPipes.size() && FPipes[pipe].Fd >= 0) {
    ::close(std::exchange(FPipes[pipe].Fd, -1));
    FPipes[pipe].Ended = true;
  }
}

void TProcess::WaitForActivity(int ms) {
  std::vector<pollfd> fds;
  std::vector<size_t> polled;  // the pipe of each entry before the pidfd
  for (size_t i = 0; i < FPipes.size(); ++i)
    if (FPipes[i].Fd >= 0 && !FPipes[i].ToChild && !FPipes[i].Ended) {
      fds.push_back({FPipes[i].Fd, POLLIN, 0});
      polled.push_back(i);
    }
  if (FPidFd >= 0 && FPid > 0 && !FReaped) fds.push_back({FPidFd, POLLIN, 0});
  if (fds.empty()) {
    Sleep(ms);
    return;
  }
  // An interruption only shortens the wait; callers loop and check their own conditions.
  if (::poll(fds.data(), fds.size(), ms) <= 0) return;
  // A pipe that has hung up with nothing left to read has ended (the child closed its output but may
  // run on): it is not polled again, or every later wait would return at once.
  for (size_t k = 0; k < polled.size(); ++k)
    if ((fds[k].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && PipeBytesAvailable(polled[k]) == 0)
      FPipes[polled[k]].Ended = true;
}

int TProcess::WaitForExit() {
  if (FPid <= 0 || FReaped) return FStatus;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(FPid, &status, 0);
    if (r == FPid) break;
    if (r < 0 && errno != EINTR) {
      status = 0;
      break;
    }
  }
  Reap(status);
  return FStatus;
}

void TProcess::Terminate(int sig) {
  if (FPid <= 0) return;
  // The child leads its own group; the group id equals its pid and stays reserved while the child is
  // not reaped. A child in this process's group is signalled alone.
  const pid_t target = OwnProcessGroup ? -FPid : FPid;
  ::kill(target, sig);
  if (sig != SignalTerminate) return;
  Sleep(20);
  // Whatever survived the request (the child or anything it started) is killed.
  ::kill(target, SIGKILL);
  WaitForExit();
}

TInputRun RunWithInput(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::string& input, const std::string& workingDir, Int64 timeoutMs) {
  TProcess p;
  p.Executable = executable;
  p.Arguments = arguments;
  p.WorkingDir = workingDir;
  p.UsePipes = true;                    // pipe 0: output and error
  p.Pipes = {TProcessPipe{{0}, true}};  // pipe 1: its input
  p.Start();
  TInputRun run;
  const Int64 started = GetTicker();
  size_t written = 0;
  bool inputOpen = true;
  char buf[8192];
  for (;;) {
    if (inputOpen) {
      const Int64 n = written < input.size()
                          ? p.WritePipe(1, input.data() + written, static_cast<Int64>(input.size() - written))
                          : 0;
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written >= input.size()) {
        p.ClosePipe(1);
        inputOpen = false;
      }
    }
    const Int64 got = p.ReadOutput(buf, sizeof buf);
    if (got > 0) {
      run.Output.append(buf, static_cast<size_t>(got));
      continue;
    }
    if (!p.IsRunning() && p.BytesAvailable() == 0) break;
    if (timeoutMs > 0 && GetTicker() - started >= timeoutMs) {
      run.TimedOut = true;
      p.Terminate(SignalKill);
      p.WaitForExit();
      break;
    }
    p.WaitForActivity(inputOpen ? 1 : 10);
  }
  while (const Int64 got = p.ReadOutput(buf, sizeof buf)) {
    if (got <= 0) break;
    run.Output.append(buf, static_cast<size_t>(got));
  }
  run.WaitStatus = p.WaitForExit();
  return run;
}

void SignalProcess(pid_t pid, int sig) {
  if (pid > 1) ::kill(pid, sig);
}

void SignalProcessGroup(pid_t pid, int sig) {
  if (pid > 1) ::kill(-pid, sig);
}

bool ReapIfEnded(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) != 0;
}

std::vector<UnicodeString> SplitCommandLine(UnicodeStringView line) {
  std::vector<UnicodeString> words;
  size_t i = 0;
  const size_t n = line.size();
  auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (i < n) {
    while (i < n && isSpace(line[i])) ++i;
    if (i >= n) break;
    UnicodeString word;
    char16_t quote = 0;
    while (i < n && (quote != 0 || !isSpace(line[i]))) {
      const char16_t c = line[i++];
      if (quote == 0 && (c == u'"' || c == u'\''))
        quote = c;
      else if (quote != 0 && c == quote)
        quote = 0;
      word.push_back(c);
    }
    if (word.size() >= 2 && (word.front() == u'"' || word.front() == u'\'') && word.back() == word.front())
      word = word.substr(1, word.size() - 2);
    words.push_back(std::move(word));
  }
  return words;
}

UnicodeString TUTF8ChunkDecoder::Decode(const char* data, size_t size) {
  FPending.append(data, size);
  // Find where the last (possibly incomplete) sequence starts.
  size_t keep = FPending.size();
  const size_t len = FPending.size();
  for (size_t back = 1; back <= 4 && back <= len; ++back) {
    const unsigned char c = static_cast<unsigned char>(FPending[len - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    int need = 1;
    if ((c & 0xE0) == 0xC0)
      need = 2;
    else if ((c & 0xF0) == 0xE0)
      need = 3;
    else if ((c & 0xF8) == 0xF0)
      need = 4;
    if (need > static_cast<int>(back)) keep = len - back;
    break;
  }
  UnicodeString out = UTF8ToString(std::string_view(FPending).substr(0, keep));
  FPending.erase(0, keep);
  return out;
}

UnicodeString TUTF8ChunkDecoder::Finish() {
  UnicodeString out = UTF8ToString(FPending);
  FPending.clear();
  return out;
}

}  // namespace zp
