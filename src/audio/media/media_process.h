// Runs of the media programs (ffmpeg, ffprobe, yt-dlp) from an argument vector: every argument reaches
// the program exactly as given, one element each, whatever blanks or quotes a file name holds. Converter
// runs go under "nice -n 19" with their thread options limited to the converter budget, and hold the
// process-wide lock "background-ffmpeg-conversion" so that conversions run one after the other.
#pragma once

#include <functional>
#include <vector>

#include "foundation/process/run_exe.h"

namespace zp {

using TArgs = std::vector<UnicodeString>;

// A file name as an operand: a name beginning with "-" gets "./" in front so that the program never
// reads it as an option.
UnicodeString FileOperand(const UnicodeString& fileName);

// The thread options of a converter's arguments rewritten to the budget: "-filter_threads B
// -filter_complex_threads B" first, "-threads B" before each input and before the last output, and
// every thread option of the caller removed. Raises "Missing FFmpeg thread count" when a thread option
// is the last argument.
TArgs LimitFFmpegThreadArgs(const TArgs& args, LongInt budget);

// The arguments as one readable line (for logs and record files): arguments holding blanks or quotes
// are shown in double quotes. Never parsed again.
UnicodeString ArgsToText(const TArgs& args);

struct TMediaRun {
  UnicodeString App;
  TArgs Args;
  UnicodeString WorkingDir;
  LongWord Timeout = 0;  // milliseconds; 0 = no limit
  std::function<void(TConsoleCaptureStatus status, const UnicodeString& text)> Capture;
  std::function<bool()> HangCheck;
  std::function<void(LongInt pid)> OnProcessID;

  UnicodeString Output;
  bool Hung = false;
  int ExitStatus = 0;
};

// Runs the program to its end, capturing standard output and standard error in blocks of up to 8192
// bytes. The time limit, the hang check and application shutdown end the child's whole process group.
// A non-zero status raises "<App> exited with status <n>: <output>".
void RunMediaProgram(TMediaRun& run);

class Tcmd_RunExe;
// Runs a program command's App with args through RunMediaProgram: the folder, time limit, hang checks,
// output hook and process id are the command's, and its Hung flag tells how the run ended.
void RunMediaCommand(Tcmd_RunExe& cmd, const TArgs& args);

// The converter lock's longest wait so far, in milliseconds (for measurements).
Int64 LongestConverterWaitMs();

}  // namespace zp
