// Naming of a track's file family.
#include <filesystem>

#include "audio/decks/playback_track.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/files/file_compare.h"
#include "foundation/files/folder_operations.h"
#include "foundation/platform/media_files.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/conversions.h"

namespace zp {

namespace {

// The folder this thread created last. Being per thread it needs no lock, and it spares a disk
// call for each name built while the base stays the same.
thread_local UnicodeString MetaPathEnsured;

// Works on the text alone, so the file need not exist: /m/vmq_metadata/../a.mp4 becomes /m/a.mp4.
// A name that cannot be resolved comes back unchanged.
UnicodeString ExpandFileName(const UnicodeString& name) {
  if (name.empty()) return name;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(StringToUTF8(name)), ec);
  if (ec) return name;
  UnicodeString out = UTF8ToString(p.lexically_normal().string());
  // A name that ended in a separator keeps it (lexically_normal leaves "dir/" as "dir/").
  return out;
}

}  // namespace

UnicodeString DeckMetaPathFromBase(const UnicodeString& baseFolder) {
  const UnicodeString meta = Slash(baseFolder) + u"vmq_metadata/";
  // A deck without a media folder only names its files: a folder made from an empty base would land
  // in whatever the working folder is.
  if (baseFolder.empty()) return meta;
  if (meta != MetaPathEnsured) {
    ForceDirectories(meta);
    MetaPathEnsured = meta;
  }
  return meta;
}

// A CloudFileID of 0, or one that is not a number, leaves the decision to PlaybackCached; text
// there that is no boolean counts as false.
bool PlaybackUsesCache(const TNameValuePairList& params) {
  Int64 id = 0;
  if (TryStrToInt64(Trim(params.GetItemEx(u"CloudFileID", u"")), id) && id != 0) return true;
  const UnicodeString cached = Trim(params.GetItemEx(u"PlaybackCached", u""));
  if (cached.empty()) return false;
  try {
    return StrToBool(cached);
  } catch (const Exception&) {
    return false;
  }
}

// Callers that already hold the lock re-enter it here. A missing key and a missing list both give
// an empty text.
UnicodeString TPlaybackTrack::ParamText(UnicodeStringView name) const {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  return Params == nullptr ? UnicodeString() : Params->GetItemEx(name, u"");
}

UnicodeString TPlaybackTrack::MetaPathBase() const {
  return DeckMetaPathFromBase(MediaPathBase.Get());
}

// Only the last extension is replaced: song.mp4.params with .mp3 gives song.mp4.mp3, still showing
// which media file it belongs to.
UnicodeString TPlaybackTrack::MetaJoined(UnicodeStringView ext) const {
  return GetAbsoluteFileName(MetaPathBase(), ChangeFileExt(ParamsFileName.Get(), ext));
}

UnicodeString TPlaybackTrack::FullParamsFileName() const {
  return ExpandFileName(GetAbsoluteFileName(MetaPathBase(), ParamsFileName.Get()));
}

UnicodeString TPlaybackTrack::GetParamsFile() const {
  return ChangeFileExt(FullParamsFileName(), u".params");
}

// Drops the last extension, so /m/vmq_metadata/song.mp4.params gives /m/vmq_metadata/song.mp4 for
// karaoke. Other media files lie one folder up: the result is then /m/vmq_metadata/../song.mp4,
// with the .. left in.
UnicodeString TPlaybackTrack::FullBasisFileName() const {
  const UnicodeString full = FullParamsFileName();
  const size_t dot = ExtractFileName(full).rfind(u'.');
  const UnicodeString basis =
      dot == UnicodeString::npos ? full : full.substr(0, ExtractFilePath(full).size() + dot);
  if (Karaoke) return basis;
  return ExtractFilePath(basis) + u"../" + ExtractFileName(basis);
}

// The cache test precedes the karaoke test, so a cloud-cached karaoke track takes its cloud name
// too. The lock spans the test and the reading of the key, so both see the same params.
UnicodeString TPlaybackTrack::FullMp3FileName() const {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  if (PlaybackUsesCache(*Params)) return ParamText(u"CloudAudioFile");
  if (Karaoke) return FinalKaraokeAudioFile();
  return MetaJoined(u".mp3");
}

UnicodeString TPlaybackTrack::FullVideoFileName() const {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  if (PlaybackUsesCache(*Params)) return ParamText(u"CloudVideoFile");
  if (Karaoke) return FinalKaraokeVideoFile();
  return MetaJoined(u".mp4");
}

