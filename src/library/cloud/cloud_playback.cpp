// Playback preparation: every media file a track needs is found among the files it had prepared before,
// local substitutes and cloud candidates (downloaded through the cache), converted once into the derived
// folder when no library holds it in a playable form, unpacked once from its karaoke archive, and the
// results written into the track's params file, where the deck's loader reads them.
#include <array>
#include <filesystem>
#include <functional>
#include <map>

#include "audio/media/media_names.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/formats/zip_routines.h"
#include "foundation/strings/validation.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_fetch.h"
#include "library/cloud/cloud_identity.h"
#include "library/cloud/cloud_internal.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

using namespace cloud;

namespace {

// Makes one track playable and records where its files are. PreparePlayback runs a TPreparation,
// which loads the params file, checks that it belongs to this user and library, repairs its
// metadata if needed and lets KaraokeMedia or VideoMedia fill Video and Audio. Both ask Resolve
// for each file, which tries earlier results, then local files, then cloud candidates; what is
// still lacking is unpacked or converted and queued for upload. The parsed params are the shared
// state: Run writes the keys listed here at the end, and Prepared reads them on the next run.
constexpr const char16_t* kPreparedKeys[] = {u"CloudVideoFile", u"CloudAudioFile", u"CloudHueFile",
                                             u"CloudTurbFile", u"CloudScriptFile"};
// KaraokeMedia wants an MP4 version of media with these extensions; others, such as .cdg, are used
// as they are.
constexpr const char16_t* kVideoExts[] = {u".mp4", u".m4v", u".mkv", u".avi", u".webm",
                                          u".flv", u".wmv", u".mov", u".mpg", u".mpeg"};

bool SameAsciiText(UnicodeStringView a, UnicodeStringView b) {
  return LowerCase(a) == LowerCase(b);
}

bool EndsWithAscii(UnicodeStringView s, UnicodeStringView tail) {
  // The size test comes first because the subtraction is unsigned and would wrap for a string
  // shorter than the tail.
  return s.size() >= tail.size() && SameAsciiText(s.substr(s.size() - tail.size()), tail);
}

// ChangeFileExt of a name: its last extension replaced, or removed for an empty ext.
UnicodeString WithExt(const UnicodeString& name, UnicodeStringView ext) {
  const size_t slash = name.find_last_of(u"/\\");
  const size_t dot = name.rfind(u'.');
  // A dot inside a folder name is no extension: "v1.0/song" with ".mp3" becomes "v1.0/song.mp3",
  // while "clip.avi.x" becomes "clip.avi.mp3".
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash))
    return name + UnicodeString(ext);
  return name.substr(0, dot) + UnicodeString(ext);
}

// Strips control characters as well as spaces, so a checksum file's trailing line break does not
// spoil comparisons; a blank text gives an empty one.
UnicodeString Trimmed(const UnicodeString& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return s.substr(a, b - a);
}

// Missing and unreadable files both give an empty text, which callers take as "no checksum
// recorded" and never as a match.
UnicodeString TrimmedFile(const UnicodeString& path) {
  if (!CloudFileExists(path)) return u"";
  try {
    return Trimmed(CloudReadText(path));
  } catch (const std::exception&) {
    return u"";
  }
}

// Works on the text of the path without resolving links, so that two paths can be compared by
// prefix.
UnicodeString Absolute(const UnicodeString& path) {
  return UTF8ToString(std::filesystem::absolute(CloudOS(path)).lexically_normal().string());
}

// A derived file counts as present when it exists beside a ".verified" file holding its current MD5.
bool DerivedPresent(const UnicodeString& path) {
  if (!CloudFileExists(path)) return false;
  // A conversion that was cut short leaves its output without a ".verified" file, so it counts as
  // absent and is made again. The check reads the whole file to hash it.
  const UnicodeString want = TrimmedFile(path + u".verified");
  return !want.empty() && SameAsciiText(want, MD5File(path));
}

