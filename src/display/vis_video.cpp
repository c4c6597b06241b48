#include "display/vis_video.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "display/vis_frame_convert.h"
#include "display/vis_settings.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/platform/file_system.h"
#include "foundation/process/tool_finder.h"
#include "foundation/threads/thread_pool.h"

namespace zp {

namespace {

// A decimal number with "." as separator; 0 when unreadable.
Double NumberOr0(UnicodeStringView s) {
  double v = 0;
  if (!TryStrToFloat(Trim(s), v)) return 0;
  return v;
}

UnicodeString FolderOf(const UnicodeString& path) {
  const size_t p = path.rfind(u'/');
  return p == UnicodeString::npos ? UnicodeString() : path.substr(0, p + 1);
}

UnicodeString NameOf(const UnicodeString& path) {
  const size_t p = path.rfind(u'/');
  return p == UnicodeString::npos ? path : path.substr(p + 1);
}

UnicodeString TrimEnd(UnicodeString s) {
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\r' || s.back() == u'\n' || s.back() == u'\t'))
    s.pop_back();
  return s;
}

// A rate as the fps filter takes it: VisMaxFPS as a plain decimal ("60", "29.97").
UnicodeString RateNumberText(Double r) {
  return FloatToStr(r);
}

}  // namespace

UnicodeString VisFFmpegPath() {
  return VisFFmpeg.empty() ? FindTool(u"ffmpeg") : VisFFmpeg;
}

UnicodeString VisFFprobePath() {
  if (!VisFFprobe.empty()) return VisFFprobe;
  const UnicodeString folder = FolderOf(VisFFmpegPath());
  if (!folder.empty() && fsys::Exists(StringToUTF8(folder + u"ffprobe"))) return folder + u"ffprobe";
  return FindTool(u"ffprobe");
}

bool ParseRate(UnicodeStringView text, Double& rate) {
  const size_t slash = text.find(u'/');
  if (slash == UnicodeStringView::npos) {
    rate = NumberOr0(text);
  } else {
    const Double n = NumberOr0(text.substr(0, slash));
    const Double d = NumberOr0(text.substr(slash + 1, 99));
    rate = d > 0 ? n / d : 0;
  }
  return rate > 0 && std::isfinite(rate);
}

bool RunCapture(const UnicodeString& program, const std::vector<UnicodeString>& args, Int64 timeoutMs,
                UnicodeString& out, UnicodeString& err, const std::atomic<bool>* cancel) {
  out.clear();
  err.clear();
  TProcess p;
  p.Executable = StringToUTF8(program);
  for (const UnicodeString& a : args) p.Arguments.push_back(StringToUTF8(a));
  p.Pipes = {TProcessPipe{{1}, false}, TProcessPipe{{2}, false}};
  try {
    p.Start();
  } catch (const std::exception& e) {
    err = ExceptionText(e);
    return false;
  }
  std::string o, e;
  char buf[8192];
  const Int64 start = GetTicker();
  for (;;) {
    bool any = false;
    for (Int64 n; (n = p.ReadPipe(0, buf, sizeof(buf))) > 0;) {
      o.append(buf, size_t(n));
      any = true;
    }
    for (Int64 n; (n = p.ReadPipe(1, buf, sizeof(buf))) > 0;) {
      if (e.size() < 8192) e.append(buf, size_t(n));
      any = true;
    }
    if (any) continue;
    if (!p.IsRunning()) {
      // Output that arrived between the last read and the end.
      for (Int64 n; (n = p.ReadPipe(0, buf, sizeof(buf))) > 0;) o.append(buf, size_t(n));
      out = UTF8ToString(o);
      err = TrimEnd(UTF8ToString(e));
      return p.GetExitStatus() == 0;
    }
    if (cancel && cancel->load()) {
      p.Terminate();
      err = u"cancelled";
      return false;
    }
    if (GetTicker() - start > timeoutMs) {
      p.Terminate();
      err = u"timed out";
      return false;
    }
    p.WaitForActivity(2);
  }
}

bool VisOpaquePixelFormat(UnicodeStringView name) {
  auto starts = [&name](UnicodeStringView p) { return name.substr(0, p.size()) == p; };
  for (UnicodeStringView p : {u"yuva", u"gbrap", u"ya"})
    if (starts(p)) return false;
  for (UnicodeStringView p : {u"yuv", u"nv", u"p0", u"p2", u"p4", u"gray", u"gbrp", u"rgb24", u"bgr24",
                              u"rgb48", u"bgr48", u"rgb0", u"bgr0", u"0rgb", u"0bgr"})
    if (starts(p)) return true;
  return false;
}

bool VisYUV420PixelFormat(UnicodeStringView name) {
  auto starts = [&name](UnicodeStringView p) { return name.substr(0, p.size()) == p; };
  return starts(u"yuv420p") || starts(u"yuvj420p") || name == u"nv12" || name == u"nv21" || starts(u"p010") ||
         starts(u"p016");
}

bool ParseProbeOutput(const UnicodeString& text, LongInt maxW, LongInt maxH, Double maxFPS,
                      TVisProbeResult& r) {
  std::map<UnicodeString, UnicodeString> v;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t eol = text.find(u'\n', pos);
    if (eol == UnicodeString::npos) eol = text.size();
    UnicodeString line = TrimEnd(text.substr(pos, eol - pos));
    const size_t eq = line.find(u'=');
    if (eq != UnicodeString::npos) v.emplace(line.substr(0, eq), line.substr(eq + 1));
    pos = eol + 1;
  }
  TVisVideoInfo& i = r.Info;
  i.Codec = v[u"codec_name"];
  i.SourceWidth = StrToIntDef(v[u"width"], 0);
  i.SourceHeight = StrToIntDef(v[u"height"], 0);
  i.Duration = NumberOr0(v[u"duration"]);
  i.AttachedPicture = v[u"DISPOSITION:attached_pic"] == u"1";
  i.Opaque = VisOpaquePixelFormat(v[u"pix_fmt"]);
  r.YUV420 = VisYUV420PixelFormat(v[u"pix_fmt"]);
  if (i.SourceWidth < 1 || i.SourceHeight < 1) {
    r.Error = u"no video in it";
    return false;
  }
  Double dispW = i.SourceWidth;
  const UnicodeString sar = v[u"sample_aspect_ratio"];
  const size_t colon = sar.find(u':');
  if (colon != UnicodeString::npos) {
    const Double a = NumberOr0(UnicodeStringView(sar).substr(0, colon));
    const Double b = NumberOr0(UnicodeStringView(sar).substr(colon + 1));
    if (a > 0 && b > 0) dispW = i.SourceWidth * a / b;
  }
  const Double scale = std::min({Double(maxW) / dispW, Double(maxH) / i.SourceHeight, 1.0});
  auto even = [](Double x) {
    LongInt n = LongInt(Round(x)) & ~1;
    return n <= 0 ? 2 : n;
  };
  i.OutputWidth = even(dispW * scale);
  i.OutputHeight = even(i.SourceHeight * scale);
  Double rate = 0;
  UnicodeString rateText = v[u"avg_frame_rate"];
  if (!ParseRate(rateText, rate) || rate < 5 || rate > 121) {
    rateText = v[u"r_frame_rate"];
    if (!ParseRate(rateText, rate)) {
      rateText = u"30";
      rate = 30;
    }
  }
  if (rate > maxFPS + 0.01) {
    rate = maxFPS;
    rateText = RateNumberText(maxFPS);
  }
  if (i.AttachedPicture) {
    rate = 1;
    rateText = u"1";
  }
  i.FrameRate = rate;
  r.RateText = rateText;
  const UnicodeString cs = v[u"color_space"];
  r.BT709 = cs == u"bt709" || ((cs.empty() || cs == u"unknown") && i.SourceHeight >= 720);
  r.FullRange = v[u"color_range"] == u"pc";
  // The conversion here knows the BT.709 and BT.601 matrices; a source of another (BT.2020, FCC, ...)
  // comes as BGRA converted by ffmpeg with its own.
  r.YUV420 =
      r.YUV420 && (r.BT709 || cs.empty() || cs == u"unknown" || cs == u"bt470bg" || cs == u"smpte170m");
  return true;
}

