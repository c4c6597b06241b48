// One job of the external ffmpeg program (or a probe by ffprobe) as a command: the caller names the job
// and the files; the command probes the input, builds the argument vector of the job, runs the program
// through the media process runner (nice 19, thread budget, one conversion at a time), turns the console
// output into progress and fails when the program fails.
#pragma once

#include <atomic>

#include "audio/media/ffprobe_results.h"
#include "audio/media/media_process.h"
#include "foundation/commands/run_exe_command.h"

namespace zp {

enum TFFMPEG_Action : Byte {
  ffExtractFrame = 0,
  ffExtractFrames = 1,
  ffToZadVideo = 2,
  ffToMp3 = 3,
  ffExtractAudioChannels = 4,
  ffToChromecastLQ = 5,
  ffToChromecastHQ = 6,
  ffToChromecastOQ = 7,
  ffToChromeCastUQ = 8,
  ffToOculus = 9,
  ffProbe = 10,
  ffSwapCR = 11,
  ffVidStab1 = 12,
  ffVidStab2 = 13,
  ffMergeAudioAndVideo = 14
};

UnicodeString FFActionToStr(TFFMPEG_Action action);

// The ffmpeg program (every variant resolves to the same program) and ffprobe, from the tool finder.
UnicodeString ffmpeg();
UnicodeString ffmpeg_ex(const UnicodeString& sVariation = u"_4k");
UnicodeString ffprobe();

// "hh:mm:ss.sss" to milliseconds; any other number of ":" parts gives 0.
Int64 DurationToMs(const UnicodeString& text);

class Tcmd_FFMPEG : public Tcmd_RunExe {
  ZP_CLASS(Tcmd_FFMPEG, Tcmd_RunExe)
 public:
  Tcmd_FFMPEG();

  Int64 FrameWidth = 0;
  Int64 FrameHeight = 0;
  // The pictures a second of the frame extraction.
  Int64 FramesPerSecond = 30;
  UnicodeString OutputFile;
  TFFMPEG_Action Action = ffExtractFrame;
  UnicodeString InputFile;
  UnicodeString OutputDir;
  Byte FFmpegVariant = 1;
  bool Overwrite = false;
  Int64 FrameCount = 0;
  Int64 DurationMs = 0;
  UnicodeString InputFile2;
  // Preset fields.
  TCommand* LogCommand = nullptr;
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  bool SwapChannels = false;
  // Options added to several presets, one argument per element.
  TArgs ExtraOptions;
  UnicodeString VideoFilter;
  bool TryGPU = false;

  // The built arguments of the run (one element per argument).
  TArgs Args;
  // The probe used by the run (the test seam for canned listings); ffMpegProbeStr by default.
  TProbeFunction Probe;

  void SetInputFile(const UnicodeString& name) { InputFile = name; }
  void SetInputFile2(const UnicodeString& name) { InputFile2 = name; }
  void SetOutputDir(const UnicodeString& name) { OutputDir = name; }
  void SetOutputFile(const UnicodeString& name);

  void Init() override;
  void InitExpense() override;
  void OnStart() override;
  void PreProcess() override;
  void PostProcess() override;
  void Log(const UnicodeString& text) override;
  void BuildCommandLine() override;
  void CC(TConsoleCaptureStatus status, const UnicodeString& text) override;
  void DoExecute() override;

 private:
  UnicodeString FConsoleTail;
  void BuildPreset(const TFFProbe& probe, const TArgs& threads, const TArgs& size);
};

// The probe text of a media file: ffprobe's listing of the input (ffprobe's command line, CR LF, then
// what it printed). Raises ECritical "no file specified" for an empty name. A synchronous probe runs on
// the calling thread; otherwise it runs on ProbeCommands and the caller waits for it.
UnicodeString ffMpegProbeStr(const UnicodeString& sFile, bool bSynchronous = false);
extern TProbeFunction FProbe_Local;

// The probes' command processor ("ProbeCommands"), while the unit runs.
extern std::atomic<TCommandProcessor*> ProbeCommands;
// Registers the unit "ffmpeg_tools_localexecution" (needs "CommandProcessor"): its start creates
// ProbeCommands, its stop waits for the processor's commands and frees it.
void RegisterUnit_ffmpeg_tools_localexecution();

// Writes text + line feed to a record file beside an output, creating folders; failures raise.
void WriteRecordFile(const UnicodeString& fileName, const UnicodeString& text);

}  // namespace zp