// One run of PreparePlayback.
class TPreparation {
 public:
  TPreparation(TCloudLibraryCache& cache, const UnicodeString& paramsFile, bool karaoke, bool local)
      : C(cache), ParamsFile(paramsFile), Karaoke(karaoke), Local(local), P(NewNVList()) {}

  void Run();

 private:
  TCloudLibraryCache& C;
  UnicodeString ParamsFile;
  // Local allows a track without a cloud file id and rules out recovering its metadata from the
  // cloud.
  bool Karaoke, Local;
  TNVList P;
  Int64 WHID = 0, FileID = 0;
  // O holds CloudOriginalName, from which the names of media and sidecars are built. An empty
  // Video or Audio means "not found yet"; each step fills only what the ones before it left empty.
  UnicodeString O, Video, Audio;

  // Clears first because it runs again after WriteMetadata, when keys of the replaced text must
  // not linger.
  void Load() {
    P->Clear();
    P->LoadFromString(CloudReadText(ParamsFile), false);
  }
  UnicodeString Value(UnicodeStringView key, UnicodeStringView def = u"") const {
    return P->GetItemEx(key, UnicodeString(def));
  }
  // An empty result means no checksum is recorded, and the search then goes by name.
  UnicodeString SavedHash(const UnicodeString& name) const {
    if (name.empty()) return u"";
    return Value(u"FileChecksum_" + CloudLeaf(name));
  }
  TCloudLibrarySource& Source() const {
    if (!C.Source) throw ECloudLibrary(u"No cloud source to prepare playback");
    return *C.Source;
  }
  UnicodeString Resolve(const UnicodeString& name, const UnicodeString& hash, bool required);
  UnicodeString Prepared(const UnicodeString& name, const UnicodeString& hash);
  UnicodeString Optional(const UnicodeString& ext);
  void ResolveArchive(UnicodeString media, const UnicodeString& mediaHash, const UnicodeString& an);
  void RecoverVideoMetadata();
  void KaraokeMedia();
  void VideoMedia();
  // The folder is named by the source's MD5, so a changed source gets a new folder and never meets
  // results made from its old content. Each call hashes the source.
  UnicodeString DerivedFolder(const UnicodeString& source) const {
    return C.Root + u"/derived/" + MD5File(source) + u"/";
  }
  // Keeps the rule DerivedPresent relies on: the ".verified" file is written only after the output
  // was found to be non-empty. Admit then reports the real size to the cache.
  void Publish(const UnicodeString& made, const char16_t* failure) {
    if (CloudFileSize(made) <= 0) throw ECloudLibrary(failure);
    CloudAtomicText(made + u".verified", MD5File(made));
    C.Admit(made, CloudFileSize(made));
  }
};

// A file an earlier preparation left in the cache, still holding its expected content.
UnicodeString TPreparation::Prepared(const UnicodeString& name, const UnicodeString& hash) {
  // The closing slash keeps a neighbour out: "/data/cache2/a.mp3" would otherwise pass as lying
  // under "/data/cache".
  const UnicodeString root = Absolute(C.Root) + u"/";
  for (const char16_t* key : kPreparedKeys) {
    const UnicodeString p = Value(key);
    if (p.empty() || !CloudFileExists(p)) continue;
    const UnicodeString abs = Absolute(p);
    if (abs.rfind(root, 0) != 0) continue;
    if (!name.empty() && !SameAsciiText(CloudLeaf(name), CloudLeaf(p))) continue;
    UnicodeString expected = hash;
    // The expected MD5 comes from the first place that has one: the caller's hash, the ".verified"
    // file, the ".receipt" file, and last the folder name for files under local/. Without any of
    // them the file is not reused.
    if (expected.empty()) expected = TrimmedFile(p + u".verified");
    if (expected.empty() && CloudFileExists(p + u".receipt")) {
      const UnicodeString receipt = TrimmedFile(p + u".receipt");
      if (receipt.find(u"|exact-size-v2") == UnicodeString::npos) continue;
      // The checksum is the second field. In "n|abc|exact-size-v2" the bars are at 1 and 5, so
      // substr(2, 3) gives "abc".
      const size_t a = receipt.find(u'|');
      const size_t b = receipt.find(u'|', a + 1);
      expected = receipt.substr(a + 1, b - a - 1);
    }
    // For Root/local/abc/song.mp3 the folder name "abc" serves as the checksum.
    if (expected.empty() && abs.rfind(root + u"local/", 0) == 0) expected = CloudNameOf(CloudFolderOf(abs));
    if (expected.empty() || !SameAsciiText(MD5File(p), expected)) continue;
    try {
      CheckCloudAudioContainer(p, name);
      return p;
    } catch (const std::exception& e) {
      CloudLog(u"[CLOUD] cached candidate rejected name=" + name + u" reason=" +
               C.Redacted(ExceptionMessage(e)));
    }
  }
  return u"";
}