namespace {

// The video filter of a run: the frame rate (not for a cover picture, which gives no frame through
// it), the size, the colour matrix and range.
UnicodeString VideoFilter(const TVisProbeResult& p) {
  const TVisVideoInfo& i = p.Info;
  UnicodeString vf = i.AttachedPicture ? UnicodeString() : u"fps=" + p.RateText + u",";
  vf += u"scale=" + IntToStr(i.OutputWidth) + u":" + IntToStr(i.OutputHeight) + u":flags=bilinear";
  if (p.BT709) vf += u":in_color_matrix=bt709";
  if (p.FullRange) vf += u":in_range=pc";
  // YUV frames keep the source's range (the conversion into BGRA reads it), else ffmpeg would squeeze
  // a full-range picture into 16-235 first.
  if (p.FullRange && p.YUV420) vf += u":out_range=pc";
  return vf;
}

std::vector<UnicodeString> FirstArguments() {
  std::vector<UnicodeString> a = {u"-nostdin", u"-hide_banner", u"-v", u"fatal"};
  if (!VisHWAccel.empty() && !SameText(VisHWAccel, u"none")) {
    a.push_back(u"-hwaccel");
    a.push_back(VisHWAccel);
  }
  return a;
}

void AddOutputArguments(std::vector<UnicodeString>& a, const TVisProbeResult& p, const UnicodeString& vf) {
  for (const char16_t* s : {u"-map", u"0:v:0", u"-an", u"-sn", u"-dn", u"-vf"}) a.push_back(s);
  a.push_back(vf);
  // Each frame goes to the pipe in one write of its own (not copied through ffmpeg's 32 KiB output
  // buffer and written in pieces, each of which wakes the reader).
  a.push_back(u"-pix_fmt");
  a.push_back(p.YUV420 ? u"yuv420p" : u"bgra");
  for (const char16_t* s : {u"-avioflags", u"direct", u"-f", u"rawvideo", u"pipe:1"}) a.push_back(s);
}

// The start of a run from a frame index: a quarter frame before the frame's time, so that rounding
// lands on it.
std::string SeekText(const TVisProbeResult& p, Int64 index) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.6f", (Double(index) - 0.25) / p.Info.FrameRate);
  return buf;
}

}  // namespace