UnicodeString TPlaybackTrack::FullHueFileName() const {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  if (PlaybackUsesCache(*Params)) return ParamText(u"CloudHueFile");
  if (Karaoke) return ChangeFileExt(FinalKaraokeVideoFile(), u".hue");
  return MetaJoined(u".hue");
}

// Unlike FullHueFileName, this names a karaoke track's hue file beside the params file, not beside
// the video.
UnicodeString TPlaybackTrack::GetHueFile() const {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  if (PlaybackUsesCache(*Params)) return ParamText(u"CloudHueFile");
  return ChangeFileExt(FullParamsFileName(), u".hue");
}

UnicodeString TPlaybackTrack::FullTurbFileName() const {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  if (PlaybackUsesCache(*Params)) {
    const UnicodeString turb = ParamText(u"CloudTurbFile");
    return turb.empty() ? ChangeFileExt(ParamText(u"CloudAudioFile"), u".turb") : turb;
  }
  if (Karaoke) return ChangeFileExt(FinalKaraokeAudioFile(), u".turb");
  return MetaJoined(u".turb");
}

UnicodeString TPlaybackTrack::GetScriptFile() const {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  if (PlaybackUsesCache(*Params)) return ParamText(u"CloudScriptFile");
  if (ParamsFileName.empty()) return u"";
  return ChangeFileExt(FullParamsFileName(), u".txt");
}

UnicodeString TPlaybackTrack::GetLockFile() const {
  return ChangeFileExt(FullParamsFileName(), u".lck");
}

UnicodeString TPlaybackTrack::ScreenVideoFileName() const {
  const UnicodeString standIn = StandInVideo.Get();
  return !standIn.empty() ? standIn : FullVideoFileName();
}

UnicodeString TPlaybackTrack::MainKaraokeFile() const {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  if (PlaybackUsesCache(*Params)) return ParamText(u"CloudVideoFile");
  UnicodeString relative = ParamText(u"RelativeFileName");
  if (relative.empty()) relative = ParamText(u"FileName");
  if (NeedsExtraction()) return GetAbsoluteFileName(TrackTempPath(), relative);
  UnicodeString base = ParamText(u"BaseDir");
  if (base.empty()) base = ExtractFilePath(FullParamsFileName()) + u"../";
  return ExpandFileName(GetAbsoluteFileName(base, relative));
}

UnicodeString TPlaybackTrack::FinalKaraokeVideoFile() const {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  if (PlaybackUsesCache(*Params)) return ParamText(u"CloudVideoFile");
  return MainKaraokeFile();
}

UnicodeString TPlaybackTrack::FinalKaraokeAudioFile() const {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  if (PlaybackUsesCache(*Params)) return ParamText(u"CloudAudioFile");
  const UnicodeString main = MainKaraokeFile();
  const UnicodeString found = FindAnyExtension(main, {u".mp3", u".wav"});
  if (!found.empty()) return found;
  // The extension is appended, not replaced: a.mp4 on deck 0 gives a.mp4.mp3 in the Track0 folder.
  return TrackTempPath() + ExtractFileName(main) + u".mp3";
}

// Asking for the name also creates the folder.
UnicodeString TPlaybackTrack::TrackTempPath() const {
  const UnicodeString path = PrivateMediaTempBase() + u"Karaoke/Server/Track" + IntToStr(DeckNumber) + u"/";
  ForcePrivateDirectories(path);
  return path;
}

bool TPlaybackTrack::IsZip() const {
  return !ParamText(u"ArcFile").empty();
}

// ArcFile is not the archive's path itself: the path is the FullFileName value of the list that
// NVPFil gives for it.
UnicodeString TPlaybackTrack::ZipFileName() const {
  const UnicodeString arc = ParamText(u"ArcFile");
  if (arc.empty()) return u"";
  auto h = NVPFil(arc);
  return h->o()->GetItemEx(u"FullFileName", u"");
}

UnicodeString TPlaybackTrack::GetVideoFileFromParams() const {
  return ParamText(u"FileName");
}

// The extension is replaced, so a name ending in .mp3 maps to itself and is deleted too. The try
// sits inside the loop so that one failure does not stop the remaining deletes.
void TPlaybackTrack::CleanTempFiles(const UnicodeString& fileName) {
  for (const char16_t* ext : {u".mp0", u".mp1", u".rw0", u".rw1", u".hue", u".mp3"}) {
    try {
      DeleteFile(ChangeFileExt(fileName, ext));
    } catch (const Exception&) {
      // A missing file or a failed delete is not an error here: the next load rebuilds what is left.
    }
  }
}

}  // namespace zp