// Returns the first usable path in the order prepared, local, cloud. Failures of single sources
// are logged and the search goes on; in the end a required file throws and an optional one gives
// an empty string.
UnicodeString TPreparation::Resolve(const UnicodeString& name, const UnicodeString& hash, bool required) {
  if (name.empty() && hash.empty()) {
    if (required) throw ECloudLibrary(u"Cloud metadata lacks required media name");
    return u"";
  }
  // Every path Resolve hands out is marked used at once, so that no later download of this preparation
  // evicts its media group.
  if (UnicodeString p = Prepared(name, hash); !p.empty()) {
    C.MarkUsed(p);
    return p;
  }
  UnicodeString local;
  try {
    local = Source().LocalFile(name, hash);
    if (!local.empty()) {
      CheckCloudAudioContainer(local, name);
      // A local copy is also queued for upload. This is inside the try block, so a file that can't
      // be checksummed is rejected and the cloud is asked instead.
      C.QueueUpload(WHID, local, name);
      C.MarkUsed(local);
      return local;
    }
  } catch (const std::exception& e) {
    CloudLog(u"[CLOUD] local candidate rejected name=" + name + u" reason=" +
             C.Redacted(ExceptionMessage(e)));
  }
  TCloudLibraryFiles candidates;
  try {
    candidates = Source().Candidates(WHID, name, hash);
  } catch (const std::exception& e) {
    // A failed lookup leaves the list empty, so it ends like a search without results.
    CloudLog(u"[CLOUD] lookup failed name=" + name + u" reason=" + C.Redacted(ExceptionMessage(e)));
  }
  for (const TCloudLibraryFile& c : candidates) {
    // Stands outside the inner try on purpose of effect: a candidate from a library this user
    // can't read ends the whole search instead of being skipped as a bad download would be.
    if (c.WHID != WHID && !Source().CanReadLibrary(c.WHID))
      throw ECloudLibrary(u"Cloud asset crossed library boundary");
    try {
      const UnicodeString path = C.CacheAsset(c);
      CloudLog(u"[CLOUD] resolved library=" + IntToStr(c.WHID) + u" name=" + name + u" file=" +
               IntToStr(c.FileID));
      return path;
    } catch (const std::exception& e) {
      CloudLog(u"[CLOUD] candidate failed file=" + IntToStr(c.FileID) + u" name=" + name + u" reason=" +
               C.Redacted(ExceptionMessage(e)));
    }
  }
  CloudLog(u"[CLOUD] resolve unavailable name=" + name);
  if (required) throw ECloudLibrary(u"Required cloud media not ready: " + name);
  return u"";
}

// A sidecar must not stop playback, so errors end as an empty path.
UnicodeString TPreparation::Optional(const UnicodeString& ext) {
  const UnicodeString name = WithExt(O, ext);
  try {
    const UnicodeString hash = SavedHash(name);
    // The library id is part of the key, so a miss in one library does not hide the same name in
    // another.
    const UnicodeString key = IntToStr(WHID) + u"|" + LowerCase(name);
    if (SidecarMissing(key, false)) return u"";
    UnicodeString found = Resolve(name, hash, false);
    // The recorded checksum may be out of date, so a search that failed with it is repeated by
    // name alone.
    if (found.empty() && !hash.empty()) found = Resolve(name, u"", false);
    if (found.empty()) SidecarMissing(key, true);
    return found;
  } catch (const std::exception& e) {
    CloudLog(u"Optional cloud sidecar unavailable: " + name + u": " + C.Redacted(ExceptionMessage(e)));
    return u"";
  }
}