std::vector<UnicodeString> VisFFmpegArguments(const UnicodeString& file, const TVisProbeResult& p,
                                              Int64 index) {
  std::vector<UnicodeString> a = FirstArguments();
  if (index > 0) {
    a.push_back(u"-ss");
    a.push_back(UTF8ToString(SeekText(p, index)));
  }
  for (const char16_t* s : {u"-i"}) a.push_back(s);
  a.push_back(u"file:" + file);
  AddOutputArguments(a, p, VideoFilter(p));
  return a;
}

std::vector<UnicodeString> VisFFmpegSpareArguments(const TVisProbeResult& p) {
  std::vector<UnicodeString> a = FirstArguments();
  // The list may name files only through the file protocol (VisSpareList writes "file:" + path).
  for (const char16_t* s :
       {u"-copyts", u"-f", u"concat", u"-safe", u"0", u"-protocol_whitelist", u"file,pipe", u"-i", u"pipe:0"})
    a.push_back(s);
  AddOutputArguments(a, p, u"trim=start=0," + VideoFilter(p));
  return a;
}

std::string VisSpareList(const UnicodeString& file, const TVisProbeResult& p, Int64 index) {
  const std::string name = StringToUTF8(file);
  if (name.empty() || name.find_first_of("\r\n") != std::string::npos) return {};
  // Quoted whole; a quote in the name closes the quotes, is written escaped and opens them again.
  std::string list = "ffconcat version 1.0\nfile 'file:";
  for (const char c : name) {
    if (c == '\'')
      list += "'\\''";
    else
      list += c;
  }
  list += "'\n";
  if (index > 0) list += "inpoint " + SeekText(p, index) + "\n";
  return list;
}

// ---- decoder thread ----

void TVisVideoThread::DoExecute() {
  TVisVideo* v = Video.load();
  if (v == nullptr || StopRequested()) return;
  v->Cycle();
}

