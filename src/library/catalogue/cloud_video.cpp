/*
 * Checks the signed-in user's cached music-video metadata against the cloud source, keeps the
 * verdicts in status files beside it, and merges local and cloud files into one list.
 * CheckCloudVideos writes the status files; CloudVideoUnavailable and CloudVideoAvailability read
 * them back, and MergeVideoMetadata uses the former to leave videos out. The disk is thus the link
 * between a pass and the display. A missing or unreadable status does not count as unavailable, so
 * an unchecked video stays in the list.
 */
#include "library/catalogue/cloud_video.h"

#include <algorithm>
#include <map>

#include "data/backend/kj_session.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/objects/named_locks.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/date_calc.h"
#include "library/catalogue/catalogue_ids.h"
#include "library/catalogue/cloud_cache_limit.h"
#include "library/catalogue/cloud_sync_source.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_identity.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

namespace {

constexpr UnicodeStringView kUnavailable = u"Cloud unavailable";

using THold = TNamedLockHold;

bool StartsWith(UnicodeStringView s, UnicodeStringView prefix) {
  // substr shortens its count to what is there, so a text shorter than the prefix compares
  // unequal.
  return s.substr(0, prefix.size()) == prefix;
}

Int64 VideoLibrary() {
  return APGet(u"cloud_video_library_id", Int64(4));
}

// The leaf of a cloud name, empty for a name that is none.
UnicodeString LeafOrEmpty(UnicodeStringView name) {
  try {
    return CloudLeaf(name);
  } catch (const ECloudLibrary&) {
    return u"";
  }
}

IPtr<IHolder<TNameValuePairList>> LoadList(const UnicodeString& path) {
  auto h = MakeHolder(New<TNameValuePairList>());
  h->o()->LoadFromString(CloudReadText(path), false);
  return h;
}

}  // namespace

std::vector<UnicodeString> CloudVideoMetadata() {
  const Int64 user = KJSess.UserID();
  if (user <= 0) return {};
  TCloudLibraryCache cache(CloudCacheRoot(), user, nullptr);
  return cache.MetadataFiles(VideoLibrary());
}

UnicodeString CloudVideoUnavailableFile() {
  return Slash(AppDataPath()) + u"cloud-video-unavailable.txt";
}

bool CloudVideoUnavailable(const UnicodeString& paramsFile) {
  const UnicodeString status = paramsFile + u".cloud-status";
  if (!CloudFileExists(status)) return false;
  try {
    return StartsWith(CloudReadText(status), kUnavailable);
  } catch (const Exception&) {
    return false;
  }
}

// For /v/meta/a.mp4.params the last extension comes off and /v/a.mp4 is looked for; for
// /v/meta/a.params the files /v/meta/a.mp4 and /v/meta/a.mp3 count as well.
bool LocalMediaExists(const UnicodeString& paramsFile) {
  const UnicodeString name = ChangeFileExt(ExtractFileName(paramsFile), u"");
  const UnicodeString folder = ExtractFilePath(paramsFile);
  // ExtractFilePath returns a path that ends in a separator unchanged, so the separator has to
  // come off first to reach the parent folder.
  const UnicodeString above = ExtractFilePath(UnSlash(folder));
  return (!above.empty() && CloudFileExists(above + name)) || CloudFileExists(folder + name + u".mp4") ||
         CloudFileExists(folder + name + u".mp3");
}