// Fills whichever of Video and Audio is still empty from the karaoke archive. The .parc text names
// the archive and its MD5; the archive is resolved, unpacked once and searched for the members.
void TPreparation::ResolveArchive(UnicodeString media, const UnicodeString& mediaHash,
                                  const UnicodeString& an) {
  UnicodeString arcName = Value(u"ArcFile"), arcHash;
  for (LongInt i = 0; i < P->GetItemCount(); ++i) {
    const TNameValuePair* pair = P->GetItemByIndex(i);
    // The prefix "filechecksum_" has 13 characters, so "FileChecksum_song.parc" yields the name
    // "song.parc" and its value the checksum. The first such pair overrides ArcFile.
    if (pair->Name.size() > 13 && LowerCase(pair->Name).rfind(u"filechecksum_", 0) == 0 &&
        SameAsciiText(ExtOf(pair->Name), u".parc")) {
      arcName = pair->Name.substr(13);
      arcHash = pair->Value;
      break;
    }
  }
  // Without archive information this returns quietly; KaraokeMedia then decides whether the
  // missing files are fatal.
  if (arcName.empty()) return;
  UnicodeString text;
  const UnicodeString parcLocal = Source().LocalFile(arcName, arcHash);
  if (!parcLocal.empty()) {
    text = CloudReadText(parcLocal);
  } else {
    TCloudLibraryFiles cands = Source().Candidates(WHID, arcName, arcHash);
    if (cands.empty() && !arcHash.empty()) {
      cands = Source().Candidates(WHID, arcName, u"");
      if (!cands.empty()) CloudLog(u"[CLOUD] archive metadata checksum stale, matched by name=" + arcName);
    }
    if (cands.empty()) throw ECloudLibrary(u"Cloud archive metadata not ready: " + arcName);
    if (cands.front().WHID != WHID && !Source().CanReadLibrary(cands.front().WHID))
      throw ECloudLibrary(u"Archive metadata crossed library boundary");
    text = C.GetMetadataText(cands.front());
  }
  TNVList arc = NewNVList();
  arc->LoadFromString(text, false);
  const UnicodeString arcFile = arc->GetItemEx(u"RelativeFileName", arc->GetItemEx(u"FileName", u""));
  const UnicodeString archive = Resolve(arcFile, arc->GetItemEx(u"MD5", u""), true);
  const UnicodeString sum = LowerCase(MD5File(archive));
  if (sum.empty()) throw ECloudLibrary(u"Cannot verify cached archive");
  const UnicodeString root = Absolute(C.Root) + u"/";
  // The archive's MD5 in the folder name keeps extractions of different versions apart.
  UnicodeString folder = CloudFolderOf(archive) + u"/extracted-" + sum;
  // An archive outside the cache, in a place the source does not want written to, is unpacked
  // under derived/ instead of beside itself.
  if (Absolute(archive).rfind(root, 0) != 0 && !Source().WritesBeside(archive))
    folder = C.Root + u"/derived/" + sum + u"/extracted-" + sum;
  {
    TNamedHold hold(u"cloud-cache-extract:" + C.Root + u":0");
    // ".complete" is written after unpacking, so an interrupted extraction lacks it and is
    // repeated. The hold keeps two preparations from unpacking at the same time.
    if (!SameAsciiText(TrimmedFile(folder + u"/.complete"), sum)) {
      // The unpacked size is not known yet, so room is made by the archive's size; Admit later
      // gets the real total.
      C.MakeRoom(CloudFileSize(archive));
      CloudForceFolders(folder);
      if (!UnzipFile(archive, folder)) throw ECloudLibrary(u"Cannot extract cloud archive");
      CloudAtomicText(folder + u"/.complete", sum);
      C.Admit(folder, FolderBytes(folder));
    }
  }
  if (Video.empty()) Video = FindArchiveMember(folder, CloudLeaf(media));
  if (Audio.empty()) {
    Audio = FindArchiveMember(folder, CloudLeaf(an));
    // The .wav guess applies only when the metadata names no audio member; an explicit name is not
    // replaced by another.
    if (Audio.empty() && Value(u"ExtractedAudioFile").empty())
      Audio = FindArchiveMember(folder, WithExt(CloudLeaf(an), u".wav"));
  }
  if (!Video.empty() && !mediaHash.empty() && !SameAsciiText(MD5File(Video), mediaHash))
    throw ECloudLibrary(u"Cloud archive member checksum mismatch");
  if (!Video.empty()) C.MarkUsed(Video);
  if (!Audio.empty()) C.MarkUsed(Audio);
}

