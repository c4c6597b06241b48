// Video decoding for the display: one decoder per shown deck. It probes the file once with ffprobe, runs
// ffmpeg from a chosen position to produce raw frames on a pipe (planar YUV 4:2:0 for a source that is
// 4:2:0 without alpha, turned into BGRA here; BGRA for any other), keeps a short queue of decoded
// frames with their media times, and starts ffmpeg again at a new position whenever the wanted time runs
// too far ahead of or behind what is decoded. Such a restart goes to a spare ffmpeg started beforehand
// (VisFFmpegSpareArguments), so a seek does not wait for ffmpeg to start. File names reach ffmpeg and
// ffprobe as "file:" + path, so a name that arrived over the network is never read as a protocol.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base/types.h"
#include "foundation/platform/process.h"
#include "foundation/threads/managed_thread.h"

namespace zp {

struct TVisVideoInfo {
  LongInt OutputWidth = 0, OutputHeight = 0;
  LongInt SourceWidth = 0, SourceHeight = 0;
  Double FrameRate = 0;
  Double Duration = 0;
  UnicodeString Codec;
  bool AttachedPicture = false;
  // The pictures have no transparent pixels (a pixel format without alpha).
  bool Opaque = false;
};

// True for an ffmpeg pixel format name without an alpha channel ("yuv420p", "nv12", "gray", "rgb24");
// false for one with alpha, a palette, or a name it does not know.
bool VisOpaquePixelFormat(UnicodeStringView name);
// True for an ffmpeg pixel format name of YUV with 4:2:0 chroma and no alpha ("yuv420p", "yuvj420p",
// "nv12", "yuv420p10le", "p010le"): such a source loses nothing when decoded to "yuv420p".
bool VisYUV420PixelFormat(UnicodeStringView name);

class TVisFrame {
 public:
  Double Time = 0;
  Double Duration = 0;
  std::vector<LongWord> Pixels;  // 0xAARRGGBB, OutputWidth × OutputHeight
  // The picture went to a texture in exchange for an older one, which Pixels now holds; a read
  // into the frame makes it its own again.
  bool PixelsGiven = false;
};

// How far past the wanted time the decoder works ahead, seconds; and the most frames the queue holds
// after the wanted time at a frame rate: that time's worth and one more.
inline constexpr Double VisQueueAhead = 0.3;
size_t VisQueueFrames(Double frameRate);

UnicodeString VisFFmpegPath();
UnicodeString VisFFprobePath();
bool ParseRate(UnicodeStringView text, Double& rate);

// Runs a program with pipes, reads both outputs until it ends; true on exit status 0. A time-out, or
// the cancel flag becoming true, terminates it ("timed out" / "cancelled" as its error text).
bool RunCapture(const UnicodeString& program, const std::vector<UnicodeString>& args, Int64 timeoutMs,
                UnicodeString& out, UnicodeString& err, const std::atomic<bool>* cancel = nullptr);

// What the probe makes of ffprobe's name=value output, for the wanted largest size: the info, the
// rate text for the fps filter, the colour matrix and range. False with the error "no video in it".
struct TVisProbeResult {
  TVisVideoInfo Info;
  UnicodeString RateText;
  bool BT709 = false;
  bool FullRange = false;
  // The frames come through the pipe as yuv420p (2.7 times fewer bytes than BGRA, and ffmpeg skips
  // its RGB conversion); the decoder turns them into BGRA.
  bool YUV420 = false;
  UnicodeString Error;
};
bool ParseProbeOutput(const UnicodeString& text, LongInt maxW, LongInt maxH, Double maxFPS,
                      TVisProbeResult& r);
// The argument list of a decoding run from a frame index (the filter and the seek as the decoder
// gives them to ffmpeg).
std::vector<UnicodeString> VisFFmpegArguments(const UnicodeString& file, const TVisProbeResult& p,
                                              Int64 index);
// A spare run: ffmpeg started before it is needed, with the same filter and output, which reads its
// input from standard input as a one-file concat list. When a restart comes it is given the list of
// the file from the frame index (VisSpareList) and starts decoding at once, without the tenth of a
// second (far more on a busy machine) that starting ffmpeg itself takes. Its timestamps stay those
// of the file less the list's in-point (-copyts) and trim drops the frames before it, so the first
// frame is the same one the run with -ss gives.
std::vector<UnicodeString> VisFFmpegSpareArguments(const TVisProbeResult& p);
// The concat list for a spare run from a frame index; empty for a name the list cannot carry (a line
// break in it).
std::string VisSpareList(const UnicodeString& file, const TVisProbeResult& p, Int64 index);

class TVisVideo;
class TVisYUVConverter;

class TVisVideoThread : public TManagedThread {
  ZP_CLASS(TVisVideoThread, TManagedThread)
 public:
  std::atomic<TVisVideo*> Video{nullptr};

 protected:
  void DoExecute() override;
};

class TVisVideo {
 public:
  // Starts the decoder thread at once.
  TVisVideo(UnicodeString file, LongInt maxWidth, LongInt maxHeight, bool quiet);
  // Stops ffmpeg and the thread (a running ffmpeg or ffprobe is terminated, so this returns quickly).
  ~TVisVideo();
  TVisVideo(const TVisVideo&) = delete;
  TVisVideo& operator=(const TVisVideo&) = delete;

