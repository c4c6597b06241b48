// Decoding through ffmpeg: the child's standard output carries the PCM frames and its standard error the
// reason of a failure, on two separate pipes drained in turn so that neither can stall the child.
#include "audio/sources/pcm_decode.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/process.h"
#include "foundation/process/tool_finder.h"
#include "foundation/base/utf.h"
#include "foundation/base/tick_count.h"

extern char** environ;

namespace zp {

namespace {

// A child with standard output and standard error on two pipes of their own; the platform process
// layer offers only one joined pipe, which would mix error text into the sample data.
class TTwoPipeChild {
 public:
  ~TTwoPipeChild() {
    try {
      Stop();
    } catch (...) {
    }
    CloseFd(FOut);
    CloseFd(FErr);
  }

  void Start(const std::string& program, const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) Fail(program, errno);
    if (pipe2(err, O_CLOEXEC) != 0) {
      const int e = errno;
      ::close(out[0]);
      ::close(out[1]);
      Fail(program, e);
    }
    FOut = out[0];
    FErr = err[0];
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&FPid, program.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
      FPid = 0;
      Fail(program, rc);
    }
  }

  bool IsRunning() {
    if (FPid <= 0 || FReaped) return false;
    int st = 0;
    const pid_t r = waitpid(FPid, &st, WNOHANG);
    if (r == FPid) {
      FReaped = true;
      FStatus = st;
      return false;
    }
    return r == 0;
  }
  static Int64 Available(int fd) {
    int n = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &n) != 0) return 0;
    return n;
  }
  Int64 OutAvailable() const { return Available(FOut); }
  Int64 ErrAvailable() const { return Available(FErr); }
  Int64 ReadOut(void* buf, Int64 n) { return ReadFd(FOut, buf, n); }
  Int64 ReadErr(void* buf, Int64 n) { return ReadFd(FErr, buf, n); }
  int ExitStatus() const { return FStatus; }

  // Ends the whole process group when the child still runs, and waits for it.
  void Stop() {
    if (!IsRunning()) return;
    ::kill(-FPid, SIGTERM);
    Sleep(20);
    if (IsRunning()) ::kill(-FPid, SIGKILL);
    int st = 0;
    if (!FReaped && waitpid(FPid, &st, 0) == FPid) {
      FReaped = true;
      FStatus = st;
    }
  }

 private:
  [[noreturn]] static void Fail(const std::string& program, int err) {
    throw EProcessError(u"Cannot start " + UTF8ToString(program) + u": " + UTF8ToString(std::strerror(err)));
  }
  static Int64 ReadFd(int fd, void* buf, Int64 n) {
    for (;;) {
      const ssize_t r = ::read(fd, buf, static_cast<size_t>(n));
      if (r < 0 && errno == EINTR) continue;
      return r;
    }
  }
  static void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  pid_t FPid = 0;
  int FOut = -1, FErr = -1;
  int FStatus = 0;
  bool FReaped = false;
};

}  // namespace

TMemoryStream* DecodeAudioPCM16(const UnicodeString& fileName) {
  const std::string program = StringToUTF8(FindTool(u"ffmpeg", false));
  const std::vector<std::string> args = {"-nostdin", "-v",    "error",   "-i",        StringToUTF8(fileName),
                                         "-vn",      "-ac",   "2",       "-ar",       "44100",
                                         "-f",       "s16le", "-acodec", "pcm_s16le", "pipe:1"};
  auto result = std::make_unique<TMemoryStream>();
  std::string errors;
  TTwoPipeChild child;
  child.Start(program, args);
  std::vector<char> buf(65536);
  for (;;) {
    bool got = false;
    while (child.OutAvailable() > 0) {
      const Int64 n = child.ReadOut(buf.data(), static_cast<Int64>(buf.size()));
      if (n < 1) break;
      result->WriteBuffer(buf.data(), n);
      got = true;
    }
    while (child.ErrAvailable() > 0) {
      const Int64 n = child.ReadErr(buf.data(), static_cast<Int64>(buf.size()));
      if (n < 1) break;
      if (errors.size() < 8192) errors.append(buf.data(), static_cast<size_t>(n));
      got = true;
    }
    const bool running = child.IsRunning();
    if (!got && running) Sleep(1);
    if (!running && child.OutAvailable() == 0 && child.ErrAvailable() == 0) break;
  }
  const Int64 size = result->GetSize();
  if (child.ExitStatus() != 0 || size == 0 || size % 4 != 0)
    throw EStreamError(u"Audio decode failed: " + UTF8ToString(errors));
  result->SetPosition(0);
  return result.release();
}

}  // namespace zp
