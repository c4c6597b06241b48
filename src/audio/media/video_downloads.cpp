/*
 * Turns a web link into one video file in the caller's folder. The link is shortened and checked,
 * yt-dlp's format rows are fetched, and a pure chooser function picks row indexes from them. A row
 * with picture and sound is downloaded straight to the target; otherwise two parts go to a private
 * work folder and ffmpeg merges them. GetVideoEx reports failure by returning a folder, so results
 * pass through IsFileResult, and a failed download or merge reaches the caller as an empty string.
 * The optional self-update shares its state across threads under GUpdateLock.
 */
#include "audio/media/video_downloads.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "audio/media/ffmpeg_jobs.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/media_files.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {

// For karaoke this is the ceiling of every single-row choice; only the video-only fallback may go
// above it. The music height is the target from which distances are measured.
constexpr Integer kKaraokeHeight = 480;
constexpr Integer kMusicHeight = 2160;
const UnicodeString kRule = u"[YTDL] ========================================";

std::atomic<bool> GSelfUpdate{false};
std::mutex GUpdateLock;
// Guarded by GUpdateLock; the enabling flag is atomic because it is read before the lock is taken.
bool GUpdated = false;

bool Has(const UnicodeString& s, const char16_t* what) {
  return s.find(what) != UnicodeString::npos;
}

// Runs "yt-dlp -U" once per run when enabled; a failure is logged and the download goes on.
void UpdateIfNeeded(const TLocalLog& localLog) {
  if (!GSelfUpdate.load()) return;
  // Held while yt-dlp runs, so a second download waits for the update to finish instead of
  // starting the program while it is being replaced.
  std::lock_guard<std::mutex> g(GUpdateLock);
  if (GUpdated) return;
  const UnicodeString path = YTDLPPath();
  Log(u"[YTDL] Upgrading yt-dlp at: " + path);
  if (localLog) localLog(u"run and capture " + path + u" -U");
  try {
    TMediaRun run;
    run.App = path;
    run.Args = {u"-U"};
    RunMediaProgram(run);
    Log(u"[YTDL] Upgrade output: " + run.Output);
    if (localLog) localLog(u"captured \r\n" + run.Output);
    // Set only when the run raised nothing, so after a failed update the next download tries
    // again.
    GUpdated = true;
  } catch (const Exception& e) {
    Log(u"[YTDL] yt-dlp update failed, going on with the installed version: " + e.Message());
  }
}

// A non-empty string is not proof of a download: GetVideoEx returns the target folder when it
// fails, so the path itself has to be tested.
bool IsFileResult(const UnicodeString& r) {
  return !r.empty() && FileExistsEx(r);
}

void DeleteQuietly(const UnicodeString& f) {
  try {
    DeleteFile(f);
  } catch (const Exception&) {
  }
}

}  // namespace

void SetYtDlpSelfUpdate(bool enabled) {
  GSelfUpdate = enabled;
}

