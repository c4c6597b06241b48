// Media kinds by extension, filler songs (the music and video played between singers), the player's own
// transcode names, the listing of a folder's filler videos, and the karaoke search text and media name.
// Pure functions over names (ListVideos and IsFillerSongFile look at the disk); safe on any thread.
#pragma once

#include <array>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

extern const std::array<const char16_t*, 13> AUDIO_ONLY_EXT;
extern const std::array<const char16_t*, 10> FILLER_VIDEO_EXT;
// In order of preference.
extern const std::array<const char16_t*, 5> FIRST_VIDEO_EXT;

// The file's last extension, ASCII lower-cased, equals one of the entries.
template <size_t N>
bool HasExt(UnicodeStringView file, const std::array<const char16_t*, N>& table);
bool IsAudioOnlyMedia(UnicodeStringView file);
bool IsFillerVideoMedia(UnicodeStringView file);
// The name without its last extension still ends in a media extension (song.mp4.mp4) or in ".safe".
bool IsTranscodeName(UnicodeStringView file);
bool IsFillerSongFile(UnicodeStringView file, bool allowAudio);
// The filler videos of a folder and up to four levels below it (never inside "vmq_metadata"), sorted
// without letter case.
std::vector<UnicodeString> ListVideos(const UnicodeString& folder);

// "&" becomes " and ", ASCII lower-cased, "'" dropped, other ASCII punctuation becomes a blank, blanks
// collapsed and trimmed; characters from 128 up stay.
UnicodeString KaraokeSearchText(UnicodeStringView text);
// The name after the last "/", "\" or ":", trimmed; empty for ".params" and ".parc" names.
UnicodeString KaraokeMediaName(UnicodeStringView path);

}  // namespace zp