TVisVideo::TVisVideo(UnicodeString file, LongInt maxWidth, LongInt maxHeight, bool quiet)
    : FFile(std::move(file)),
      FMaxW(std::max<LongInt>(maxWidth, 16)),
      FMaxH(std::max<LongInt>(maxHeight, 16)),
      FQuiet(quiet) {
  auto* t = TPM()->NeedThread<TVisVideoThread>(nullptr);
  t->Video = this;
  t->Loop = true;
  t->SetName(u"ZeltoVis video " + NameOf(FFile));
  FThread = t;
  t->SetHasWork(true);
  t->Start();
}

TVisVideo::~TVisVideo() {
  FStop = true;
  {
    // Only a signal from here: the decoder thread may be reading the process's pipe right now. Its
    // read then ends and the thread reaps the process on its way out.
    std::lock_guard<std::mutex> g(FProcLock);
    if (FProcess && FProcess->GetProcessID() > 1) SignalProcessGroup(FProcess->GetProcessID(), SignalKill);
    if (FSpare && FSpare->GetProcessID() > 1) SignalProcessGroup(FSpare->GetProcessID(), SignalKill);
  }
  Wake();
  if (FThread) {
    FThread->Stop(false);
    FThread->SafeWaitFor(-1);
    FThread->Video = nullptr;
    if (TPM()) TPM()->NoNeedThread(FThread);
  }
  StopProc();
  if (FSpare) {
    FSpare->WaitForExit();
    FSpare.reset();
  }
  for (TVisFrame* f : FFrames) delete f;
  for (TVisFrame* f : FPool) delete f;
}

void TVisVideo::Wake() {
  {
    std::lock_guard<std::mutex> g(FWakeLock);
    FWakeFlag = true;
  }
  FWakeCond.notify_all();
}

void TVisVideo::WaitWake(Int64 ms) {
  std::unique_lock<std::mutex> g(FWakeLock);
  FWakeCond.wait_for(g, std::chrono::milliseconds(ms), [this] { return FWakeFlag; });
  FWakeFlag = false;
}

void TVisVideo::Cycle() {
  if (Stopping()) return;
  if (FFailed.load()) {
    WaitWake(100);
    return;
  }
  try {
    if (!FStarted) {
      FStarted = true;
      if (!Probe()) {
        if (!FQuiet && !Stopping()) Log(u"ZeltoVis: cannot play " + FFile + u": " + FError);
        FFailed.store(true, std::memory_order_release);
        VisWake();
        return;
      }
      FReady.store(true, std::memory_order_release);
      VisWake();
    }
    if (!Step()) WaitWake(10);
  } catch (const std::exception& e) {
    const auto* z = dynamic_cast<const Exception*>(&e);
    FError = (z ? z->ClassName() : UnicodeString(u"Exception")) + u": " + ExceptionText(e);
    Log(u"ZeltoVis: player for " + FFile + u" stopped: " + FError);
    StopProc();
    FFailed.store(true, std::memory_order_release);
    VisWake();
  }
}

bool TVisVideo::Probe() {
  if (!fsys::Exists(StringToUTF8(FFile))) {
    FError = u"not found";
    return false;
  }
  UnicodeString out, err;
  const std::vector<UnicodeString> args = {
      u"-v",
      u"error",
      u"-select_streams",
      u"v:0",
      u"-show_entries",
      u"stream=codec_name,width,height,pix_fmt,sample_aspect_ratio,avg_frame_rate,r_frame_rate,color_space,"
      u"color_range:stream_disposition=attached_pic:format=duration",
      u"-of",
      u"default=noprint_wrappers=1",
      u"file:" + FFile};
  if (!RunCapture(VisFFprobePath(), args, 15000, out, err, &FStop)) {
    FError = u"ffprobe: " + err;
    return false;
  }
  if (!ParseProbeOutput(out, FMaxW, FMaxH, VisMaxFPS, FProbe)) {
    FError = FProbe.Error;
    return false;
  }
  const TVisVideoInfo& i = FProbe.Info;
  Log(VisFormat("ZeltoVis: opened %s: %s %dx%d -> %dx%d, %.3f fps, %.1f s%s", StringToUTF8(FFile).c_str(),
                StringToUTF8(i.Codec).c_str(), i.SourceWidth, i.SourceHeight, i.OutputWidth, i.OutputHeight,
                i.FrameRate, i.Duration, i.AttachedPicture ? " (picture)" : ""));
  return true;
}