// Passes are tried in order and the first that finds a row ends the search, so a direct 240-line
// row beats a 480-line one that is not direct. The rows are only read, and the returned indexes
// are valid for this same vector.
TKaraokeChoice ChooseKaraokeFormats(const std::vector<TytdlFormat>& rows) {
  TKaraokeChoice c;
  const NativeInt n = static_cast<NativeInt>(rows.size());
  // Judged by the absence of both markers, so a row with an empty note counts as combined.
  auto combined = [](const TytdlFormat& f) {
    return !Has(f.Note, u"video only") && !Has(f.Note, u"audio only");
  };
  // The lower bound drops rows without a parsed resolution, such as audio rows, whose height stays
  // 0.
  auto inRange = [](const TytdlFormat& f) { return f.Height >= 1 && f.Height <= kKaraokeHeight; };
  Integer best = 0;
  for (NativeInt i = 0; i < n; ++i) {
    const TytdlFormat& f = rows[static_cast<size_t>(i)];
    // The smallest distance below 480 wins: heights 240, 480 and 360 give distances 240, 0 and
    // 120, so the 480 row is kept. The comparison is strict, so among equal heights the first
    // listed stays. The first match is taken through the Single < 0 test, which is why best may
    // start at 0.
    if (inRange(f) && combined(f) && f.IsDirectDownload() &&
        (c.Single < 0 || kKaraokeHeight - f.Height < best)) {
      c.Single = i;
      best = kKaraokeHeight - f.Height;
      Log(u"[YTDL] CANDIDATE: code=" + f.Code + u" ext=" + f.Extension + u" " + IntToStr(f.Width) + u"x" +
          IntToStr(f.Height) + u" proto=" + f.Protocol + u" dist=" + IntToStr(best) + u" isDirect=True");
    }
  }
  if (c.Single >= 0) {
    c.Pass = 1;
    return c;
  }
  // Single is still -1 here, so the first match sets best afresh. Direct download is no longer
  // required; only mhtml rows stay out.
  for (NativeInt i = 0; i < n; ++i) {
    const TytdlFormat& f = rows[static_cast<size_t>(i)];
    if (inRange(f) && combined(f) && f.Protocol != u"mhtml" &&
        (c.Single < 0 || kKaraokeHeight - f.Height < best)) {
      c.Single = i;
      best = kKaraokeHeight - f.Height;
    }
  }
  if (c.Single >= 0) {
    c.Pass = 2;
    return c;
  }
  for (NativeInt i = 0; i < n; ++i) {
    const TytdlFormat& f = rows[static_cast<size_t>(i)];
    if (f.Protocol == u"mhtml" || !inRange(f) || !Has(f.Note, u"video only")) continue;
    if (c.Video < 0) {
      c.Video = i;
      continue;
    }
    const TytdlFormat& t = rows[static_cast<size_t>(c.Video)];
    // Protocol outranks height: after an m3u8 row of 480 lines, an https row of 240 replaces it,
    // and an https row of 360 then replaces that one. An m3u8 row never displaces an https one.
    if ((f.Protocol == u"https" && t.Protocol != u"https") ||
        (f.Protocol == t.Protocol && kKaraokeHeight - f.Height < kKaraokeHeight - t.Height))
      c.Video = i;
  }
  // Reached only when no video-only row fits within 480 lines. The choice turns round and takes
  // the lowest height above the limit: of 1080 and 720, the 720 row. At equal height https wins.
  if (c.Video < 0) {
    for (NativeInt i = 0; i < n; ++i) {
      const TytdlFormat& f = rows[static_cast<size_t>(i)];
      if (f.Protocol == u"mhtml" || f.Height <= kKaraokeHeight || !Has(f.Note, u"video only")) continue;
      if (c.Video < 0) {
        c.Video = i;
        continue;
      }
      const TytdlFormat& t = rows[static_cast<size_t>(c.Video)];
      if (f.Height < t.Height || (f.Height == t.Height && f.Protocol == u"https" && t.Protocol != u"https"))
        c.Video = i;
    }
  }
  for (NativeInt i = 0; i < n; ++i) {
    const TytdlFormat& f = rows[static_cast<size_t>(i)];
    if (f.Protocol == u"mhtml" || !Has(f.Note, u"audio only")) continue;
    if (c.Audio < 0) {
      c.Audio = i;
      continue;
    }
    const TytdlFormat& t = rows[static_cast<size_t>(c.Audio)];
    // An m4a row replaces any other kind whatever its bitrate: m4a at 128k beats webm at 160k.
    // Within one extension the higher bitrate wins, and at equal bitrate a later https row takes
    // over. Between two different extensions that are not m4a, the earlier row stays.
    if ((f.Extension == u"m4a" && t.Extension != u"m4a") ||
        (f.Extension == t.Extension &&
         (f.AudioBitrate > t.AudioBitrate || (f.AudioBitrate == t.AudioBitrate && f.Protocol == u"https"))))
      c.Audio = i;
  }
  // Pass stays 0 when either part is missing, but the index that was found is kept;
  // GetKaraokeVideo reads both to log which part was lacking.
  if (c.Video >= 0 && c.Audio >= 0) c.Pass = 3;
  return c;
}

