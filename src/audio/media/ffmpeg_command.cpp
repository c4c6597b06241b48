/*
 * Turns a media job into one run of ffmpeg or ffprobe. DoExecute has BuildCommandLine fill App and
 * Args: it checks that the input exists, probes it for all actions but two and lets the action
 * choose the arguments, passing what it does not handle itself to BuildPreset. By default that
 * probe is a second command of the same class with the action ffProbe. While the program runs, CC
 * turns its console text into steps. ProbeCommands, which runs the probes that are not
 * synchronous, exists only between the start and the stop of the unit.
 */
#include "audio/media/ffmpeg_command.h"

#include <atomic>
#include <cmath>
#include <filesystem>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command_processor.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/media_files.h"
#include "foundation/platform/media_scheduling.h"
#include "foundation/platform/paths.h"
#include "foundation/process/tool_finder.h"

namespace zp {

// A command takes this as its Probe when it is constructed, so a replacement reaches only the
// commands made afterwards.
TProbeFunction FProbe_Local = [](const UnicodeString& f, bool sync) { return ffMpegProbeStr(f, sync); };

// The array is indexed by the enum value, so its order has to follow TFFMPEG_Action from 0 to 13;
// the comparison keeps 14 and above from reading past its end. The text for ffSwapCR becomes part
// of a record file's name, so another spelling would change that name.
UnicodeString FFActionToStr(TFFMPEG_Action action) {
  static const char16_t* const names[] = {u"ffExtractFrame",
                                          u"ffExtractFrames",
                                          u"ffToZadVideo",
                                          u"ffToMp3",
                                          u"ffExtractAudioChannels",
                                          u"ffToChromecastLQ",
                                          u"ffToChromecastHQ",
                                          u"ffToChromecastOQ",
                                          u"ffToChromeCastUQ",
                                          u"ffToOculus",
                                          u"ffProbe",
                                          u"ffSwsapCR",
                                          u"ffVidStab1",
                                          u"ffVidStab2"};
  if (action < ffMergeAudioAndVideo) return names[action];
  return u"unhandled TFFMPEGAction in FFActionToSTr";
}

UnicodeString ffmpeg() {
  return FindTool(u"ffmpeg.exe");
}

UnicodeString ffmpeg_ex(const UnicodeString& sVariation) {
  return FindTool(u"ffmpeg" + sVariation + u".exe");
}

UnicodeString ffprobe() {
  return FindTool(u"ffprobe");
}

// Three parts are added up as hours, minutes and seconds: "00:01:02.50" gives 0 + 60000 + 2500 =
// 62500. "N/A" has one part and gives 0.
Int64 DurationToMs(const UnicodeString& text) {
  std::vector<UnicodeString> parts;
  size_t start = 0;
  for (;;) {
    const size_t p = text.find(u':', start);
    parts.push_back(text.substr(start, p == UnicodeString::npos ? UnicodeString::npos : p - start));
    if (p == UnicodeString::npos) break;
    start = p + 1;
  }
  if (parts.size() != 3) return 0;
  const Single seconds = static_cast<Single>(StrToFloat(Trim(parts[2])));
  const Single ms = seconds * 1000.0f;
  return StrToInt64(Trim(parts[0])) * 3600000 + StrToInt64(Trim(parts[1])) * 60000 + Round(ms);
}

void WriteRecordFile(const UnicodeString& fileName, const UnicodeString& text) {
  WriteFileAtomic(fileName, StringToUTF8(text + u"\n"));
}

Tcmd_FFMPEG::Tcmd_FFMPEG() {
  FFmpegVariant = 1;
  Probe = FProbe_Local;
}

void Tcmd_FFMPEG::Init() {
  inherited::Init();
  SetOutputFile(u"");
}

// Usage is booked under the file name, so the old name is set to 0 while OutputFile still holds
// it; after the assignment that key would be lost. Init passes an empty name, which books the
// command under the bare "ffmpeg " key.
void Tcmd_FFMPEG::SetOutputFile(const UnicodeString& name) {
  Resources()->SetResourceUsage(u"ffmpeg " + OutputFile, 0, false);
  OutputFile = name;
  Resources()->SetResourceUsage(u"ffmpeg " + OutputFile, 1.0f, false);
}

void Tcmd_FFMPEG::InitExpense() {
  inherited::InitExpense();
  Timeout = 86400000;
}

void Tcmd_FFMPEG::OnStart() {
  if (InputFile.empty()) throw ECritical(u"no input file!");
}

void Tcmd_FFMPEG::PreProcess() {
  SetStatus(u"PreProcess");
  if (Action == ffExtractFrames) {
    // The folder is emptied before the run, so OutputDir has to be a folder kept for frames alone.
    // If the absolute path cannot be formed, the name is used as given.
    std::error_code ec;
    const std::filesystem::path abs =
        std::filesystem::absolute(std::filesystem::path(StringToUTF8(OutputDir)), ec);
    const UnicodeString dir = Slash(ec ? OutputDir : UTF8ToString(abs.lexically_normal().string()));
    EmptyFolderNoFollow(dir);
    OutputDir = dir;
    if (!ForceDirectories(dir)) throw Exception(u"Cannot create frame directory: " + dir);
  }
  // An existing output without Overwrite cancels the command instead of raising an error.
  if (!OutputFile.empty() && FileExistsEx(OutputFile) && !Overwrite) Cancel();
}

void Tcmd_FFMPEG::PostProcess() {
  SetStatus(u"PostProcesss");
}

// LogCommand is used for each line while it is set, so it has to outlive this command's logging.
void Tcmd_FFMPEG::Log(const UnicodeString& text) {
  if (LogCommand != nullptr)
    LogCommand->Log(text);
  else
    inherited::Log(text);
}

// Reports a missing input by leaving App empty, which DoExecute turns into an exception; the other
// paths set App last.
void Tcmd_FFMPEG::BuildCommandLine() {
  App.clear();
  Args.clear();
  if (InputFile.empty() || !FileExistsEx(InputFile)) {
    zp::Log(u"Tcmd_FFMPEG ********* cannot find input file: " + InputFile);
    return;
  }
  SetName(ExtractFileName(OutputFile));
  TFFProbe probe;
  // A probe command must not probe again: with the default Probe it would start another probe
  // command, and that one the next, without end. The merge uses nothing from the probe.
  if (Action != ffProbe && Action != ffMergeAudioAndVideo) {
    try {
      probe = FFmpegProbe(InputFile, Probe);
      if (probe.HasVideo && probe.Dim.Width == 0) throw ECritical(u"could not determine video width");
      if (probe.HasVideo && probe.Dim.Height == 0) throw ECritical(u"could not determine video height");
      if (probe.AudioChannels < 0 || probe.AudioChannels > 8)
        throw ECritical(u"Unsupported audio channels: " + IntToStr(probe.AudioChannels));
    } catch (const Exception& e) {
      Log(u"probe was wierd: " + e.Message() + u" for file " + InputFile);
      Log(u"moar info: " + probe.ProbeText);
      throw;
    }
  }
  const TArgs threads = {u"-threads", IntToStr(FFmpegCPUBudget())};
  TArgs size;
  // A size is passed on only when both sides are given, with the height cut to a multiple of 16:
  // 1920 by 1080 gives 1920x1072.
  if (FrameWidth >= 1 && FrameHeight >= 1)
    size = {u"-s", IntToStr(FrameWidth) + u"x" + IntToStr(FrameHeight / 16 * 16)};
  const UnicodeString in = FileOperand(InputFile);
  // The order of the calls counts: ffmpeg applies an option to the next file named after it, so
  // what stands before -i is for the input and what follows is for the output.
  auto add = [this](std::initializer_list<UnicodeString> items) { Args.insert(Args.end(), items); };
  auto addAll = [this](const TArgs& items) { Args.insert(Args.end(), items.begin(), items.end()); };
  UnicodeString record;

  switch (Action) {
    case ffExtractFrames: {
      // ffmpeg puts the frame number in place of %15d.
      SetOutputFile(Slash(OutputDir) + u"working.%15d.jpg");
      add({u"-y"});
      addAll(threads);
      add({u"-i", in, u"-y", u"-r", IntToStr(FramesPerSecond), u"-f", u"image2", u"-q:a", u"0", u"-q:v", u"0",
           u"-b", u"100000"});
      addAll(size);
      add({FileOperand(OutputFile)});
      break;
    }
    case ffToZadVideo: {
      FFmpegVariant = 2;
      const TFFDim d = probe.Dim.StandardizeDown(1080);
      add({u"-y"});
      addAll(threads);
      // The scale filter converts the colours to bt709 and the three colour options label the
      // stream as bt709. They have to change together, or players would decode the picture with
      // the wrong matrix.
      add({u"-i",
           in,
           u"-vcodec",
           u"h264",
           u"-q:a",
           u"0",
           u"-q:v",
           u"0",
           u"-vf",
           u"scale=in_color_matrix=auto:in_range=auto:out_color_matrix=bt709:out_range=tv",
           u"-color_primaries",
           u"bt709",
           u"-colorspace",
           u"bt709",
           u"-color_trc",
           u"bt709",
           u"-r",
           u"30",
           u"-fps_mode",
           u"cfr",
           u"-s",
           FloatToStr(d.Width) + u"x" + FloatToStr(d.Height),
           u"-fflags",
           u"+genpts",
           FileOperand(OutputFile)});
      record = OutputFile + u".ctxt";
      break;
    }
    case ffToMp3: {
      FFmpegVariant = 2;
      // The extension is looked up in the bare file name, so a dot in a folder name is not taken
      // for one.
      const UnicodeString name = ExtractFileName(InputFile);
      const size_t dot = name.rfind(u'.');
      const bool flv = dot != UnicodeString::npos && SameText(name.substr(dot), u".flv");
      add({u"-y"});
      addAll(threads);
      // first_pts=0 makes the sound start at time zero: if the stream begins later, the gap is
      // filled with silence and positions in the MP3 still match those in the source.
      add({u"-i", in, u"-vn", u"-af", u"aresample=async=1:first_pts=0", u"-c:a", u"libmp3lame", u"-b:a"});
      if (flv)
        add({u"128k", u"-ar", u"44100"});
      else
        add({u"256k"});
      add({FileOperand(OutputFile)});
      break;
    }
    case ffProbe:
      // Returns before the choice of program below, which would replace ffprobe by an ffmpeg
      // variant.
      SetCPUExpense(0);
      App = ffprobe();
      Args = {u"-hide_banner", u"-i", in};
      return;
    case ffMergeAudioAndVideo: {
      // The picture comes from the first input and the sound from the second; the question marks
      // let a missing stream pass without an error. The scale rounds both sides down to even
      // numbers, which yuv420p needs: 853 by 481 becomes 852 by 480.
      add({u"-y", u"-i", in, u"-i", FileOperand(InputFile2), u"-map", u"0:v:0?", u"-map", u"1:a:0?", u"-map",
           u"-0:a?", u"-sn", u"-vf", u"scale=trunc(iw/2)*2:trunc(ih/2)*2"});
      if (TryGPU)
        add({u"-c:v", u"h264_nvenc", u"-preset", u"p5", u"-profile", u"high", u"-pix_fmt", u"yuv420p", u"-cq",
             u"19", u"-rc", u"vbr", u"-b:v", u"0", u"-bf", u"3", u"-aq-strength", u"8"});
      else
        add({u"-c:v", u"libx264", u"-preset", u"slow", u"-crf", u"18", u"-pix_fmt", u"yuv420p"});
      add({u"-c:a", u"aac", u"-b:a", u"192k", u"-ar", u"48000", u"-ac", u"2", u"-movflags", u"+faststart",
           u"-shortest", FileOperand(OutputFile)});
      record = OutputFile + u".ctxt";
      break;
    }
    default:
      BuildPreset(probe, threads, size);
      break;
  }
  // This stands after the switch because the cases set FFmpegVariant too; a video filter overrides
  // their choice.
  if (!VideoFilter.empty()) FFmpegVariant = 4;
  if (FFmpegVariant >= 1 && FFmpegVariant <= 3)
    App = ffmpeg_ex(u"_4k");
  else if (FFmpegVariant == 0)
    App = ffmpeg();
  else
    App = ffmpeg_ex(u"_vidstab");
  Log(u"Command-line: " + App + u" " + ArgsToText(Args));
  if (Args.empty()) Log(u"Unexpected state");
  // The record is written before the program runs, so it is there even when the conversion fails,
  // and an error in writing it stops the job.
  if (!record.empty()) WriteRecordFile(record, ArgsToText(Args));
}

void Tcmd_FFMPEG::CC(TConsoleCaptureStatus status, const UnicodeString& chunk) {
  inherited::CC(status, chunk);
  if (status != ccProgress) return;
  // ffmpeg writes one line in several pieces ("  Duration: ", the time, ", start: " ...), so a chunk
  // read from the pipe can end inside a line. Progress is read from whole lines: the unfinished end of
  // a chunk waits for the next one.
  FConsoleTail += chunk;
  // A carriage return ends a line as well, since ffmpeg rewrites its status line with one. For
  // "time=1\rfra" the text is "time=1\r" and "fra" waits in the tail.
  const size_t lineEnd = FConsoleTail.find_last_of(u"\r\n");
  if (lineEnd == UnicodeString::npos) {
    // Output without a line end would let the tail grow without limit, so only its last 65536
    // characters are kept.
    if (FConsoleTail.size() > 65536) FConsoleTail.erase(0, FConsoleTail.size() - 65536);
    return;
  }
  const UnicodeString text = FConsoleTail.substr(0, lineEnd + 1);
  FConsoleTail.erase(0, lineEnd + 1);
  // Gives the trimmed text between the first a and the next b. When several status lines arrive
  // together, the earliest one is therefore used.
  auto between = [&text](const UnicodeString& a, const UnicodeString& b, UnicodeString& out) {
    const size_t p = text.find(a);
    if (p == UnicodeString::npos) return false;
    const size_t q = text.find(b, p + a.size());
    if (q == UnicodeString::npos) return false;
    out = Trim(UnicodeStringView(text).substr(p + a.size(), q - p - a.size()));
    return true;
  };
  UnicodeString v;
  // The total is looked for until one is found. It fixes the unit of the steps: frames when a
  // frame count was read, otherwise milliseconds.
  if (FrameCount == 0 && DurationMs == 0) {
    if (between(u"NUMBER_OF_FRAMES:", u"\r", v) || between(u"NUMBER_OF_FRAMES-eng:", u"\r", v)) {
      Int64 n = 0;
      if (TryStrToInt64(v, n)) FrameCount = n;
      SetStepCount(FrameCount);
    } else if (between(u"Duration: ", u",", v)) {
      try {
        // Text that cannot be converted raises here, before DurationMs or the step count has
        // changed, so a later duration can still be used.
        const Int64 ms = DurationToMs(v);
        DurationMs = ms;
        SetStepCount(ms);
      } catch (const Exception&) {
      }
    }
  }
  // The step has to be in the unit of the total. With a duration of 62500 ms, "time=00:00:31.25"
  // gives step 31250, which is half.
  if (FrameCount < 1) {
    if (DurationMs > 0 && between(u"time=", u" bitrate", v)) {
      try {
        SetStep(DurationToMs(v));
      } catch (const Exception&) {
      }
    }
  } else if (between(u"frame=", u" fps", v)) {
    Int64 n = 0;
    if (TryStrToInt64(v, n)) SetStep(n);
  }
}

void Tcmd_FFMPEG::DoExecute() {
  BuildCommandLine();
  if (App.empty()) throw Exception(u"Tcmd_FFMPEG cannot find input file: " + InputFile);
  RunMediaCommand(*this, Args);
}

// Null before the unit starts and again once it stops; ffMpegProbeStr then runs the probe on the
// calling thread.
std::atomic<TCommandProcessor*> ProbeCommands{nullptr};

UnicodeString ffMpegProbeStr(const UnicodeString& sFile, bool bSynchronous) {
  if (sFile.empty()) throw ECritical(u"no file specified");
  TOwned<Tcmd_FFMPEG> c(New<Tcmd_FFMPEG>());
  c->FFmpegVariant = 2;
  c->SetInputFile(sFile);
  c->Action = ffProbe;
  c->SetCPUExpense(0);
  // Without the probe processor (its unit not started) the probe runs here as a synchronous one does.
  TCommandProcessor* processor = bSynchronous ? nullptr : ProbeCommands.load();
  if (processor)
    c->Start(processor);
  else
    c->Execute();
  c->WaitFor();
  // App and Args are filled during the run, so they can be read only after the wait.
  return c->App + u" " + ArgsToText(c->Args) + u"\r\n" + c->Output;
}

namespace {

void FFmpegToolsInit() {
  ProbeCommands = New<TCommandProcessor>(nullptr, u"ProbeCommands");
}

void FFmpegToolsFinalize() {
  // The pointer is cleared first, so that probes which look from now on run on their own thread;
  // the processor is freed only after its remaining commands have ended.
  if (TCommandProcessor* p = ProbeCommands.exchange(nullptr)) {
    p->WaitForAll();
    p->Free();
  }
}

}  // namespace

void RegisterUnit_ffmpeg_tools_localexecution() {
  Init().RegisterProcs(u"ffmpeg_tools_localexecution", &FFmpegToolsInit, &FFmpegToolsFinalize,
                       u"CommandProcessor");
}

}  // namespace zp