size_t VisQueueFrames(Double frameRate) {
  return size_t(std::ceil(VisQueueAhead * std::max(frameRate, 1.0))) + 1;
}

bool TVisVideo::Step() {
  const TVisVideoInfo& info = FProbe.Info;
  const Double d = 1.0 / info.FrameRate;
  Double target, first = 0, last = 0;
  size_t n, ahead = 0;
  {
    std::lock_guard<std::mutex> g(FFrameLock);
    target = std::max(FDriven, 0.0);
    // A frame goes once the one after it is 0.1 s old: the wanted time may step back that far (a
    // pause reported behind the clock's prediction) and still find its frame.
    while (FFrames.size() > 1 && FFrames[1]->Time <= target - 0.1) {
      Recycle(FFrames.front());
      FFrames.erase(FFrames.begin());
    }
    n = FFrames.size();
    // The queue's room is counted in frames after the wanted time, so it reaches as far ahead at
    // every frame rate.
    for (const TVisFrame* f : FFrames)
      if (f->Time > target + 0.0001) ++ahead;
    if (n > 0) {
      first = FFrames.front()->Time;
      last = FFrames.back()->Time;
    }
  }
  Double lo, hi;
  if (n >= 1) {
    lo = first;
    hi = last;
  } else if (FHasLast) {
    lo = FLastTime + d;
    hi = FLastTime;
  } else {
    lo = hi = FStart;
  }
  // A wanted time before the first decoded frame has no frame to show (LockFrame takes none after
  // it), so the run starts again there; the very beginning of a video shows its first frame instead.
  // A run started ahead of a moving deck (StartAt) waits for the deck to reach its first frame.
  const bool aimedAhead =
      FAimedLead > 0 && FMoving.load() && target < FStart && target >= FStart - FAimedLead - 0.05;
  bool early = lo > target + 0.0001 && !(FStart <= 0.001 && lo <= d) && !aimedAhead;
  bool behind = target > hi + 2 && !(FEndReached && FHasLast && target >= FLastTime);
  if (info.AttachedPicture) early = behind = false;
  bool noProc;
  {
    std::lock_guard<std::mutex> g(FProcLock);
    noProc = !FProcess;
  }
  if ((noProc && !FEndReached) || early || behind) {
    StartAt(target);
    return true;
  }
  // Full: the frames reach VisQueueAhead past the wanted time (or their count does). The decoder has
  // time to spare then, so the spare run for the next restart starts now.
  if (FEndReached || ahead >= VisQueueFrames(info.FrameRate) || (n >= 1 && last >= target + VisQueueAhead)) {
    PrepareSpare();
    return false;
  }
  TVisFrame* f;
  {
    std::lock_guard<std::mutex> g(FFrameLock);
    f = TakeFromPool();
  }
  if (ReadFrame(f)) {
    ++FDecoded;
    if (FFrameIndex == 0) {
      // How long a run takes to give its first frame (starting ffmpeg or giving the spare its list,
      // seeking, decoding from the key frame): a run for a moving deck starts that far ahead. A run
      // aimed too far ahead shows the frame before the seek for the difference.
      const Double took = Double(GetHighResTicker() - FRunStarted) / 1e6;
      (FRunFromSpare ? FSpareLatency : FFreshLatency).Add(took);
    }
    f->Time = FStart + Double(FFrameIndex) / info.FrameRate;
    f->Duration = d;
    ++FFrameIndex;
    FLastTime = f->Time;
    FHasLast = true;
    std::lock_guard<std::mutex> g(FFrameLock);
    // A frame already too old is dropped, unless the queue is empty: a late picture is shown
    // rather than none while the decoder catches up.
    if (FDriven >= f->Time + d && !info.AttachedPicture && !FFrames.empty()) {
      ++FSkipped;
      Recycle(f);
      return true;
    }
    // The screen knows when the next frame of the queue is due and sleeps until then; a frame is news
    // to it only when the queue held nothing after the wanted time (an empty queue, a restart, a
    // decoder that fell behind).
    const bool news = FFrames.empty() || FFrames.back()->Time <= FDriven + 0.0001;
    FFrames.push_back(f);
    if (news) VisWake();
    return true;
  }
  {
    std::lock_guard<std::mutex> g(FFrameLock);
    Recycle(f);
  }
  if (Stopping()) return false;
  StopProc();
  if (FRunFromSpare && FFrameIndex == 0) {
    // A spare run that ended without a frame (an ffmpeg that cannot read the list, say) is no end of
    // the video: the run starts again afresh at once, and so does every restart after it.
    if (!FNoSpare)
      Log(u"ZeltoVis: the spare ffmpeg gave no frame of " + NameOf(FFile) + u"; restarts start ffmpeg");
    FNoSpare = true;
    return true;
  }
  FEndReached = true;
  return false;
}