TMusicChoice ChooseMusicFormats(const std::vector<TytdlFormat>& rows) {
  TMusicChoice c;
  Integer best = 99999999;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TytdlFormat& f = rows[i];
    if (Has(f.Note, u"audio only") || f.Height < 1) continue;
    const Integer dist = kMusicHeight - f.Height;
    const bool videoOnly = Has(f.Note, u"video only");
    // A closer row at or below 2160 lines wins, and on a tie a row with sound replaces the current
    // one, which saves a merge. For 720 combined, 1080 video-only and 1080 combined the distances
    // are 1440, 1080 and 1080: the second row wins on distance, then the third on the tie.
    if ((dist >= 0 && dist < best) || (std::abs(dist) == best && !videoOnly)) {
      c.Row = static_cast<NativeInt>(i);
      best = std::abs(dist);
      c.VideoOnly = videoOnly;
    }
  }
  // There is no break, so the last m4a row of the listing is the one kept.
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].Extension == u"m4a") c.Audio = static_cast<NativeInt>(i);
  return c;
}

// "Song [abc].webm" becomes "Song". The bracket part is cut only when the name ends in "]" and
// something stands before it, so "Song [live] take" stays whole. The result can be empty, which
// the caller must handle.
UnicodeString MergedBaseName(const UnicodeString& videoFile) {
  UnicodeString name = ExtractFileName(videoFile);
  if (const size_t dot = name.rfind(u'.'); dot != UnicodeString::npos) name = name.substr(0, dot);
  const size_t br = name.find(u" [");
  if (br != UnicodeString::npos && br > 0 && !name.empty() && name.back() == u']') name = name.substr(0, br);
  return name;
}

