// The platform process layer: starts a program from an argument vector (never through a shell) with
// posix_spawn, optionally with standard output and standard error joined into one pipe, in a process
// group of its own so that a termination reaches every process the child started.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/object.h"

namespace zp {

ZP_EXCEPTION(EProcessError, EOSError);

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

  // Starts the child; raises EProcessError when it cannot be started.
  void Start();
  pid_t GetProcessID() const { return FPid; }
  // True while the child has not ended; never blocks.
  bool IsRunning();
  // Bytes waiting in the output pipe.
  Int64 BytesAvailable() const;
  // Reads up to count bytes that are waiting; 0 when none are (never blocks).
  Int64 ReadOutput(void* buffer, Int64 count);
  // Sleeps until output is waiting, the output pipe closes, the child ends, or ms milliseconds have
  // passed, whichever comes first. Loops that pump output and watch the child call it instead of a
  // fixed sleep, so that a short program's end is seen at once.
  void WaitForActivity(int ms);
  // Waits for the child's end and returns its raw wait status (exit code × 256, or the signal number).
  int WaitForExit();
  // The raw wait status once the child has ended; 0 before.
  int GetExitStatus() const { return FStatus; }
  bool HasExited() const { return FReaped; }
  // Sends sig to the child's whole process group; with SIGTERM, waits 20 ms, then kills the group with
  // SIGKILL and waits for the child's end.
  void Terminate(int sig = 15);
  // Gives up the child without waiting: returns its pid (0 when none or already reaped), after which
  // this object no longer reaps or signals it.
  pid_t Detach();

 private:
  pid_t FPid = 0;
  int FReadFd = -1;
  // Readable once the child has ended (Linux pidfd); -1 where the kernel does not offer one.
  int FPidFd = -1;
  // The pipe has reported its end: polling it again would return at once.
  bool FOutputEnded = false;
  int FStatus = 0;
  bool FReaped = false;
  void Reap(int status);
};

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
