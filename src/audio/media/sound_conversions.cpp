/*
 * Builds ffmpeg argument lists for sound and video conversions and runs them as commands. Each
 * Begin function works out a time limit, starts a command and returns it without waiting for the
 * conversion. The pointer then belongs to the caller until an End function takes it over, waits
 * for the command and frees it. EndVideoToMP3 lets a failure through, while EndVideoToSafeVideo
 * swallows it.
 */
#include "audio/media/sound_conversions.h"

#include <algorithm>

#include "audio/media/ffmpeg_command.h"
#include "audio/media/ffprobe_results.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {

UnicodeString ExtLower(const UnicodeString& file) {
  const UnicodeString name = ExtractFileName(file);
  const size_t dot = name.rfind(u'.');
  return dot == UnicodeString::npos ? UnicodeString() : LowerCase(name.substr(dot));
}

// App, Args and Timeout must be set before Start, because the run reads them. Working out the
// limit probes the source first, so the caller waits for that probe.
Tcmd_RunExe* StartConversion(const UnicodeString& source, TArgs args, LongWord fixedMs, bool declareSource) {
  auto* c = New<Tcmd_RunMediaExe>();
  c->App = ffmpeg();
  c->Args = std::move(args);
  c->Timeout = ConversionTimeLimit(source, fixedMs);
  if (declareSource) c->Resources()->SetResourceUsage(source, 1.0f, false);
  c->Start();
  return c;
}

}  // namespace

void Tcmd_RunMediaExe::DoExecute() {
  BuildCommandLine();
  RunMediaCommand(*this, Args);
}

// The limit is three times the playing time but at least fixedMs: with 90000, a 200 second source
// gets 600000 ms and a 20 second one keeps 90000. Parse is used directly because FFmpegProbe gives
// no duration for MP3 files and rejects sources without a picture.
LongWord ConversionTimeLimit(const UnicodeString& source, LongWord fixedMs) {
  double seconds = 0;
  try {
    TFFProbe p;
    p.Init();
    p.Parse(FProbe_Local(source, true));
    seconds = p.Duration;
  } catch (const Exception&) {
    seconds = 0;  // an unknown duration keeps the fixed limit
  }
  // The cap keeps the value within 32 bits; converting a larger double to LongWord would be
  // undefined.
  const double scaled = std::min(3.0 * seconds * 1000.0, 4.0e9);
  return std::max(fixedMs, static_cast<LongWord>(scaled));
}

// "-nostdin" and "-y" keep ffmpeg from waiting for console input or asking before it overwrites
// dest. An empty dest puts the result beside the source.
TArgs VideoToMP3Args(const UnicodeString& source, const UnicodeString& dest) {
  const UnicodeString d = dest.empty() ? ChangeFileExt(source, u".mp3") : dest;
  return {u"-nostdin",
          u"-y",
          u"-i",
          FileOperand(source),
          u"-vn",
          u"-c:a",
          u"libmp3lame",
          u"-b:a",
          ExtLower(source) == u".flv" ? u"128k" : u"256k",
          u"-ar",
          u"44100",
          u"-ac",
          u"2",
          FileOperand(d)};
}

TArgs SafeVideoHDArgs(const UnicodeString& source, const UnicodeString& dest) {
  // The ".safe" part makes IsTranscodeName recognise the result, so ListVideos leaves it out.
  const UnicodeString d = dest.empty() ? ChangeFileExt(source, u".safe.mp4") : dest;
  return {u"-y",
          u"-vsync",
          ExtLower(source) == u".webm" ? u"0" : u"1",
          u"-i",
          FileOperand(source),
          u"-q:a",
          u"0",
          u"-q:v",
          u"0",
          u"-r",
          u"30",
          u"-ab",
          u"256k",
          FileOperand(d)};
}

// Only the height is limited: 1920x1080 gives "1280x720", while 640x480 stays. The width must be
// computed first, since it needs the old height.
UnicodeString SafeVideoSize(Single width, Single height) {
  double w = width, h = height;
  if (h > 720) {
    w = 720.0 * (w / h);
    h = 720;
  }
  return IntToStr(Round(w)) + u"x" + IntToStr(Round(h));
}

Tcmd_RunExe* BeginVideoToMP3(const UnicodeString& source, const UnicodeString& dest) {
  return StartConversion(source, VideoToMP3Args(source, dest), 90000, true);
}

void EndVideoToMP3(Tcmd_RunExe* cmd) {
  TOwned<Tcmd_RunExe> owned(cmd);
  owned->WaitFor();
}

Tcmd_RunExe* BeginVideoToSafeVideoHD(const UnicodeString& source, const UnicodeString& dest) {
  return StartConversion(source, SafeVideoHDArgs(source, dest), ExtLower(source) == u".webm" ? 15000 : 90000,
                         false);
}

Tcmd_RunExe* BeginVideoToSafeVideo(const UnicodeString& source, const UnicodeString& dest) {
  // Raises before any command exists when the source has no usable probe, so there is then nothing
  // to end.
  const TFFProbe p = FFmpegProbe(source, FProbe_Local);
  const UnicodeString d = dest.empty() ? ChangeFileExt(source, u".safe.mpeg") : dest;
  return StartConversion(
      source,
      {u"-y", u"-i", FileOperand(source), u"-s", SafeVideoSize(p.Dim.Width, p.Dim.Height), FileOperand(d)},
      90000, false);
}

void EndVideoToSafeVideo(Tcmd_RunExe* cmd) {
  // Null is accepted, so a caller may pass on the pointer of a conversion that was not started.
  if (cmd == nullptr) return;
  TOwned<Tcmd_RunExe> owned(cmd);
  try {
    owned->WaitFor();
  } catch (const Exception&) {
    // The caller judges the result by the output file.
  }
}

}  // namespace zp