void TVisVideo::StartAt(Double time) {
  // The run being replaced is killed now but reaped only once the new one is under way: its end (the
  // kernel taking down ffmpeg and its libraries) then overlaps the new run's start instead of
  // delaying it.
  std::unique_ptr<TProcess> replaced, spare;
  {
    std::lock_guard<std::mutex> g(FProcLock);
    replaced = std::move(FProcess);
    spare = std::move(FSpare);
  }
  if (replaced && replaced->IsRunning()) replaced->Terminate(SignalKill);
  struct TReap {
    std::unique_ptr<TProcess>& Process;
    ~TReap() {
      if (Process) Process->WaitForExit();
    }
  } reap{replaced};
  {
    std::lock_guard<std::mutex> g(FFrameLock);
    for (TVisFrame* f : FFrames) Recycle(f);
    FFrames.clear();
  }
  const TVisVideoInfo& i = FProbe.Info;
  if (spare && (FNoSpare || !spare->IsRunning())) {
    spare->Terminate(SignalKill);
    spare->WaitForExit();
    spare.reset();
  }
  // For a deck that plays the wanted time moves on while the run starts: it begins where the deck
  // will be by its first frame, so that frame is shown on time instead of late (and the frames after
  // it need not be raced through).
  FAimedLead = FMoving.load() && !i.AttachedPicture ? (spare ? FSpareLatency : FFreshLatency).Value : 0;
  time += FAimedLead;
  if (i.Duration > 0) time = std::min(time, std::max(i.Duration - 2.0 / i.FrameRate, 0.0));
  if (i.AttachedPicture) time = 0;
  const Int64 index = Int64(std::floor(std::max(time, 0.0) * i.FrameRate + 0.000001));
  {
    std::lock_guard<std::mutex> g(FFrameLock);
    FStart = Double(index) / i.FrameRate;
  }
  FFrameIndex = 0;
  FEndReached = false;
  FHasLast = false;
  FStdErrLines = 0;
  ++FRestarts;
  FRunStarted = GetHighResTicker();
  FRunFromSpare = false;
  std::unique_ptr<TProcess> p;
  if (spare) {
    // The spare's list goes into its input pipe in one write (a few hundred bytes) and the pipe is
    // closed; a spare that cannot take it is given up and a run started afresh.
    const std::string list = VisSpareList(FFile, FProbe, index);
    if (!list.empty() && spare->WritePipe(2, list.data(), Int64(list.size())) == Int64(list.size())) {
      spare->ClosePipe(2);
      p = std::move(spare);
      FRunFromSpare = true;
      ++FSpareRuns;
      std::vector<UnicodeString> args = VisFFmpegSpareArguments(FProbe);
      args.push_back(UTF8ToString(list));
      std::lock_guard<std::mutex> g(FFrameLock);
      FRuns.push_back(std::move(args));
    } else {
      spare->Terminate(SignalKill);
      spare->WaitForExit();
      spare.reset();
    }
  }
  const UnicodeString program = VisFFmpegPath();
  if (!p) {
    const std::vector<UnicodeString> args = VisFFmpegArguments(FFile, FProbe, index);
    {
      std::lock_guard<std::mutex> g(FFrameLock);
      FRuns.push_back(args);
    }
    p = std::make_unique<TProcess>();
    p->Executable = StringToUTF8(program);
    for (const UnicodeString& a : args) p->Arguments.push_back(StringToUTF8(a));
    p->Pipes = FramePipes();
    try {
      p->Start();
    } catch (const std::exception& e) {
      throw Exception(u"could not start ffmpeg (" + program + u"): " + ExceptionText(e));
    }
  }
  std::lock_guard<std::mutex> g(FProcLock);
  FProcess = std::move(p);
  if (Stopping()) SignalProcessGroup(FProcess->GetProcessID(), SignalKill);
}