UnicodeString GetKaraokeVideo(const UnicodeString& rawUrl, const UnicodeString& moveToFolder) {
  const UnicodeString url = CleanYTURL(rawUrl);
  Log(kRule);
  Log(u"[YTDL] GetKaraokeVideoYTDLP starting");
  Log(u"[YTDL] URL: " + url);
  Log(u"[YTDL] MoveToFolder: " + moveToFolder);
  // Comes before anything is run, so an unsupported link raises before yt-dlp is started, even for
  // its update.
  CheckDownloadLink(url);
  UpdateIfNeeded(nullptr);
  Log(u"[YTDL] Fetching available formats...");
  const std::vector<TytdlFormat> rows = GetFormats(url);
  Log(u"[YTDL] Got " + IntToStr(static_cast<Int64>(rows.size())) + u" formats");
  if (rows.empty()) {
    Log(u"[YTDL] ERROR: No formats returned! Download will fail.");
    return u"";
  }
  Log(u"[YTDL] Available formats:");
  for (const TytdlFormat& f : rows)
    Log(u"[YTDL]   [" + f.Code + u"] " + f.Extension + u" " + IntToStr(f.Width) + u"x" + IntToStr(f.Height) +
        u" proto=" + f.Protocol + u" note=" + f.Note);
  const TKaraokeChoice c = ChooseKaraokeFormats(rows);
  if (c.Pass == 1 || c.Pass == 2) {
    const TytdlFormat& f = rows[static_cast<size_t>(c.Single)];
    if (c.Pass == 2)
      Log(u"[YTDL] WARNING: Selected m3u8 format - download may fail with HTTP 403 Forbidden!");
    Log(u"[YTDL] ----------------------------------------");
    Log(u"[YTDL] SELECTED: code=\"" + f.Code + u"\" ext=" + f.Extension + u" isDirect=" +
        (f.IsDirectDownload() ? u"True" : u"False"));
    const UnicodeString result = GetVideoEx(url, f.Code, moveToFolder);
    // The folder that GetVideoEx returns on failure must not reach the caller as a result, hence
    // the empty string.
    if (!IsFileResult(result)) {
      Log(u"[YTDL] ERROR: single-row download produced no file (GetVideoExYTDLP returned \"" + result +
          u"\").");
      return u"";
    }
    Log(u"[YTDL] GetKaraokeVideoYTDLP result: " + result);
    Log(kRule);
    return result;
  }
  Log(u"[YTDL] PASS 2 FAILED: No combined row found. PASS 3: merging best video-only + audio-only...");
  if (c.Pass != 3) {
    if (c.Video < 0)
      Log(u"[YTDL] PASS 3 FAILED: no usable video-only row at ANY resolution (see format table above).");
    if (c.Audio < 0) Log(u"[YTDL] PASS 3 FAILED: no usable audio-only row (see format table above).");
    Log(u"[YTDL] ERROR: No suitable format found for " + url +
        u" -- request cannot be fulfilled. If the format table above is thin, check for the DEGRADED "
        u"EXTRACTION "
        u"(missing JS runtime) warning.");
    return u"";
  }
  const TytdlFormat& v = rows[static_cast<size_t>(c.Video)];
  const TytdlFormat& a = rows[static_cast<size_t>(c.Audio)];
  Log(u"[YTDL] PASS 3 selection: video=" + v.Code + u" (" + IntToStr(v.Height) + u"p " + v.Protocol +
      u") audio=" + a.Code + u" (" + a.Extension + u" " + IntToStr(a.AudioBitrate) + u"k " + a.Protocol +
      u")");
  const UnicodeString work = MakePrivateTempFolder(PrivateMediaTempBase() + u"ytmerge/", u"k-");
  // Both parts come from the same video and can get the same file name. GetVideoEx deletes an
  // existing file of that name at its destination, so in one shared folder the second download
  // could remove the first.
  ForceDirectories(work + u"ytv");
  ForceDirectories(work + u"yta");
  const UnicodeString videoFile = GetVideoEx(url, v.Code, work + u"ytv");
  const UnicodeString audioFile = GetVideoEx(url, a.Code, work + u"yta");
  Log(u"[YTDL] PASS 3: video file=\"" + videoFile + u"\" audio file=\"" + audioFile + u"\"");
  UnicodeString result;
  if (IsFileResult(videoFile) && IsFileResult(audioFile)) {
    UnicodeString name = MergedBaseName(videoFile);
    ForceDirectories(moveToFolder);
    // A tick value stands in for an empty name, since the output would otherwise be called just
    // ".mp4".
    if (name.empty()) name = u"ytmerge_" + IntToStr(GetTicker());
    const UnicodeString output = Slash(moveToFolder) + name + u".mp4";
    result = FF2025_Merge(videoFile, audioFile, output);
    if (IsFileResult(result)) {
      Log(u"[YTDL] merged OK: " + result);
    } else {
      Log(u"[YTDL] ERROR: merge produced no output file!");
      Log(u"[YTDL] PASS 3 ERROR: ffmpeg merge produced no file (video=" + v.Code + u" audio=" + a.Code +
          u").");
      result.clear();
    }
    DeleteQuietly(videoFile);
    DeleteQuietly(audioFile);
    Log(u"[YTDL] GetKaraokeVideoYTDLP merged result: " + result);
  } else {
    Log(u"[YTDL] PASS 3 ERROR: a download produced no file -- merge refused.");
  }
  // Must follow the merge, which reads both parts from this folder. The merged file is written to
  // the target folder and is not affected.
  RemoveFolderNoFollow(work);
  Log(kRule);
  return result;
}