bool CheckCloudVideos(TzpDJCatalogue& cat) {
  const std::vector<UnicodeString> metas = CloudVideoMetadata();
  TCloudReadProgress* progress = cat.CloudVideoProgress.get();
  // Stands before the empty-list return, so the progress is ended on every way out, including an
  // exception from writing the list at the end.
  struct TFinish {
    TCloudReadProgress* P;
    ~TFinish() {
      if (P) P->Finish(u"");
    }
  } finish{progress};
  if (metas.empty()) return false;
  const Int64 user = KJSess.UserID();
  THold hold(u"cloud-video-availability:" + IntToStr(user));
  if (progress) progress->BeginStage(u"Music Videos", u"reading availability index", 0);

  bool changed = false;
  LongInt ready = 0, conversion = 0, unavailable = 0, unknown = 0;
  std::vector<UnicodeString> hidden;
  // Records one verdict. The old status is read before it is overwritten, as that file is the only
  // record of the last pass. Only a move across the unavailable line sets changed: going from
  // "Cloud ready" to "Cloud conversion needed" does not.
  auto note = [&](const UnicodeString& m, const UnicodeString& status) {
    const bool now = StartsWith(status, kUnavailable);
    if (CloudVideoUnavailable(m) != now) changed = true;
    CloudAtomicText(m + u".cloud-status", status);
    if (now) {
      ++unavailable;
      UnicodeString name = CloudNameOf(m);
      try {
        // When the metadata cannot be read, the video still gets its line in the list, under the
        // name from CloudNameOf.
        name = LoadList(m)->o()->GetItemEx(u"CloudOriginalName", name);
      } catch (const Exception&) {
      }
      // "Cloud unavailable: " is 19 characters long, so "Cloud unavailable: no file" leaves "no
      // file" as the reason, and the bare verdict leaves an empty one.
      hidden.push_back(name + u"\t" + (status.size() > 19 ? status.substr(19) : UnicodeString()));
    } else if (StartsWith(status, u"Cloud ready")) {
      ++ready;
    } else if (StartsWith(status, u"Cloud conversion needed")) {
      ++conversion;
    } else {
      ++unknown;
    }
  };
  // Two levels of failure: an error in one file's check is caught inside the loop and marks that
  // file unavailable, while an error in making the source, taking the snapshot or writing a status
  // ends the loop and turns every verdict into unknown.
  try {
    std::unique_ptr<TCloudLibrarySource> source = MakeCatalogueCloudSource(true);
    TCloudLibraryCache cache(cat.CloudCacheRoot(), user, source.get());
    source->Progress = progress;
    const TCatalogueCloudHooks hooks = GetCatalogueCloudHooks();
    if (hooks.SnapshotReadyAssets) hooks.SnapshotReadyAssets(*source, VideoLibrary());
    if (progress)
      progress->BeginStage(u"Music Videos", u"checking availability", static_cast<Int64>(metas.size()));
    for (const UnicodeString& m : metas) {
      if (progress) progress->SetCurrent(CloudNameOf(m));
      UnicodeString status;
      try {
        status = hooks.CheckVideoAvailability ? hooks.CheckVideoAvailability(cache, m)
                                              : cache.CheckVideoAvailability(m);
      } catch (const std::exception& e) {
        // The message goes into the status file, the log and the user's list, so the redacted text
        // is the one used from here on.
        const UnicodeString message = cache.Redacted(ExceptionMessage(e));
        status = u"Cloud unavailable: " + message;
        zp::Log(u"[CLOUD] availability failed metadata=" + m + u" reason=" + message);
      }
      note(m, status);
      if (progress) progress->Advance(false, StartsWith(status, kUnavailable), 1);
    }
  } catch (const std::exception& e) {
    const UnicodeString message = RedactCloudSession(ExceptionMessage(e), KJSess.SessionID());
    if (progress) progress->Finish(message);
    zp::Log(u"[CLOUD] availability service failed: " + message);
    // Some files may have been counted before the failure, and the loop below notes the whole list
    // again; without the reset they would count twice. changed is kept, because statuses may
    // already have moved on disk.
    ready = conversion = unavailable = unknown = 0;
    hidden.clear();
    for (const UnicodeString& m : metas) note(m, u"Cloud unknown: check unavailable");
  }
  zp::Log(u"[CLOUD] Music Videos health: tracks=" + IntToStr(static_cast<Int64>(metas.size())) + u" ready=" +
          IntToStr(ready) + u" conversion_needed=" + IntToStr(conversion) + u" unavailable_hidden=" +
          IntToStr(unavailable) + u" unknown=" + IntToStr(unknown) + u" (list: cloud-video-unavailable.txt)");
  // Each line begins with the name, so the list is ordered by name and does not depend on the
  // order of the cache listing.
  std::sort(hidden.begin(), hidden.end());
  UnicodeString text =
      u"# " + datecalc::FormatDateTimePattern(u"yyyy-mm-dd hh:nn", CloudNow()) + u": " +
      IntToStr(unavailable) + u" of " + IntToStr(static_cast<Int64>(metas.size())) +
      u" Music Videos hidden from the library (name, reason). They return once their media is "
      u"uploaded again.\n";
  for (const UnicodeString& line : hidden) text += line + u"\n";
  CloudAtomicText(CloudVideoUnavailableFile(), text);
  return changed;
}

void StartCloudVideoCheck(TzpDJCatalogue& cat, std::function<void(bool changed)> then) {
  // The work holds a plain pointer, so the catalogue must outlive it; the catalogue's destructor
  // calls StopCloudWork for this. If the pass raises, then is not called.
  TzpDJCatalogue* c = &cat;
  StartCloudWork(u"Cloud video availability", [c, then = std::move(then)] {
    const bool changed = CheckCloudVideos(*c);
    if (then) then(changed);
  });
}