std::vector<TProcessPipe> TVisVideo::FramePipes() const {
  const TVisVideoInfo& i = FProbe.Info;
  // The frame pipe holds one frame (at most 1 MiB), so ffmpeg writes a frame with few wake-ups of ours.
  const Int64 frameBytes = FProbe.YUV420 ? Int64(VisYUV420Bytes(i.OutputWidth, i.OutputHeight))
                                         : Int64(i.OutputWidth) * i.OutputHeight * 4;
  return {TProcessPipe{{1}, false, int(std::min<Int64>(frameBytes, 1048576))}, TProcessPipe{{2}, false}};
}

void TVisVideo::PrepareSpare() {
  if (FNoSpare || FProbe.Info.AttachedPicture || Stopping()) return;
  {
    std::lock_guard<std::mutex> g(FProcLock);
    if (FSpare) return;
  }
  if (VisSpareList(FFile, FProbe, 0).empty()) return;
  auto p = std::make_unique<TProcess>();
  p->Executable = StringToUTF8(VisFFmpegPath());
  for (const UnicodeString& a : VisFFmpegSpareArguments(FProbe)) p->Arguments.push_back(StringToUTF8(a));
  // Pipe 2: its standard input, the list.
  p->Pipes = FramePipes();
  p->Pipes.push_back(TProcessPipe{{0}, true});
  try {
    p->Start();
  } catch (const std::exception&) {
    return;  // restarts start ffmpeg afresh, as without a spare
  }
  std::lock_guard<std::mutex> g(FProcLock);
  FSpare = std::move(p);
  if (Stopping()) SignalProcessGroup(FSpare->GetProcessID(), SignalKill);
}

void TVisVideo::StopProc() {
  std::lock_guard<std::mutex> g(FProcLock);
  if (!FProcess) return;
  if (FProcess->IsRunning()) FProcess->Terminate(SignalKill);
  // Reaped here (a killed ffmpeg ends at once): otherwise every restart, at each seek and each loop
  // of a fill-in video, would leave a zombie process until the program ends.
  FProcess->WaitForExit();
  FProcess.reset();
}

bool TVisVideo::ReadFrame(TVisFrame* frame) {
  TProcess* p;
  {
    std::lock_guard<std::mutex> g(FProcLock);
    p = FProcess.get();
  }
  if (p == nullptr) return false;
  const TVisVideoInfo& info = FProbe.Info;
  const size_t words = size_t(info.OutputWidth) * size_t(info.OutputHeight);
  if (frame->Pixels.size() != words) frame->Pixels.resize(words);
  // A YUV frame is read whole into its own buffer and converted after the read.
  if (FProbe.YUV420 && FYUV.size() != VisYUV420Bytes(info.OutputWidth, info.OutputHeight))
    FYUV.resize(VisYUV420Bytes(info.OutputWidth, info.OutputHeight));
  Byte* dst = FProbe.YUV420 ? FYUV.data() : reinterpret_cast<Byte*>(frame->Pixels.data());
  const Int64 want = FProbe.YUV420 ? Int64(FYUV.size()) : Int64(words) * 4;
  Int64 got = 0;
  bool ended = false;
  while (got < want) {
    if (Stopping()) return false;
    const Int64 n = p->ReadOutput(dst + got, want - got);
    if (n > 0) {
      got += n;
      continue;
    }
    DrainStdErr();
    if (ended) return false;
    // After the child's end, read once more what the pipe still holds, then give up.
    if (!p->IsRunning()) {
      ended = true;
      continue;
    }
    p->WaitForActivity(20);
  }
  DrainStdErr();
  if (FProbe.YUV420) {
    if (!FConverter) FConverter = std::make_unique<TVisYUVConverter>();
    if (!FConverter->Convert(FYUV.data(), info.OutputWidth, info.OutputHeight, FProbe.BT709, FProbe.FullRange,
                             frame->Pixels.data()))
      throw Exception(u"could not convert a " + IntToStr(info.OutputWidth) + u"x" +
                      IntToStr(info.OutputHeight) + u" frame");
  }
  frame->PixelsGiven = false;
  return true;
}