// Follows the same path as the karaoke download, but with its own chooser and with an optional
// second log for the caller. The work folder is created first and removed at the end even when a
// single row is downloaded and it stays unused.
UnicodeString GetMusicVideo(const UnicodeString& rawUrl, const UnicodeString& moveToFolder,
                            const TLocalLog& localLog) {
  const UnicodeString url = CleanYTURL(rawUrl);
  if (localLog) localLog(u"YTDL " + url);
  CheckDownloadLink(url);
  const UnicodeString work = MakePrivateTempFolder(PrivateMediaTempBase() + u"ytmerge/", u"m-");
  if (localLog) localLog(u"tempFolder=" + work);
  UpdateIfNeeded(localLog);
  if (localLog) localLog(u"getting formats");
  const std::vector<TytdlFormat> rows = GetFormats(url, localLog);
  const TMusicChoice c = ChooseMusicFormats(rows);
  UnicodeString result;
  // Only a video-only row needs the merge; a combined row, or no row at all, takes the other
  // branch.
  if (c.Row >= 0 && c.VideoOnly) {
    const TytdlFormat& v = rows[static_cast<size_t>(c.Row)];
    if (localLog)
      localLog(u"better>" + IntToStr(v.Width) + u"x" + IntToStr(v.Height) + u" " + v.Extension + u" note:" +
               v.Note);
    ForceDirectories(work + u"ytv");
    ForceDirectories(work + u"yta");
    const UnicodeString videoFile = GetVideoEx(url, v.Code, work + u"ytv");
    if (localLog) localLog(u"VIDEO only found, seeking audio");
    const UnicodeString audioCode = c.Audio >= 0 ? rows[static_cast<size_t>(c.Audio)].Code : v.Code;
    if (localLog && c.Audio >= 0) localLog(u"AUDIO found code:" + audioCode);
    if (localLog) localLog(u"getting audio");
    const UnicodeString audioFile = GetVideoEx(url, audioCode, work + u"yta");
    if (localLog) localLog(u"merging audio and video");
    if (IsFileResult(videoFile) && IsFileResult(audioFile)) {
      ForceDirectories(moveToFolder);
      // Only the extension changes here, so the " [id]" part stays, unlike in the karaoke name:
      // "Song [abc].webm" becomes "Song [abc].mp4".
      const UnicodeString output = Slash(moveToFolder) + ChangeFileExt(ExtractFileName(videoFile), u".mp4");
      result = FF2025_Merge(videoFile, audioFile, output, localLog);
      if (!IsFileResult(result)) {
        if (localLog) localLog(u"ERROR: merge produced no output file");
        result.clear();
      }
      if (localLog) localLog(u"mkay");
      DeleteQuietly(videoFile);
      DeleteQuietly(audioFile);
      if (result.empty()) {
        if (localLog) localLog(u"ffmpeg merge produced no file");
        Log(u"[YTDL] GetMusicVideoYTDLP ERROR: ffmpeg merge produced no file (code=" + audioCode + u").");
      }
    } else {
      if (localLog)
        localLog(u"a download produced no file -- merge refused. video=\"" + videoFile + u"\" audio=\"" +
                 audioFile + u"\"");
      Log(u"[YTDL] GetMusicVideoYTDLP ERROR: a download produced no file -- merge refused.");
    }
  } else {
    // An empty code stands for "no row". GetVideoEx then downloads nothing and returns the folder,
    // which the test below turns into an empty result, so an empty listing needs no branch of its
    // own.
    const UnicodeString code = c.Row >= 0 ? rows[static_cast<size_t>(c.Row)].Code : UnicodeString();
    result = GetVideoEx(url, code, moveToFolder);
    if (!IsFileResult(result)) {
      Log(u"[YTDL] GetMusicVideoYTDLP ERROR: single-row download produced no file (GetVideoExYTDLP returned "
          u"\"" +
          result + u"\").");
      if (localLog) localLog(u"single-row download produced no file");
      result.clear();
    }
  }
  RemoveFolderNoFollow(work);
  return result;
}

}  // namespace zp
