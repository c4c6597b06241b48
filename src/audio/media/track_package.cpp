/*
 * Fills in the missing files of a track package inside a private work folder, under an advisory
 * lock. DecideNeeds looks at which outputs exist, and the answer steers the rest of the build. The
 * steps run in a fixed order because later ones read earlier results: turbulence is computed from
 * the finished MP3. The colour-track builder is a process-wide callback guarded by GHueLock. A
 * failed step is logged and rethrown after the work folder is removed, and the lock file is
 * cleaned up on the way out.
 */
#include "audio/media/track_package.h"

#include <algorithm>
#include <mutex>

#include "audio/analysis/turbulence.h"
#include "audio/media/ffmpeg_command.h"
#include "audio/media/media_names.h"
#include "audio/media/sound_conversions.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/files/folder_operations.h"
#include "foundation/platform/media_files.h"
#include "foundation/platform/paths.h"
#include "foundation/system/systemx.h"

namespace zp {

namespace {

std::mutex GHueLock;
THueTrackBuilder GHueBuilder;

struct TNeeds {
  bool AudioOnly = false;
  bool Mp3 = false;
  bool Mp4 = false;
  bool Turb = false;
  bool Hue = false;
  bool Any() const { return Mp3 || Mp4 || Turb || Hue; }
};

// Looks for the dot in the file name only, so a dot in a folder name does not count: "a.b/song"
// gives an empty string and "a.b/Song.MP3" gives ".mp3".
UnicodeString ExtLower(const UnicodeString& file) {
  const UnicodeString name = ExtractFileName(file);
  const size_t dot = name.rfind(u'.');
  return dot == UnicodeString::npos ? UnicodeString() : LowerCase(name.substr(dot));
}

TNeeds DecideNeeds(bool noVideo, const UnicodeString& source, const UnicodeString& base) {
  TNeeds n;
  n.AudioOnly = ExtLower(source) == u".mp3" || IsAudioOnlyMedia(source);
  n.Mp3 = !FileExistsEx(base + u".mp3");
  n.Mp4 = !FileExistsEx(base + u".mp4") && !n.AudioOnly && !noVideo;
  // Audio-only sources get their turbulence too: the decks read it for every track.
  n.Turb = !FileExistsEx(base + u".turb");
  n.Hue = !FileExistsEx(base + u".hue") && !n.AudioOnly && !noVideo;
  if (n.Hue) n.Mp3 = true;  // the sound is extracted again with the colour track
  return n;
}

// Swallows the failure because TLockCleanup calls this from its destructor, where an escaping
// exception would end the program.
void DeleteQuietly(const UnicodeString& f) {
  try {
    DeleteFile(f);
  } catch (const Exception&) {
  }
}

template <class T>
void RunAndFree(T* c) {
  TOwned<T> owned(c);
  owned->Start();
  owned->WaitFor();
}

}  // namespace

// Affects builds that have not yet reached the colour step; one that already copied the old
// builder finishes with it.
void SetHueTrackBuilder(THueTrackBuilder builder) {
  std::lock_guard<std::mutex> g(GHueLock);
  GHueBuilder = std::move(builder);
}

void VideoToZADVideo(bool noVideo, const UnicodeString& source, const UnicodeString& outputBase,
                     TCommand* progress) {
  const UnicodeString mp4 = outputBase + u".mp4", mp3 = outputBase + u".mp3", turb = outputBase + u".turb",
                      hue = outputBase + u".hue", lck = outputBase + u".lck";
  const bool mp3Source = ExtLower(source) == u".mp3";
  // Done before the needs are decided, so an MP3 source already counts as having its sound and is
  // never encoded again.
  if (mp3Source && !FileExistsEx(mp3)) CopyFile(source, mp3);
  TNeeds needs = DecideNeeds(noVideo, source, outputBase);
  TAdvisoryFileLock lock;
  if (needs.Any()) {
    try {
      // Read before TryLock, because afterwards the file's presence would no longer prove a
      // leftover.
      const bool existed = FileExistsEx(lck);
      if (!lock.TryLock(lck)) {
        // Another live build holds the lock: leave its files alone.
        Log(u"[PACKAGE] build in progress elsewhere, skipped: " + outputBase);
        return;
      }
      if (existed) {
        // A leftover of a build that did not finish: outputs not older than its lock are unfinished.
        const Int64 lockTime = FileModifiedNs(lck);
        // With a lock written at time 100, an MP3 from time 90 is kept and an MP4 from time 100 or
        // 120 is deleted. The lock's time must be read before WriteText below renews it.
        for (const UnicodeString& f : {hue, turb, mp3, mp4})
          if (FileExistsEx(f) && FileModifiedNs(f) >= lockTime) DeleteQuietly(f);
        // The sweep may have deleted the copy made at the top, so it is made again before the
        // needs are decided anew.
        if (mp3Source && !FileExistsEx(mp3)) CopyFile(source, mp3);
        needs = DecideNeeds(noVideo, source, outputBase);
      }
      lock.WriteText("building");
    } catch (const Exception& e) {
      Log(u"[PACKAGE] lock failed for " + outputBase + u": " + e.Message());
      lock.Release();
      // Empty needs lead to the return below: the call ends without building and without an
      // exception.
      needs = TNeeds{};
    }
  }
  // Declared after the lock and so destroyed before it, on normal return and on exceptions alike.
  // The file is deleted while still held, then released.
  struct TLockCleanup {
    TAdvisoryFileLock& Lock;
    const UnicodeString& Name;
    ~TLockCleanup() {
      // Only a lock this call holds is deleted; one left by an earlier run is deleted when nothing
      // holds it.
      if (Lock.IsHeld()) {
        DeleteQuietly(Name);
        Lock.Release();
      } else if (FileExistsEx(Name)) {
        TAdvisoryFileLock probe;
        if (probe.TryLock(Name)) DeleteQuietly(Name);
      }
    }
  } lockCleanup{lock, lck};
  if (!needs.Any()) return;

  UnicodeString work;
  try {
    if (progress) progress->SetStepCount(5);
    work = MakePrivateTempFolder(PrivateMediaTempBase() + u"videoproc/", u"build-");
    const UnicodeString workFile = work + ExtractFileName(source);
    CopyFile(source, workFile);
    if (!FileExistsEx(workFile)) throw ECritical(u"could not copy " + source + u" to " + workFile);
    // The extension is appended, not replaced: "clip.webm" gets "clip.webm.mp3".
    const UnicodeString workMp3 = workFile + u".mp3";
    if (FileExistsEx(mp3)) CopyFile(mp3, workMp3);
    const UnicodeString frames = work + u"frames/";
    if (needs.Hue) ForceDirectories(frames);

    if (progress) progress->SetStep(1);
    if (needs.Mp4) {
      TOwned<Tcmd_FFMPEG> c(New<Tcmd_FFMPEG>());
      c->Action = ffToZadVideo;
      c->SetInputFile(workFile);
      c->SetOutputFile(mp4);
      c->Overwrite = true;
      c->Resources()->SetResourceUsage(workFile, 1.0f, false);
      c->Start();
      c->WaitFor();
      if (!FileExistsEx(mp4)) throw ECritical(u"Video encoder produced no MP4: " + c->Output);
    }
    if (progress) progress->SetStep(2);
    if (needs.Mp3 && !mp3Source) {
      EndVideoToMP3(BeginVideoToMP3(workFile, workMp3));
      CopyFile(workMp3, mp3);
    }
    if (!FileExistsEx(mp3)) throw ECritical(u"Audio encoder produced no MP3");
    if (needs.Turb) {
      auto* t = New<Tcmd_GenerateTurbulenceData>();
      t->FileName = mp3;
      t->Rebuild = true;
      RunAndFree(t);
      if (!FileExistsEx(turb)) throw ECritical(u"Analysis command produced no output file");
    }
    if (needs.Hue) {
      THueTrackBuilder builder;
      {
        // Copied under the mutex but called outside it, so a long colour build does not block
        // SetHueTrackBuilder. With no builder installed, the check below raises unless the file
        // already exists.
        std::lock_guard<std::mutex> g(GHueLock);
        builder = GHueBuilder;
      }
      if (builder) builder(frames, workFile, outputBase);
      if (!FileExistsEx(hue)) throw ECritical(u"Analysis command produced no output file");
    }
    if (progress) progress->SetStep(5);
  } catch (const Exception& e) {
    Log(e.ClassName() + u" threw exception: " + e.ClassName() + u" " + e.Message());
    // The name is still empty when creating the folder itself failed.
    if (!work.empty()) RemoveFolderNoFollow(work);
    throw;
  }
  RemoveFolderNoFollow(work);
}

void Tcmd_VideoToZadVideo::InitExpense() {
  SetCPUExpense(0);
  // The CPU count is clamped to 1..16 and the share is its inverse: 8 CPUs give 0.125, and 32
  // count as 16 and give 0.0625.
  const double cpus =
      std::min(16.0, static_cast<double>(std::max<LongInt>(1, static_cast<LongInt>(GetEnabledCPUCount()))));
  Resources()->SetResourceUsage(u"ffmpeg", static_cast<Single>(std::min(1.0, 1.0 / cpus)), false);
}

void Tcmd_VideoToZadVideo::DoExecute() {
  SetStatus(ExtractFileName(InputFile));
  VideoToZADVideo(false, InputFile, OutputFile, this);
}

}  // namespace zp
