#include "foundation/platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "foundation/base/utf.h"
#include "foundation/base/tick_count.h"

extern char** environ;

namespace zp {

namespace {

[[noreturn]] void RaiseErrno(const std::string& what, int err) {
  throw EProcessError(UTF8ToString(what + ": " + std::strerror(err)));
}

}  // namespace

TProcess::~TProcess() {
  if (FReadFd >= 0) ::close(FReadFd);
  if (FPidFd >= 0) ::close(FPidFd);
  // A child still running is left to run; reap it later if it already ended so no zombie stays.
  if (FPid > 0 && !FReaped) {
    int status = 0;
    ::waitpid(FPid, &status, WNOHANG);
  }
}

void TProcess::Start() {
  if (FPid > 0) throw EProcessError(u"Process already started");
  int fds[2] = {-1, -1};
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  auto cleanup = [&] {
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
  };
  if (UsePipes) {
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      const int err = errno;
      cleanup();
      RaiseErrno("Cannot create pipe for " + Executable, err);
    }
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  }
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
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(Executable.c_str()));
  for (std::string& a : Arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, Executable.c_str(), &fa, &attr, argv.data(), environ);
  cleanup();
  if (UsePipes) ::close(fds[1]);
  if (rc != 0) {
    if (UsePipes) ::close(fds[0]);
    RaiseErrno("Cannot start " + Executable, rc);
  }
  FPid = pid;
#ifdef SYS_pidfd_open
  FPidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (FPidFd >= 0) ::fcntl(FPidFd, F_SETFD, FD_CLOEXEC);
#endif
  if (UsePipes) {
    FReadFd = fds[0];
    ::fcntl(FReadFd, F_SETFL, ::fcntl(FReadFd, F_GETFL) | O_NONBLOCK);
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

Int64 TProcess::BytesAvailable() const {
  if (FReadFd < 0) return 0;
  int n = 0;
  if (::ioctl(FReadFd, FIONREAD, &n) != 0) return 0;
  return n;
}

Int64 TProcess::ReadOutput(void* buffer, Int64 count) {
  if (FReadFd < 0 || count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::read(FReadFd, buffer, static_cast<size_t>(count));
    if (n == 0) FOutputEnded = true;
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return 0;  // EAGAIN: nothing waiting
  }
}

void TProcess::WaitForActivity(int ms) {
  pollfd fds[2];
  nfds_t count = 0;
  if (FReadFd >= 0 && !FOutputEnded) fds[count++] = {FReadFd, POLLIN, 0};
  if (FPidFd >= 0 && FPid > 0 && !FReaped) fds[count++] = {FPidFd, POLLIN, 0};
  if (count == 0) {
    Sleep(ms);
    return;
  }
  // An interruption only shortens the wait; callers loop and check their own conditions.
  if (::poll(fds, count, ms) <= 0) return;
  // A pipe that has hung up with nothing left to read has ended (the child closed its output but may
  // run on): it is not polled again, or every later wait would return at once.
  if (fds[0].fd == FReadFd && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && BytesAvailable() == 0)
    FOutputEnded = true;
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
  // not reaped.
  ::kill(-FPid, sig);
  if (sig != SIGTERM) return;
  Sleep(20);
  // Whatever survived the request (the child or anything it started) is killed.
  ::kill(-FPid, SIGKILL);
  WaitForExit();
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