  void Drive(Double time);
  // Whether the deck plays (the wanted time moves on by itself): a restart then starts ahead by how
  // long a run takes to give its first frame. Off until said.
  void SetMoving(bool moving) { FMoving = moving; }
  // Leaves the frame lock held, whatever the result; UnlockFrame releases it.
  TVisFrame* LockFrame(Double time);
  void UnlockFrame();
  // The frame for a wanted time (Drive, LockFrame, PeekFrame) is the one nearest it: a frame is due
  // half a frame period before its own time, so the picture sits on the clock, neither behind it nor
  // ahead, on average.
  // Without holding the lock: the time of the frame LockFrame(time) would give (false without one) and
  // the wanted time at which the next queued frame becomes due (-1 without one).
  bool PeekFrame(Double time, Double& frameTime, Double& nextTime);
  UnicodeString DebugLine();

  bool Ready() const { return FReady.load(std::memory_order_acquire); }
  bool Failed() const { return FFailed.load(std::memory_order_acquire); }
  // Readable once Ready or Failed.
  const TVisVideoInfo& Info() const { return FProbe.Info; }
  const TVisProbeResult& Probed() const { return FProbe; }
  UnicodeString Error() const { return FError; }
  const UnicodeString& File() const { return FFile; }
  LongInt Restarts() const { return FRestarts.load(); }
  LongInt Skipped() const { return FSkipped.load(); }
  LongInt Decoded() const { return FDecoded.load(); }
  // The argument lists of every run so far (for the restart tests); a spare run's ends with its list.
  std::vector<std::vector<UnicodeString>> RunArguments();
  // Runs that started from a spare ffmpeg, and whether one is waiting now.
  LongInt SpareRuns() const { return FSpareRuns.load(); }
  bool SpareWaiting();

 private:
  friend class TVisVideoThread;
  void Cycle();
  bool Probe();
  bool Step();
  void StartAt(Double time);
  void StopProc();
  // Starts the spare run when there is none (a video, a name a list can carry).
  void PrepareSpare();
  // The pipes of a run: its frames, its error output.
  std::vector<TProcessPipe> FramePipes() const;
  bool ReadFrame(TVisFrame* frame);
  void DrainStdErr();
  TVisFrame* TakeFromPool();
  void Recycle(TVisFrame* frame);
  bool Stopping() const { return FStop.load(); }
  void Wake();
  void WaitWake(Int64 ms);
  // The index of the frame for a wanted time (the frame lock held), FFrames.size() for none.
  size_t PickFrame(Double time) const;
  // How long before its own time a frame is due: half a frame period (none for a still picture).
  Double DueEarly() const;

  UnicodeString FFile;
  LongInt FMaxW, FMaxH;
  bool FQuiet;

  std::mutex FFrameLock;
  std::mutex FProcLock;
  std::mutex FWakeLock;
  std::condition_variable FWakeCond;
  bool FWakeFlag = false;

  Double FDriven = 0;
  std::vector<TVisFrame*> FFrames;
  std::vector<TVisFrame*> FPool;
  TVisProbeResult FProbe;
  std::atomic<bool> FReady{false};
  std::atomic<bool> FFailed{false};
  UnicodeString FError;
  std::unique_ptr<TProcess> FProcess;
  // The spare ffmpeg waiting for its list (FProcLock); none after a spare run gave no frame.
  std::unique_ptr<TProcess> FSpare;
  bool FNoSpare = false;
  Double FStart = 0;
  Int64 FFrameIndex = 0;
  std::atomic<bool> FEndReached{false};
  Double FLastTime = 0;
  bool FHasLast = false;
  std::atomic<LongInt> FRestarts{0}, FDecoded{0}, FSkipped{0}, FSpareRuns{0};
  LongInt FStdErrLines = 0;
  bool FStarted = false;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FMoving{false};
  // How long a run takes to give its first frame (seconds, smoothed), started afresh and from the
  // spare; the first measurement replaces the guess.
  struct TStartLatency {
    Double Value;
    Double Least;
    bool Measured = false;
    void Add(Double took) {
      Value = std::clamp(Measured ? Value * 0.5 + took * 0.5 : took, Least, 0.5);
      Measured = true;
    }
  };
  TStartLatency FFreshLatency{0.15, 0.05}, FSpareLatency{0.05, 0.01};
  // When the running run started (high-resolution ticker), whether it came from the spare, and how
  // far ahead of the wanted time it was started (0: not ahead).
  Int64 FRunStarted = 0;
  bool FRunFromSpare = false;
  Double FAimedLead = 0;
  std::vector<std::vector<UnicodeString>> FRuns;
  // A yuv420p frame as read from the pipe, and its conversion into the frame's BGRA words.
  std::vector<Byte> FYUV;
  std::unique_ptr<TVisYUVConverter> FConverter;
  TVisVideoThread* FThread = nullptr;
};

}  // namespace zp
