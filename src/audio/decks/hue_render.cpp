/*
 * Builds a video's colour track, either locally or through an installed remote builder. A local
 * build extracts pictures, starts one frame command per picture on a private processor, then waits
 * for them in time order and writes their histograms to a temporary file. The frames may finish in
 * any order, since the queue alone decides the order of writing. Both ways rename the temporary
 * file to the target as the last step, and the remote settings and builder are shared by all
 * builds under one mutex.
 */
#include "audio/decks/hue_render.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <mutex>

#include "audio/media/ffmpeg_command.h"
#include "audio/media/ffmpeg_jobs.h"
#include "audio/media/ffprobe_results.h"
#include "audio/sources/sound_stream.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command_processor.h"
#include "foundation/commands/command_resources.h"
#include "foundation/platform/media_files.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/conversions.h"
#include "foundation/system/systemx.h"
#include "graphics/fast_bitmap.h"
#include "graphics/huestogram.h"

namespace zp {

namespace {

std::mutex gRemoteLock;
THueRemoteSettings gRemoteSettings;
THueRemoteBuilder gRemoteBuilder;

// Looks for the last dot in the file name alone, so a dot in a folder name does not count. Case is
// ignored: "Song.MP3" is sound only, and a name without a dot is not.
bool IsSoundOnlyName(const UnicodeString& file) {
  const UnicodeString name = ExtractFileName(file);
  const size_t dot = name.rfind(u'.');
  if (dot == UnicodeString::npos) return false;
  const UnicodeString ext = LowerCase(name.substr(dot));
  return ext == u".mp3" || ext == u".wav";
}

// The caller numbers the pictures by their place in this list, so name order must be time order. A
// folder that cannot be opened gives an empty list rather than an exception, and only the exact
// extension ".jpg" is accepted.
std::vector<UnicodeString> PicturesSorted(const UnicodeString& folder) {
  std::vector<UnicodeString> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(StringToUTF8(folder), ec)) {
    if (e.is_regular_file(ec) && e.path().extension() == ".jpg")
      out.push_back(UTF8ToString(e.path().string()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

void RemoveQuietly(const UnicodeString& file) {
  std::error_code ec;
  std::filesystem::remove(StringToUTF8(file), ec);
}

// The part of a resource one command takes: with 8 processors, parts = 1 gives 0.125 and parts = 3
// about 0.042, which is three frames per processor. The lower bound of 1 prevents a division by
// zero.
Single ProcessorShare(double parts) {
  return static_cast<Single>(1.0 / (parts * std::max<LongInt>(1, GetCPUCount())));
}

}  // namespace

void SetHueRemoteSettings(THueRemoteSettings settings) {
  std::lock_guard<std::mutex> g(gRemoteLock);
  gRemoteSettings = std::move(settings);
}

THueRemoteSettings HueRemoteSettings() {
  std::lock_guard<std::mutex> g(gRemoteLock);
  return gRemoteSettings;
}

void SetHueRemoteBuilder(THueRemoteBuilder builder) {
  std::lock_guard<std::mutex> g(gRemoteLock);
  gRemoteBuilder = std::move(builder);
}

// ---- the building command ----

UnicodeString Tcmd_RenderHuestogram_FromDir::GetDirectory() const {
  if (!FramesRoot.empty()) return Slash(FramesRoot) + ExtractFileName(FFileName) + u".dir/";
  return FFileName + u".dir/";
}

UnicodeString Tcmd_RenderHuestogram_FromDir::HueFileName() const {
  return (HueBase.empty() ? FFileName : HueBase) + u".hue";
}

UnicodeString Tcmd_RenderHuestogram_FromDir::Mp3File() const {
  return FFileName + u".mp3";
}

void Tcmd_RenderHuestogram_FromDir::InitExpense() {
  // The command mostly waits (for ffmpeg and for its frames); one build per processor at a time.
  SetCPUExpense(0);
  Resources()->SetResourceUsage(u"hue", ProcessorShare(1), false);
}

void Tcmd_RenderHuestogram_FromDir::SetRemote(bool remote) {
  TObjectLockGuard g(this);
  FRemote = remote;
  if (remote)
    Resources()->SetResourceUsage(u"remote_hue", 0.125f, false);
  else
    SetCPUExpense(1);
}

// Both objects are owned locally until release, so a picture that fails to load leaks neither.
THuestogram* Tcmd_RenderHuestogram_FromDir::GetHuestogramFromFile(const UnicodeString& file) {
  TOwned<TFastBitmap> picture(New<TFastBitmap>());
  TOwned<THuestogram> h(New<THuestogram>());
  picture->LoadFromFile_JPG(file);
  h->FromFastBitmap(picture.get());
  h->CalcPrimes();
  return h.release();
}

Single Tcmd_RenderHuestogram_FromDir::GetLengthFromBoog() {
  TOwned<TSoundStream> s(New<TSoundStream>(Mp3File(), Word(64)));
  return s->LengthInSeconds();
}

void Tcmd_RenderHuestogram_FromDir::DoExecute() {
  if (FFileName.empty() || IsSoundOnlyName(FFileName) || !FileExistsEx(FFileName)) return;
  if (FRemote)
    BuildRemote();
  else
    BuildLocal();
}

void Tcmd_RenderHuestogram_FromDir::PrepareFrames() {
  const UnicodeString folder = GetDirectory();
  ForceDirectories(folder);
  ExtractVideoFrames(FFileName, folder, HighRes ? 400 : 72, HighRes ? 225 : 48, PicturesPerSecond);
  if (AfterExtraction) AfterExtraction(folder);
  // A length set by the caller wins, then the ".mp3" beside the video, and last, only if
  // LengthFromVideo is set, the probed duration. Otherwise Length stays 0 and BuildLocal stores an
  // error.
  if (Length == 0 && FileExistsEx(Mp3File()))
    Length = GetLengthFromBoog();
  else if (Length == 0 && LengthFromVideo)
    Length = FFmpegProbe(FFileName, FProbe_Local).Duration;
}

void Tcmd_RenderHuestogram_FromDir::CleanupFrames() {
  RemoveFolderNoFollow(GetDirectory());
}

void Tcmd_RenderHuestogram_FromDir::AbandonFiles() {
  for (const char16_t* ext : {u".rw0", u".rw1", u".hue"}) RemoveQuietly(ChangeFileExt(FFileName, ext));
}

void Tcmd_RenderHuestogram_FromDir::BuildLocal() {
  using TFrame = Tcmd_RenderHuestogram_FromDirFrame_FromDir;
  const UnicodeString target = HueFileName();
  const UnicodeString temporary = target + u".tmp";
  std::deque<TFrame*> pending;
  TCommandProcessor* cp = nullptr;
  bool complete = false;
  // Runs on success and on failure alike. The frames are waited for and freed before the processor
  // they run on, and the temporary file is removed unless the rename has succeeded.
  const auto finish = [&] {
    for (TFrame* f : pending) {
      try {
        f->WaitFor();
      } catch (...) {
        // Its error is not the build's: the first failure has been raised already.
      }
      f->Free();
    }
    pending.clear();
    if (cp) {
      const bool busy = cp->GetCommandCount() > 0;
      if (!busy) FreeObject(cp);
      cp = nullptr;
      if (busy) throw ECritical(u"cplocal still has commands!");
    }
    CleanupFrames();
    if (!complete) RemoveQuietly(temporary);
  };
  try {
    PrepareFrames();
    cp = New<TCommandProcessor>(nullptr, u"CP Hue");
    SetCPUExpense(0);
    SetStatus(FFileName);
    // The stream lives inside the try block, so an exception closes it before finish deletes the
    // file.
    TOwned<TFileStream> out(New<TFileStream>(temporary, fmCreate));
    // With no length the picture list below stays empty, no record is written and nothing is
    // renamed, so the old files removed here are not replaced.
    if (Length == 0) {
      StoreError(u"No length available");
      SetStep(0);
      SetStatus(u"Cleaning up old files");
      CleanupFrames();
      AbandonFiles();
      SetStep(1);
    }
    const std::vector<UnicodeString> pictures =
        Length == 0 ? std::vector<UnicodeString>{} : PicturesSorted(GetDirectory());
    const Double rate = pictures.empty() ? 0 : static_cast<Double>(pictures.size()) / Length;
    for (size_t i = 0; i < pictures.size(); ++i) {
      auto* f = New<TFrame>();
      f->FrameRate = rate;
      // The first thirtieth of a second this picture covers. 150 pictures over 10 s give a rate of
      // 15, so picture i starts at record 2 * i and picture 1 at record 2.
      f->RecordIndex = static_cast<Integer>(std::lround(30.0 / rate * static_cast<Double>(i)));
      f->Owner = this;
      f->PictureFile = pictures[i];
      pending.push_back(f);
      f->Start(cp);
    }
    Double t = 0;
    const Int64 started = GetTicker();
    Int64 n = 0;
    // The front picture is written until n reaches the next picture's first record: with first
    // records 0 and 2, picture 0 is written twice. Later passes with the same picture at the front
    // write nothing more, because n is already there. The final picture gets exactly one record.
    while (!pending.empty()) {
      TFrame* f = pending.front();
      f->WaitFor();
      const bool last = pending.size() == 1;
      if (last) {
        f->Histogram->SaveToStream(out.get());
        ++n;
      } else {
        while (n < pending[1]->RecordIndex) {
          f->Histogram->SaveToStream(out.get());
          ++n;
        }
      }
      const Int64 elapsed = GetTicker() - started;
      if (elapsed > 0)
        SetStatus(f->Histogram->Debug() + u" ..." + FloatPrecision(t, 1) + u"/" + FloatPrecision(Length, 1) +
                  u" Rate:" + FloatPrecision(t / (static_cast<Double>(elapsed) / 1000.0), 3));
      t += 1.0 / 30.0;
      // Testing last first matters, as pending[1] does not exist for the final picture.
      if (last || pending[1]->GetFrameTime() < t) {
        f->Free();
        pending.pop_front();
      }
      SetStep(static_cast<Int64>(std::lround(t)));
      SetStepCount(static_cast<Int64>(Length) + 1);
    }
    // The file is closed before it is renamed, so that all its data is written out.
    out.reset();
    // A build without a length or without pictures leaves no colour track.
    if (n > 0 && !GetHasError()) {
      RenameFile_Verify(temporary, target, 1);
      complete = true;
    }
  } catch (...) {
    // A second error from the clean-up is swallowed, so the caller gets the one that stopped the
    // build.
    try {
      finish();
    } catch (...) {
    }
    throw;
  }
  finish();
}

void Tcmd_RenderHuestogram_FromDir::BuildRemote() {
  THueRemoteBuilder builder;
  {
    // The builder is copied in a scope of its own: HueRemoteSettings takes the same non-recursive
    // mutex next, and a long build must not hold it.
    std::lock_guard<std::mutex> g(gRemoteLock);
    builder = gRemoteBuilder;
  }
  if (!builder) throw ECritical(u"the remote hue build is not installed");
  const THueRemoteSettings settings = HueRemoteSettings();
  if (settings.Host.empty()) throw ECritical(u"no remote hue build host is set");
  THueRemoteJob job;
  job.Host = settings.Host;
  job.Port = settings.Port;
  job.Video = FFileName;
  job.FileName = ExtractFileName(FFileName);
  job.Length = Length;
  job.Target = HueFileName() + u".tmp";
  // The callbacks capture this command, so the builder may use them only while the command lives.
  job.Status = [this](const UnicodeString& s) { SetStatus(s); };
  job.DiskExpense = [this](const UnicodeString& file, Single usage) {
    SetDiskExpenseByFileName(file, usage);
  };
  try {
    builder(job);
  } catch (...) {
    RemoveQuietly(job.Target);
    throw;
  }
  std::error_code ec;
  // On a missing file file_size returns its maximum value, not 0, and sets ec; the second test
  // catches that case.
  if (std::filesystem::file_size(StringToUTF8(job.Target), ec) == 0 || ec) {
    RemoveQuietly(job.Target);
    throw Exception(u"the remote hue build gave no colour track for " + job.FileName);
  }
  RenameFile_Verify(job.Target, HueFileName(), 1);
}

// ---- the frame command ----

Tcmd_RenderHuestogram_FromDirFrame_FromDir::~Tcmd_RenderHuestogram_FromDirFrame_FromDir() {
  FreeObject(Histogram);
}

void Tcmd_RenderHuestogram_FromDirFrame_FromDir::InitExpense() {
  inherited::InitExpense();
  Resources()->SetResourceUsage(u"hueframe", ProcessorShare(3), false);
  SetCPUExpense(1);
}

Double Tcmd_RenderHuestogram_FromDirFrame_FromDir::GetFrameTime() const {
  return FrameRate > 0 ? RecordIndex / FrameRate : 0;
}

void Tcmd_RenderHuestogram_FromDirFrame_FromDir::DoExecute() {
  Histogram = Tcmd_RenderHuestogram_FromDir::GetHuestogramFromFile(PictureFile);
  // Reached only when the histogram was made; a picture that fails to load is left for
  // CleanupFrames.
  RemoveQuietly(PictureFile);
}

void RenderHueTrack(const UnicodeString& framesFolder, const UnicodeString& video,
                    const UnicodeString& base) {
  // Length stays 0 here, so it comes from the ".mp3" or the video itself. The command is owned by
  // this scope and must be waited for before it is freed.
  TOwned<Tcmd_RenderHuestogram_FromDir> cmd(New<Tcmd_RenderHuestogram_FromDir>());
  cmd->SetFileName(video);
  cmd->LengthFromVideo = true;
  cmd->FramesRoot = framesFolder;
  cmd->HueBase = base;
  cmd->Start();
  cmd->WaitFor();
}

}  // namespace zp