void TPreparation::KaraokeMedia() {
  // Falls back from ExtractedVideoFile to RelativeFileName to FileName, each standing in when the
  // one before has no entry.
  UnicodeString media = Value(u"ExtractedVideoFile", Value(u"RelativeFileName", Value(u"FileName")));
  UnicodeString mediaHash = media.empty() ? UnicodeString() : SavedHash(media);
  if (mediaHash.empty()) mediaHash = Value(u"MD5", Value(u"FileChecksum"));
  const UnicodeString extractedAudio = Value(u"ExtractedAudioFile");
  UnicodeString pn, prepared;
  bool isVideo = false;
  for (const char16_t* e : kVideoExts) isVideo = isVideo || SameAsciiText(ExtOf(media), e);
  if (isVideo) {
    // The extension is added, not replaced: "song.avi" asks for "song.avi.mp4". A non-empty pn
    // also tells the end of this method that the video must be an MP4.
    pn = CloudLeaf(media) + u".mp4";
    prepared = Resolve(pn, SavedHash(pn), false);
    if (!prepared.empty()) {
      const UnicodeString an = extractedAudio.empty() ? WithExt(CloudLeaf(media), u".mp3") : extractedAudio;
      const UnicodeString a = Resolve(an, SavedHash(an), false);
      // The shortcut needs both halves ready, the MP4 and an MP3. Otherwise the original media is
      // fetched below, though a found MP4 is kept in prepared and not converted again.
      if (!a.empty() && EndsWithAscii(a, u".mp3")) {
        Video = prepared;
        Audio = a;
        return;
      }
    }
  }
  Video = Resolve(media, mediaHash, false);
  // Media found by checksum alone takes its name from the resolved file, as the audio name is
  // built from it.
  if (media.empty() && !Video.empty()) media = CloudNameOf(Video);
  UnicodeString an = extractedAudio.empty() ? WithExt(CloudLeaf(media), u".mp3") : extractedAudio;
  Audio = Resolve(an, SavedHash(an), false);
  if (Audio.empty() && extractedAudio.empty()) {
    const UnicodeString wav = WithExt(an, u".wav");
    Audio = Resolve(wav, SavedHash(wav), false);
  }
  // When the video came out of an unpacked archive, its sound may lie beside it, which saves
  // resolving the archive again.
  if (Audio.empty() && !Video.empty()) {
    Audio = ExtractedSibling(Video, CloudLeaf(an));
    if (Audio.empty() && extractedAudio.empty())
      Audio = ExtractedSibling(Video, WithExt(CloudLeaf(an), u".wav"));
    if (!Audio.empty())
      CloudLog(u"[CLOUD] audio from the archive already extracted with the video: " + Audio);
  }
  if (Video.empty() || Audio.empty()) ResolveArchive(media, mediaHash, an);
  if (Video.empty()) throw ECloudLibrary(u"Required cloud video/CDG not ready: " + media);
  // s is the file to encode the MP3 from; empty means Audio is already MP3 or WAV. A .cdg carries
  // graphics without sound, so a separate .wma or .ogg is sought for it; any other video supplies
  // its own sound.
  UnicodeString s;
  if (!Audio.empty()) {
    if (!EndsWithAscii(Audio, u".mp3") && !EndsWithAscii(Audio, u".wav")) s = Audio;
  } else if (SameAsciiText(ExtOf(Video), u".cdg")) {
    const UnicodeString wma = WithExt(an, u".wma");
    s = Resolve(wma, SavedHash(wma), false);
    if (s.empty()) {
      const UnicodeString ogg = WithExt(an, u".ogg");
      s = Resolve(ogg, SavedHash(ogg), false);
    }
  } else {
    s = Video;
  }
  if (!s.empty()) {
    an = WithExt(an, u".mp3");
    const UnicodeString dd = DerivedFolder(s);
    const UnicodeString d = dd + CloudLeaf(an);
    {
      TNamedHold hold(u"cache-derived:" + dd);
      CloudForceFolders(dd);
      // Tested under the hold, so a second preparation that waited for the first finds the
      // finished file instead of encoding it again.
      if (!DerivedPresent(d)) {
        C.MakeRoom(CloudFileSize(s));
        Source().ConvertMissing(s, u"", d);
        if (CloudFileSize(d) <= 0) throw ECloudLibrary(u"Audio conversion produced no media");
        Publish(d, u"Audio conversion produced no media");
      }
    }
    Audio = d;
    C.MarkUsed(d);
    C.QueueUpload(WHID, d, an);
  }
  if (Audio.empty()) throw ECloudLibrary(u"Required prepared cloud audio not ready: " + an);
  // The video comes after the audio because s may be the original Video, which is replaced by the
  // MP4 here.
  if (!pn.empty()) {
    if (prepared.empty()) {
      const UnicodeString dd = DerivedFolder(Video);
      CloudForceFolders(dd);
      TNamedHold hold(u"cache-derived:" + dd);
      prepared = dd + CloudLeaf(pn);
      if (!DerivedPresent(prepared)) {
        CloudLog(u"[CACHE] convert karaoke video source=" + Video + u" video=" + prepared);
        C.MakeRoom(CloudFileSize(Video));
        Source().ConvertMissing(Video, prepared, u"");
        Publish(prepared, u"Karaoke video conversion produced no media");
      }
      C.MarkUsed(prepared);
      // Queued under the prepared name, so a later preparation can resolve the MP4 directly
      // instead of converting.
      C.QueueUpload(WHID, prepared, pn);
    }
    Video = prepared;
  }
}