// A finished local file still waiting for its upload is reported ahead of the stored verdict, so a
// video marked unavailable can still read as ready locally. An unreadable status falls through to
// "Cloud unchecked", but an unreadable metadata file raises.
UnicodeString CloudVideoAvailability(const UnicodeString& paramsFile) {
  auto h = LoadList(paramsFile);
  TNameValuePairList* params = h->o();
  if (params->GetItemEx(u"PlaybackCached", false)) {
    for (const char16_t* key : {u"CloudAudioFile", u"CloudVideoFile"}) {
      const UnicodeString file = params->GetItemEx(key, u"");
      const bool ours =
          file.find(u"/derived/") != UnicodeString::npos || file.find(u"/local/") != UnicodeString::npos;
      // The ".uploaded" file beside a media file marks its upload as done; without it the file
      // counts as pending.
      if (ours && CloudFileExists(file) && !CloudFileExists(file + u".uploaded"))
        return u"Cloud ready locally; upload pending (automatic retry)";
    }
  }
  const UnicodeString status = paramsFile + u".cloud-status";
  if (CloudFileExists(status)) {
    try {
      return Trim(CloudReadText(status));
    } catch (const Exception&) {
    }
  }
  return u"Cloud unchecked";
}

std::vector<UnicodeString> MergeVideoMetadata(const std::vector<UnicodeString>& local,
                                              const std::vector<UnicodeString>& cloud,
                                              std::vector<UnicodeString>& cloudKeys) {
  struct TSlot {
    bool Local = false;
    Int64 ID = 0;
  };
  // result and slots grow together, and index gives the position they share. A replacement keeps
  // that position, so the order is that of each key's first appearance.
  std::vector<UnicodeString> result;
  std::vector<TSlot> slots;
  std::map<UnicodeString, size_t> index;  // lower-cased key -> slot
  cloudKeys.clear();
  auto add = [&](const UnicodeString& p, bool isLocal) {
    if (!CloudFileExists(p) || (!isLocal && CloudVideoUnavailable(p))) return;
    auto h = LoadList(p);
    TNameValuePairList* params = h->o();
    const UnicodeString fileName = Trim(params->GetItemEx(u"FileName", u""));
    // Metadata without a "FileName" value is accepted only for a local file whose media is found
    // on disk.
    if (fileName.empty() && !(isLocal && LocalMediaExists(p))) return;
    UnicodeString key;
    if (isLocal) {
      key = LeafOrEmpty(p);
    } else {
      key = LeafOrEmpty(params->GetItemEx(u"CloudOriginalName", u""));
      if (!fileName.empty() && !key.empty()) {
        // A cloud copy whose original name was flattened finds the local entry of the same track.
        const UnicodeString repaired = UndoubleUTF8(LeafOrEmpty(fileName));
        // The extension is taken off the key for the comparison and put back afterwards, because
        // local keys are whole leaf names of params files.
        if (!repaired.empty() && CloudNameFlattened(ChangeFileExt(key, u""), repaired))
          key = repaired + u".params";
      }
    }
    // Files without a usable name would otherwise share one key and push each other out of the
    // list.
    if (key.empty() || SameText(key, u".params")) return;
    const Int64 id = params->GetItemEx(u"CloudFileID", Int64(0));
    // Added before the duplicate test, so a cloud file that loses to a local one still has its key
    // reported, and two cloud files of one name report it twice.
    if (!isLocal) cloudKeys.push_back(key);
    const UnicodeString lower = LowerCase(key);
    const auto it = index.find(lower);
    if (it == index.end()) {
      index[lower] = result.size();
      result.push_back(p);
      slots.push_back({isLocal, id});
      return;
    }
    TSlot& slot = slots[it->second];
    // A slot taken by a local file is never replaced, not even by another local file. For cloud
    // files of one key with ids 5, 9 and 9, the second replaces the first and the third is
    // dropped.
    if (slot.Local || (!isLocal && slot.ID >= id)) return;
    result[it->second] = p;
    slot = {isLocal, id};
  };
  // Local files go first, so that a cloud file of the same name finds the slot already taken.
  for (const UnicodeString& p : local) add(p, true);
  for (const UnicodeString& p : cloud) add(p, false);
  return result;
}

}  // namespace zp
