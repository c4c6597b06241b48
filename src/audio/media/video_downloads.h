// Karaoke and music video downloads from a web link: the format is chosen from yt-dlp's listing (480
// lines for karaoke, preferring direct downloads; the best up to 2160 lines for music videos), and when
// no single format has both picture and sound, the best video-only and audio-only formats are
// downloaded and merged.
#pragma once

#include "audio/media/yt_dlp.h"

namespace zp {

// yt-dlp's self-update ("-U") before the first download of a run. Off by default: a package-managed
// yt-dlp cannot update itself, and without network the update fails. A failed update is logged and the
// download goes on.
void SetYtDlpSelfUpdate(bool enabled);

// The karaoke choice: a single row (pass 1 direct, pass 2 any combined row), or a video-only and an
// audio-only row to merge (pass 3). Indexes into the rows, -1 when none.
struct TKaraokeChoice {
  int Pass = 0;  // 1, 2 or 3; 0 when nothing usable
  NativeInt Single = -1;
  NativeInt Video = -1;
  NativeInt Audio = -1;
};
TKaraokeChoice ChooseKaraokeFormats(const std::vector<TytdlFormat>& rows);

// The music-video row (-1 when none) and the m4a audio row to merge with a video-only one (-1: none).
struct TMusicChoice {
  NativeInt Row = -1;
  bool VideoOnly = false;
  NativeInt Audio = -1;
};
TMusicChoice ChooseMusicFormats(const std::vector<TytdlFormat>& rows);

// The merged file's name from the downloaded video part: without extension and without the " [id]"
// yt-dlp appends.
UnicodeString MergedBaseName(const UnicodeString& videoFile);

UnicodeString GetKaraokeVideo(const UnicodeString& url, const UnicodeString& moveToFolder);
UnicodeString GetMusicVideo(const UnicodeString& url, const UnicodeString& moveToFolder,
                            const TLocalLog& localLog = nullptr);

}  // namespace zp