// For an original name "clip.avi.x" this looks for "clip.avi.mp4" and "clip.avi.mp3", and only if
// one is lacking for the main file "clip.avi" to make it from.
void TPreparation::VideoMedia() {
  const UnicodeString vn = WithExt(O, u".mp4"), an = WithExt(O, u".mp3");
  Video = Resolve(vn, SavedHash(vn), false);
  Audio = Resolve(an, SavedHash(an), false);
  if (!Video.empty() && !Audio.empty()) return;
  const UnicodeString mn = WithExt(O, u"");
  UnicodeString main = Resolve(mn, SavedHash(mn), false);
  // Without the main file, an existing MP4 can still supply the missing sound. A lone MP3 can't
  // supply pictures, so that case throws.
  if (main.empty()) main = Video;
  if (main.empty()) throw ECloudLibrary(u"Main source unavailable; cannot generate missing media: " + mn);
  // A song without pictures (an MP3, a FLAC) has no video to make: the deck shows a stand-in. An MP3
  // is already the sound the deck plays, so it is played as it is rather than encoded again.
  const bool audioOnly = IsAudioOnlyMedia(main);
  if (audioOnly && Audio.empty() && EndsWithAscii(main, u".mp3")) Audio = main;
  if (audioOnly && !Audio.empty()) return;
  const UnicodeString dd = DerivedFolder(main);
  CloudForceFolders(dd);
  TNamedHold hold(u"cache-derived:" + dd);
  // An empty output name means there is nothing to make for that half. Both are collected first so
  // that one conversion call reads the source for video and audio together.
  UnicodeString videoOut, audioOut;
  if (Video.empty() && !audioOnly) {
    Video = dd + CloudLeaf(vn);
    if (!DerivedPresent(Video)) videoOut = Video;
  }
  if (Audio.empty()) {
    Audio = dd + CloudLeaf(an);
    if (!DerivedPresent(Audio)) audioOut = Audio;
  }
  if (!videoOut.empty() || !audioOut.empty()) {
    CloudLog(u"[CACHE] convert missing source=" + main + u" video=" + videoOut + u" audio=" + audioOut);
    C.MakeRoom(CloudFileSize(main));
    Source().ConvertMissing(main, videoOut, audioOut);
    if (!videoOut.empty()) Publish(videoOut, u"Video conversion produced no media");
    if (!audioOut.empty()) Publish(audioOut, u"Audio conversion produced no media");
  }
  // The prefix picks out files from the derived folder, whether made now or reused; those from
  // Resolve were marked there already.
  if (Video.rfind(dd, 0) == 0) {
    C.MarkUsed(Video);
    C.QueueUpload(WHID, Video, vn);
  }
  if (Audio.rfind(dd, 0) == 0) {
    C.MarkUsed(Audio);
    C.QueueUpload(WHID, Audio, an);
  }
}