void TVisVideo::DrainStdErr() {
  TProcess* p = FProcess.get();
  if (p == nullptr) return;
  char buf[4096];
  for (Int64 n; (n = p->ReadPipe(1, buf, sizeof(buf))) > 0;) {
    if (FStdErrLines >= 5) continue;
    ++FStdErrLines;
    Log(u"ZeltoVis: ffmpeg (" + NameOf(FFile) + u"): " +
        TrimEnd(UTF8ToString(std::string_view(buf, size_t(n)))));
  }
}

TVisFrame* TVisVideo::TakeFromPool() {
  if (FPool.empty()) return new TVisFrame();
  TVisFrame* f = FPool.back();
  FPool.pop_back();
  return f;
}

void TVisVideo::Recycle(TVisFrame* frame) {
  // The pool holds as many frames as the queue may (at least 4), so steady playback at any frame rate
  // allocates, clears and faults in no frame of its own (8 MB at 1080p).
  const size_t keep = std::max<size_t>(4, VisQueueFrames(FProbe.Info.FrameRate) + 2);
  if (FPool.size() >= keep)
    delete frame;
  else
    FPool.push_back(frame);
}

void TVisVideo::Drive(Double time) {
  // The decoder works for the frame due: the one whose period holds the time half a period on.
  time += DueEarly();
  bool changed;
  {
    std::lock_guard<std::mutex> g(FFrameLock);
    changed = FDriven != time;
    FDriven = time;
  }
  if (changed) Wake();
}

Double TVisVideo::DueEarly() const {
  // The probe's facts are read once it has finished (Ready).
  if (!Ready()) return 0;
  const TVisVideoInfo& info = FProbe.Info;
  return info.FrameRate > 0 && !info.AttachedPicture ? 0.5 / info.FrameRate : 0;
}

size_t TVisVideo::PickFrame(Double time) const {
  size_t r = FFrames.size();
  for (size_t i = 0; i < FFrames.size(); ++i) {
    if (FFrames[i]->Time > time + 0.0001) break;
    r = i;
  }
  if (r == FFrames.size() && !FFrames.empty() && FStart <= 0.001 && FFrames.front()->Time <= 0.001) r = 0;
  return r;
}

TVisFrame* TVisVideo::LockFrame(Double time) {
  FFrameLock.lock();
  const size_t i = PickFrame(time + DueEarly());
  return i < FFrames.size() ? FFrames[i] : nullptr;
}

bool TVisVideo::PeekFrame(Double time, Double& frameTime, Double& nextTime) {
  std::lock_guard<std::mutex> g(FFrameLock);
  const Double early = DueEarly();
  const size_t i = PickFrame(time + early);
  frameTime = i < FFrames.size() ? FFrames[i]->Time : -1;
  nextTime = -1;
  for (const TVisFrame* f : FFrames)
    if (f->Time > time + early + 0.0001 && f->Time > frameTime) {
      nextTime = f->Time - early;
      break;
    }
  return i < FFrames.size();
}

void TVisVideo::UnlockFrame() {
  FFrameLock.unlock();
}

UnicodeString TVisVideo::DebugLine() {
  std::lock_guard<std::mutex> g(FFrameLock);
  UnicodeString s = VisFormat("buf=%d", int(FFrames.size()));
  if (!FFrames.empty()) s += VisFormat("[%.3f..%.3f]", FFrames.front()->Time, FFrames.back()->Time);
  s += VisFormat(" restarts=%d dec=%d skip=%d", FRestarts.load(), FDecoded.load(), FSkipped.load());
  if (FEndReached) s += u" eof";
  return s;
}

bool TVisVideo::SpareWaiting() {
  std::lock_guard<std::mutex> g(FProcLock);
  return FSpare != nullptr;
}

std::vector<std::vector<UnicodeString>> TVisVideo::RunArguments() {
  std::lock_guard<std::mutex> g(FFrameLock);
  return FRuns;
}

}  // namespace zp
