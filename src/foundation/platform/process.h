// The platform process layer: starts a program from an argument vector (never through a shell) with
// posix_spawn, with any number of pipes onto its descriptors (standard output and standard error joined
// into one, or each on its own, or its input), in a process group of its own so that a termination
// reaches every process the child started, with default signal dispositions and an empty signal mask.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/object.h"

namespace zp {

ZP_EXCEPTION(EProcessError, EOSError);

// Signal numbers for Terminate, SignalProcess and SignalProcessGroup.
constexpr int SignalKill = 9;
constexpr int SignalTerminate = 15;

// One pipe between parent and child: the child sees it as each descriptor of ChildFds ({1}, {2}, {1, 2}
// for output and error joined). Without ToChild the child writes and the parent reads; with it the
// parent writes (WritePipe) and the child reads.
struct TProcessPipe {
  std::vector<int> ChildFds;
  bool ToChild = false;
  // The pipe's buffer in bytes (F_SETPIPE_SZ); 0 keeps the system's size, and a size the system refuses
  // (above /proc/sys/fs/pipe-max-size) keeps it too.
  int BufferBytes = 0;
};

class TProcess : public TObject {
  ZP_CLASS(TProcess, TObject)
 public:
  TProcess() = default;
  ~TProcess() override;

  // Program path or bare name (a bare name is looked up in PATH, never in the current folder unless
  // PATH names it) and its arguments, without the program itself. UTF-8.
  std::string Executable;
  std::vector<std::string> Arguments;
  // Empty: the parent's working folder.
  std::string WorkingDir;
  // With pipes, standard output and standard error of the child go into one pipe read through
  // ReadOutput, and standard input is /dev/null. Without, the child shares the parent's.
  bool UsePipes = false;
  // False: the child stays in this process's group, so that a terminal's Ctrl+C or a signal to the
  // group reaches both (a program that relaunches itself and waits for the copy).
  bool OwnProcessGroup = true;
  // Pipes of their own, numbered after the joined one (pipe 0 with UsePipes, else the first of these).
  // A child with any pipe reads /dev/null as standard input unless a pipe supplies it.
  std::vector<TProcessPipe> Pipes;

  // Starts the child; raises EProcessError when it cannot be started.
  void Start();
  pid_t GetProcessID() const { return FPid; }
  // True while the child has not ended; never blocks.
  bool IsRunning();
  // Bytes waiting in pipe 0.
  Int64 BytesAvailable() const { return PipeBytesAvailable(0); }
  // Reads up to count bytes that are waiting in pipe 0; 0 when none are (never blocks).
  Int64 ReadOutput(void* buffer, Int64 count) { return ReadPipe(0, buffer, count); }
  // The same for any pipe the child writes.
  Int64 PipeBytesAvailable(size_t pipe) const;
  Int64 ReadPipe(size_t pipe, void* buffer, Int64 count);
  // Writes up to count bytes into a pipe the child reads: the number taken, 0 while the pipe is full
  // (never blocks), -1 once the child has closed it (without a SIGPIPE reaching this process).
  Int64 WritePipe(size_t pipe, const void* buffer, Int64 count);
  // Closes the parent's end of a pipe (the child then reads the end of its input).
  void ClosePipe(size_t pipe);
  // Sleeps until output is waiting in any pipe, an output pipe closes, the child ends, or ms milliseconds
  // have passed, whichever comes first. Loops that pump output and watch the child call it instead of a fixed
  // sleep, so that a short program's end is seen at once.
  void WaitForActivity(int ms);
  // Waits for the child's end and returns its raw wait status (exit code × 256, or the signal number).
  int WaitForExit();
  // The raw wait status once the child has ended; 0 before.
  int GetExitStatus() const { return FStatus; }
  bool HasExited() const { return FReaped; }
  // Sends sig to the child's whole process group; with SIGTERM, waits 20 ms, then kills the group with
  // SIGKILL and waits for the child's end.
  void Terminate(int sig = SignalTerminate);
  // Gives up the child without waiting: returns its pid (0 when none or already reaped), after which
  // this object no longer reaps or signals it.
  pid_t Detach();

 private:
  // The parent's end of a pipe; Ended: an output pipe has reported its end, so polling it again
  // would return at once.
  struct TPipeEnd {
    int Fd = -1;
    bool ToChild = false;
    bool Ended = false;
  };
  pid_t FPid = 0;
  std::vector<TPipeEnd> FPipes;
  // Readable once the child has ended (Linux pidfd); -1 where the kernel does not offer one.
  int FPidFd = -1;
  int FStatus = 0;
  bool FReaped = false;
  void Reap(int status);
  int PipeFd(size_t pipe, bool toChild) const;
};

// One run of a program to its end with its standard input given: WaitStatus is the raw wait status, Output
// everything it wrote to standard output and standard error (joined), TimedOut whether the time limit
// ended it.
struct TInputRun {
  // Not "Status": Xlib defines that name as a macro.
  int WaitStatus = 0;
  std::string Output;
  bool TimedOut = false;
};
// Starts the program from its argument vector (never through a shell) in workingDir (empty: ours),
// writes input to its standard input and closes it (a child that stops reading loses the rest), and
// collects its output until it ends. With timeoutMs above 0 the child's process group is ended once
// that time has passed. Raises EProcessError when the program cannot be started. The input never
// appears on the child's command line, so it suits secrets.
TInputRun RunWithInput(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::string& input, const std::string& workingDir = "", Int64 timeoutMs = 0);

// Sends sig to the process pid (nothing for pid <= 1, which would reach groups or every process).
void SignalProcess(pid_t pid, int sig);
// Sends sig to the process group that pid leads (nothing for pid <= 1).
void SignalProcessGroup(pid_t pid, int sig);
// Reaps the child pid when it has ended; true then, or when it is no child of ours; false while it runs.
bool ReapIfEnded(pid_t pid);

// Splits a command line into words: white space (blank, tab, CR, LF) separates them; a double or a
// single quote opens a stretch up to the next quote of the same kind in which white space does not
// separate; a word that begins and ends with the same quote character loses those two characters.
std::vector<UnicodeString> SplitCommandLine(UnicodeStringView line);

// Decodes a byte stream arriving in chunks as UTF-8 without breaking a character that is split between
// two chunks: an incomplete sequence at the end of a chunk waits for the next one.
class TUTF8ChunkDecoder {
 public:
  UnicodeString Decode(const char* data, size_t size);
  // Whatever is still pending, decoded as it is (malformed bytes become U+FFFD).
  UnicodeString Finish();

 private:
  std::string FPending;
};

}  // namespace zp