// Replaces unusable video metadata with that of a same-named file from a library this user may
// read. The text is written under this track's own identity, and the first candidate that passes
// the checks wins.
void TPreparation::RecoverVideoMetadata() {
  if (Local) throw ECloudLibrary(u"Local video metadata identity mismatch: " + O);
  TCloudLibraryFile target = Source().FileInfo(FileID);
  // When the source's entry does not describe this track, a minimal target is built from the
  // params, so the text is not written for another file.
  if (target.FileID != FileID || target.WHID != WHID || !SameAsciiText(target.Name, O)) {
    target = TCloudLibraryFile();
    target.FileID = FileID;
    target.WHID = WHID;
    target.Name = O;
  }
  for (const TCloudLibraryFile& c : Source().Candidates(WHID, O, u"")) {
    if (!SameAsciiText(c.Name, O) || (c.WHID != WHID && !Source().CanReadLibrary(c.WHID))) continue;
    try {
      const UnicodeString text = C.GetMetadataText(c);
      TNVList list = NewNVList();
      list->LoadFromString(text, false);
      // Checked before writing, so a candidate for a different song never replaces the params.
      CheckVideoMetadataIdentity(list.get(), O);
      C.WriteMetadata(target, text, false);
      Load();
      CloudLog(u"[CLOUD] metadata recovered file=" + IntToStr(FileID) + u" from_library=" + IntToStr(c.WHID) +
               u" from_file=" + IntToStr(c.FileID));
      return;
    } catch (const std::exception& e) {
      CloudLog(u"[CLOUD] metadata recovery rejected file=" + IntToStr(c.FileID) + u" reason=" +
               C.Redacted(ExceptionMessage(e)));
    }
  }
  throw ECloudLibrary(u"No valid cloud metadata for " + O);
}

