#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <string>

#include "foundation/platform/process.h"
#include "support/test_env.h"

namespace zp {
namespace {

// Everything the child writes into a pipe, up to its end.
std::string Drain(TProcess& p, size_t pipe) {
  std::string out;
  char buf[4096];
  for (;;) {
    const Int64 n = p.ReadPipe(pipe, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (!p.IsRunning() && p.PipeBytesAvailable(pipe) == 0) return out;
    p.WaitForActivity(100);
  }
}

// The hexadecimal mask that /proc/<pid>/status shows after label ("SigIgn:").
unsigned long long StatusMask(const std::string& status, const std::string& label) {
  const size_t at = status.find(label);
  return at == std::string::npos ? ~0ULL : std::stoull(status.substr(at + label.size()), nullptr, 16);
}

// A pipe with a larger buffer takes a whole 1 MB write while nobody reads it, so the child ends before
// the parent reads a byte (the system's default buffer of 64 KiB would hold it up).
TEST(ProcessPipes, BufferSizeLetsAWholeWriteThrough) {
  TProcess p;
  p.Executable = "/bin/sh";
  p.Arguments = {"-c", "head -c 1000000 /dev/zero"};
  p.Pipes = {TProcessPipe{{1}, false, 1048576}};
  p.Start();
  EXPECT_TRUE(test::WaitUntil([&] { return !p.IsRunning(); }));
  EXPECT_EQ(Drain(p, 0).size(), 1000000u);
}

TEST(ProcessPipes, OutputAndErrorOnPipesOfTheirOwn) {
  TProcess p;
  p.Executable = "/bin/sh";
  p.Arguments = {"-c", "echo out; echo err >&2"};
  p.Pipes = {{{1}}, {{2}}};
  p.Start();
  EXPECT_EQ(Drain(p, 0), "out\n");
  EXPECT_EQ(Drain(p, 1), "err\n");
  EXPECT_EQ(p.WaitForExit(), 0);
}

TEST(ProcessPipes, InputPipe) {
  TProcess p;
  p.Executable = "cat";
  p.Pipes = {{{0}, true}, {{1}}};
  p.Start();
  EXPECT_EQ(p.WritePipe(0, "hello", 5), 5);
  p.ClosePipe(0);
  EXPECT_EQ(Drain(p, 1), "hello");
  EXPECT_EQ(p.WaitForExit(), 0);
}

TEST(ProcessPipes, WritingToAChildThatClosedItsInputFails) {
  TProcess p;
  p.Executable = "/bin/true";
  p.Pipes = {{{0}, true}};
  p.Start();
  EXPECT_EQ(p.WaitForExit(), 0);
  EXPECT_EQ(p.WritePipe(0, "x", 1), -1);
}

// A parent that ignores SIGTERM and blocks SIGPIPE starts its child with both at their defaults.
TEST(ProcessPipes, ChildGetsDefaultSignalsAndAnEmptyMask) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, &previous);
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
  TProcess p;
  p.Executable = "cat";
  p.Arguments = {"/proc/self/status"};
  p.Pipes = {{{1}}, {{2}}};
  p.Start();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGTERM, &previous, nullptr);
  const std::string status = Drain(p, 0);
  const unsigned long long bits = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGPIPE - 1));
  EXPECT_EQ(StatusMask(status, "SigIgn:") & bits, 0u) << status;
  EXPECT_EQ(StatusMask(status, "SigBlk:"), 0u) << status;
  EXPECT_EQ(p.WaitForExit(), 0);
}

}  // namespace
}  // namespace zp