void TPreparation::Run() {
  Load();
  WHID = P->GetItemEx(u"CloudWHID", Int64(0));
  FileID = P->GetItemEx(u"CloudFileID", Int64(0));
  // A params file without CloudUserID reads as -1 and so does not match an ordinary user id. A
  // local track needs no file id but still needs a library.
  if ((FileID < 1 && !Local) || WHID < 1 || P->GetItemEx(u"CloudUserID", Int64(-1)) != C.UserID)
    throw ECloudLibrary(u"Cloud metadata identity mismatch");
  O = Value(u"CloudOriginalName");
  try {
    // Pending metadata is fetched now, and the params are reloaded before anything is resolved
    // from them.
    if (P->GetItemEx(u"CloudMetadataPending", false)) {
      const TCloudLibraryFile entry = Source().FileInfo(FileID);
      if (entry.WHID != WHID) throw ECloudLibrary(u"Metadata library changed");
      C.WriteMetadata(entry, C.GetMetadataText(entry), false);
      Load();
    }
    if (!Karaoke) CheckVideoMetadataIdentity(P.get(), O);
  } catch (const std::exception& e) {
    CloudLog(u"[CLOUD] metadata rejected file=" + IntToStr(FileID) + u" reason=" +
             C.Redacted(ExceptionMessage(e)));
    // Recovery relies on the video identity check, so karaoke metadata errors go straight to the
    // caller.
    if (Karaoke) throw;
    RecoverVideoMetadata();
  }
  CloudLog(u"[CLOUD] prepare metadata=" + ParamsFile + u" library=" + IntToStr(WHID) + u" file=" +
           IntToStr(FileID) + u" original=" + O + u" karaoke=" + (Karaoke ? u"True" : u"False"));
  // Queues the local original even when the finished MP4 and MP3 mean that VideoMedia never asks
  // for it.
  if (Local && !Karaoke) {
    const UnicodeString main = WithExt(O, u"");
    const UnicodeString found = Source().LocalFile(main, SavedHash(main));
    if (!found.empty()) C.QueueUpload(WHID, found, main);
  }
  if (Karaoke)
    KaraokeMedia();
  else
    VideoMedia();
  // Sidecars that were not found stay empty and are written as empty keys, which replaces paths
  // from an earlier run.
  const UnicodeString hue = Optional(u".hue"), turb = Optional(u".turb"), script = Optional(u".txt");
  SetNV(P.get(), u"CloudAudioFile", Audio);
  SetNV(P.get(), u"CloudVideoFile", Video);
  SetNV(P.get(), u"CloudHueFile", hue);
  SetNV(P.get(), u"CloudTurbFile", turb);
  SetNV(P.get(), u"CloudScriptFile", script);
  SetNV(P.get(), u"CloudPrepared", u"true");
  SetNV(P.get(), u"PlaybackCached", u"true");
  for (const UnicodeString* f : std::array<const UnicodeString*, 5>{&Video, &Audio, &hue, &turb, &script})
    if (!f->empty()) C.MarkUsed(*f);
  CloudLog(u"[CLOUD] prepared video=" + Video + u" audio=" + Audio + u" hue=" + hue + u" turbulence=" + turb);
  // The whole list is written back, so keys not touched here survive. It comes last: if a required
  // file is missing, the exception leaves before these results are recorded.
  UnicodeString text;
  for (LongInt i = 0; i < P->GetItemCount(); ++i) {
    const TNameValuePair* pair = P->GetItemByIndex(i);
    text += pair->Name + u"=" + pair->Value + u"\n";
  }
  CloudAtomicText(ParamsFile, text);
}

}  // namespace

namespace {
// When empty, SidecarMissing uses GetTicker.
std::function<Int64()> GMissingTicker;  // under "cloud-cache-missing"
}  // namespace

// Does two jobs: with mark it records the miss and returns false, without it it tells whether a
// recorded miss is still recent. With CloudMissingSidecarMs at 500 and a miss at 1000, a query at
// 1499 gives true and one at 1500 false, so the search is made again. A window of zero or less
// turns the memory off. Nothing is saved to disk.
bool SidecarMissing(const UnicodeString& key, bool mark) {
  static std::map<UnicodeString, Int64> memory;
  TNamedHold hold(u"cloud-cache-missing");
  const Int64 now = GMissingTicker ? GMissingTicker() : GetTicker();
  if (mark) {
    memory[key] = now;
    return false;
  }
  const auto it = memory.find(key);
  return CloudMissingSidecarMs > 0 && it != memory.end() && now - it->second < CloudMissingSidecarMs;
}

void SetSidecarMissingTicker(std::function<Int64()> ticker) {
  // The same hold as in SidecarMissing, so the ticker is not swapped while it is being called.
  TNamedHold hold(u"cloud-cache-missing");
  GMissingTicker = std::move(ticker);
}

void TCloudLibraryCache::PreparePlayback(const UnicodeString& paramsFile, bool karaoke, bool local) {
  const UnicodeString key = CloudTrackKey(paramsFile);
  // Clears the preparing track in its destructor, so the mark is also removed when Run throws.
  struct TRestore {
    ~TRestore() { CloudSetPreparingTrack(u""); }
  } restore;
  CloudSetPreparingTrack(key);
  TPreparation(*this, paramsFile, karaoke, local).Run();
}

}  // namespace zp
