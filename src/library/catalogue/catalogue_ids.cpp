/*
 * Turns catalogue ids into metadata file paths and answers what a params file or the signed-in
 * user says about song sources, upload owners and the personal cloud library. Ids split at
 * CLOUD_PARAM_ID_BASE: lower ones resolve in the params folder, the others in the user's cloud
 * cache, and a missing local ".params" file can lead on to its cloud copy. The personal library
 * lookup keeps its outcome in globals under a named lock. The client maker and the clock sit under
 * a separate mutex, which is held only to copy or replace them.
 */
#include "library/catalogue/catalogue_ids.h"

#include <atomic>
#include <mutex>

#include "data/backend/kj_session.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/objects/named_locks.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/string_clean.h"
#include "foundation/system/debug_log.h"
#include "library/catalogue/params_files.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

namespace {

std::atomic<bool> gLoggedFirstLocal{false};

// The named lock of the personal library cache, held for a whole call.
class TPersonalLibraryHold {
 public:
  TPersonalLibraryHold() { GNamedLocks->GetLock(u"cloud-personal-library"); }
  ~TPersonalLibraryHold() { GNamedLocks->ReleaseLock(u"cloud-personal-library"); }
  TPersonalLibraryHold(const TPersonalLibraryHold&) = delete;
  TPersonalLibraryHold& operator=(const TPersonalLibraryHold&) = delete;
};

// Guarded by the named lock "cloud-personal-library".
Int64 GPersonalLibraryUser = 0;
Int64 GPersonalLibraryID = 0;
// 0 means that no failure is being held off; a successful lookup puts it back to 0.
TDateTime GPersonalLibraryFailedAt = 0;

std::mutex gHookLock;
TPersonalLibraryClientMaker gClientMaker;
std::function<TDateTime()> gClock;

// The clock is copied under the lock and called after it is released, so a clock that itself sets
// a hook cannot block on this non-recursive mutex.
TDateTime PersonalNow() {
  std::function<TDateTime()> clock;
  {
    std::lock_guard g(gHookLock);
    clock = gClock;
  }
  return clock ? clock() : LogNow();
}

// An unset maker and a maker that returns null raise the same error, so the caller can use the
// result without testing it. PersonalCloudLibrary turns the exception into a logged failure.
std::unique_ptr<IPersonalLibraryClient> NeedPersonalLibraryClient() {
  TPersonalLibraryClientMaker maker;
  {
    std::lock_guard g(gHookLock);
    maker = gClientMaker;
  }
  if (!maker) throw ECritical(u"no file-service connection is installed");
  auto client = maker();
  if (!client) throw ECritical(u"no file-service connection is installed");
  return client;
}

}  // namespace

UnicodeString KaraokeParamsFolder() {
  return Slash(APGet(u"karaoke_params", AppDataPath() + u"karaoke_params"));
}

UnicodeString CloudCacheBase() {
  return Slash(APGet(u"cloud_library_cache_path", AppDataPath() + u"cloud-library-cache"));
}

UnicodeString CloudCacheRoot() {
  const Int64 user = KJSess.UserID();
  return CloudCacheBase() + u"user-" + IntToStr(user < 0 ? 0 : user);
}

TParamsFolders CurrentParamsFolders() {
  return {KaraokeParamsFolder(), CloudCacheBase()};
}

UnicodeString ParamsIDToFilename(Int64 id, UnicodeStringView ext, bool logFirstLocal) {
  // Only the folder that this branch needs is read from the settings. For a local id CacheBase
  // stays empty, which tells the overload below to read it later, and only if a cloud copy has to
  // be followed.
  if (id >= CLOUD_PARAM_ID_BASE) return ParamsIDToFilename(TParamsFolders{{}, CloudCacheBase()}, id, ext);
  return ParamsIDToFilename(TParamsFolders{KaraokeParamsFolder(), {}}, id, ext, logFirstLocal);
}

UnicodeString ParamsIDToFilename(const TParamsFolders& folders, Int64 id, UnicodeStringView ext,
                                 bool logFirstLocal) {
  if (id >= CLOUD_PARAM_ID_BASE) {
    // The session's user id as it stands: a signed-out session names "user--1".
    const UnicodeString root = folders.CacheBase + u"user-" + IntToStr(KJSess.UserID());
    return CloudMetadataPath(root, id - CLOUD_PARAM_ID_BASE);
  }
  const UnicodeString& folder = folders.Params;
  // Integer division picks the sub-folder: id 12345 gives 12000, and the file there is
  // 00000000000000012345.params.
  const Int64 thousand = (id / 1000) * 1000;
  const UnicodeString local =
      Slash(folder + IntToStr(thousand)) + PadString(IntToStr(id), u"0", 20) + UnicodeString(ext);
  // Only ".params" is redirected; a missing file with another extension, such as ".parc", still
  // gets its local path.
  if (ext.size() == 7 && SameText(ext, u".params")) {
    // The copy is looked up before the disk is asked, so ids without a cloud copy cost no file
    // check.
    const Int64 copy = CloudCopyOfForeignID(id);
    // The copy is a cloud id: its folder is read now when the caller's folders lack it.
    if (copy > 0 && !FileExistsEx(local))
      return folders.CacheBase.empty() ? ParamsIDToFilename(copy, ext)
                                       : ParamsIDToFilename(folders, copy, ext);
  }
  // An id redirected to its cloud copy has returned by now and does not use up the one log line.
  // The atomic exchange lets a single thread win when several resolve ids at once.
  if (logFirstLocal && !gLoggedFirstLocal.exchange(true))
    Log(u"ParamsIDToFilename: id " + IntToStr(id) + u" in " + folder + u" is " + local);
  return local;
}

UnicodeString ArcIDToFileName(Int64 id) {
  return ParamsIDToFilename(id, u".parc");
}

bool IsCatalogueEntryFile(UnicodeStringView path, UnicodeStringView cacheBase) {
  Int64 n = 0;
  if (!ParamsFileID(path, n)) return false;
  if (n < 0 || n >= CLOUD_PARAM_ID_BASE) return false;
  // An empty base must skip this test, because every path begins with the empty string and all
  // entries would be rejected.
  if (!cacheBase.empty() && path.size() >= cacheBase.size() &&
      SameText(path.substr(0, cacheBase.size()), cacheBase))
    return false;
  return true;
}

LongInt KeepCatalogueEntries(TFileInfoList& files) {
  const UnicodeString base = CloudCacheBase();
  TFileInfoList kept;
  kept.reserve(files.size());
  LongInt dropped = 0;
  for (auto& f : files) {
    // Null elements count as dropped. Kept pointers are moved out, so the list holds emptied ones
    // until it is replaced after the loop.
    if (f && IsCatalogueEntryFile(f->GetFullName(), base))
      kept.push_back(std::move(f));
    else
      ++dropped;
  }
  files = std::move(kept);
  return dropped;
}

LongInt ParamsSourceID(TNameValuePairList* params) {
  return params ? ParamsSourceIDOf(params->GetItemEx(u"SourceID", u"")) : 0;
}

LongInt ParamsSourceIDOf(UnicodeStringView value) {
  Int64 v = 0;
  return TryStrToInt64(Trim(value), v) ? static_cast<LongInt>(v) : 0;
}

UnicodeString SourceIDLine(LongInt sourceID) {
  return sourceID > 0 ? u"\r\nSourceID=" + IntToStr(sourceID) : UnicodeString();
}

// For a signed-in user 5, a source owned by 5 gives 5, one owned by 8 gives -1, and one with owner
// 0 gives 0. An unknown source must stay apart from a shared one, hence -1 and not 0.
Int64 SourceUploadOwner(LongInt sourceID) {
  if (sourceID <= 0) return 0;
  TSongSource s;
  if (!FindSongSource(sourceID, s)) return -1;
  if (s.ownerid <= 0) return 0;
  if (s.ownerid == KJSess.UserID()) return s.ownerid;
  return -1;
}

UnicodeString PersonalLibrarySetting(Int64 userID) {
  return u"cloud_personal_library_id." + IntToStr(userID);
}

Int64 PersonalCloudLibrary(Int64 userID) {
  if (userID < 1 || userID != KJSess.UserID() || KJSess.SessionID() < 1) return 0;
  // The lock spans the service calls too: a second caller waits, then finds the remembered id
  // instead of making a library of its own.
  TPersonalLibraryHold hold;
  if (GPersonalLibraryUser == userID) return GPersonalLibraryID;
  const TDateTime now = PersonalNow();
  // Date-times count in days, so 1.0 / 1440 is one minute. A call 30 seconds after a failure
  // returns 0 without reaching for a client.
  if (GPersonalLibraryFailedAt != 0 && now - GPersonalLibraryFailedAt < 1.0 / 1440) return 0;
  try {
    auto client = NeedPersonalLibraryClient();
    if (!client->WHSetSession(KJSess.SessionID())) throw ECritical(u"the cloud rejected the session");
    Int64 id = APGet(PersonalLibrarySetting(userID), static_cast<Int64>(0));
    // A stored id counts only when the service answers with the same id; otherwise it becomes 0
    // and the library is looked up or made by name below.
    if (id > 0 && client->GetExistingCloudLibraryLite(id) != id) id = 0;
    if (id < 1) {
      UnicodeString name = Trim(KJSess.UserNick());
      // A blank nick falls back to the id, so user 42 gets "Personal songs (42)".
      if (name.empty()) name = IntToStr(userID);
      id = client->GetOrCreateOwnedCloudLibraryLite(u"Personal songs (" + name + u")", userID);
      if (id < 1) throw ECritical(u"the library could not be made");
      APPut(PersonalLibrarySetting(userID), IntToStr(id));
      Log(u"[CLOUD] personal library of user " + IntToStr(userID) + u": " + IntToStr(id));
    }
    // The cache is written only after every step has succeeded, so a failed attempt never leaves a
    // half-made answer behind.
    GPersonalLibraryUser = userID;
    GPersonalLibraryID = id;
    GPersonalLibraryFailedAt = 0;
    return id;
  } catch (const std::exception& e) {
    // The time taken before the attempt is stored, so the minute runs from the start of the
    // attempt, not from its end.
    GPersonalLibraryFailedAt = now;
    // The program's own exceptions carry a UnicodeString message; for others what() is converted
    // from UTF-8.
    const auto* ours = dynamic_cast<const Exception*>(&e);
    Log(u"[CLOUD] personal library of user " + IntToStr(userID) + u" unavailable: " +
        (ours ? ours->Message() : UTF8ToString(e.what())));
    return 0;
  }
}

bool IsPersonalCloudLibrary(Int64 whid) {
  TPersonalLibraryHold hold;
  // After a change of user this is false, even for a matching id, until PersonalCloudLibrary has
  // succeeded for the new user.
  return whid > 0 && GPersonalLibraryUser > 0 && GPersonalLibraryUser == KJSess.UserID() &&
         GPersonalLibraryID == whid;
}

UnicodeString PersonalMetadataName(TNameValuePairList* params) {
  if (!params) return u"";
  // Lower-casing gives one name per MD5 however it was written: " AB12 " becomes "ab12.params".
  const UnicodeString md5 = LowerCase(Trim(params->GetItemEx(u"MD5", u"")));
  return md5.empty() ? UnicodeString() : md5 + u".params";
}

void SetPersonalLibraryClientMaker(TPersonalLibraryClientMaker maker) {
  std::lock_guard g(gHookLock);
  gClientMaker = std::move(maker);
}

void SetPersonalLibraryClock(std::function<TDateTime()> clock) {
  std::lock_guard g(gHookLock);
  gClock = std::move(clock);
}

void ResetPersonalLibraryCache() {
  TPersonalLibraryHold hold;
  GPersonalLibraryUser = 0;
  GPersonalLibraryID = 0;
  GPersonalLibraryFailedAt = 0;
}

bool LocalKaraokeFlag(UnicodeStringView value) {
  const UnicodeString v = Trim(value);
  return v.empty() || SameText(v, u"true") || v == u"1";
}

bool TSourceUsability::Check(LongInt sourceID) {
  if (sourceID <= 0) return true;
  // IDs and Usable are parallel: an answer sits at the index of its id, so both must grow
  // together. An answer stays as first given for the life of the object.
  for (size_t i = 0; i < IDs.size(); ++i)
    if (IDs[i] == sourceID) return Usable[i];
  const bool answer = SongSourceUsable(sourceID, KJSess.UserID());
  IDs.push_back(sourceID);
  Usable.push_back(answer);
  return answer;
}

bool ShadowHidden(const TCloudShadows& shadows, Int64 id, TSourceUsability& usability) {
  if (!shadows || id < CLOUD_PARAM_ID_BASE) return false;
  const auto it = shadows->find(id);
  if (it == shadows->end()) return false;
  // A shadow whose source id is 0 or less is hidden too, since Check answers true for it.
  return usability.Check(it->second);
}

TSongID3Deets CloudKaraokeDeet(TNameValuePairList* params, UnicodeStringView metadataPath) {
  TSongID3Deets d;
  auto get = [&](const char16_t* key) { return params->GetItemEx(key, u""); };
  // A missing or unreadable number becomes 0.
  auto num = [&](const char16_t* key) {
    Int64 v = 0;
    return TryStrToInt64(Trim(get(key)), v) ? v : 0;
  };
  d.paramfileid = num(u"paramfileid");
  d.fileWithAlias = UnicodeString(metadataPath);
  d.relative_file_name = get(u"RelativeFileName");
  if (Trim(d.relative_file_name).empty()) d.relative_file_name = get(u"FullFileName");
  d.title = get(u"Title");
  d.artist = get(u"Artist");
  d.genre = get(u"Genre");
  d.year = get(u"Year");
  // Stricter than LocalKaraokeFlag: an empty value or "1" is not karaoke here.
  d.karaoke = SameText(Trim(get(u"Karaoke")), u"true");
  d.examinelevel = MAX_EXAMINE_LEVEL;
  d.cloudsynclevel = 1;
  const UnicodeString original = get(u"CloudOriginalName");
  const size_t dot = original.rfind(u'.');
  const size_t slash = original.find_last_of(u"/\\");
  // The last dot must follow the last slash: "dir/song.PARC" is an archive, "x.parc/song" is not.
  // The npos test comes first because npos is the largest size_t, and no dot position exceeds it.
  d.isPArc = dot != UnicodeString::npos && (slash == UnicodeString::npos || dot > slash) &&
             SameText(UnicodeStringView(original).substr(dot), u".parc");
  d.iset = static_cast<LongInt>(num(u"Set"));
  d.MD5 = get(u"MD5");
  d.error = get(u"CloudMetadataError");
  return d;
}

void SortInt64s(std::vector<Int64>& values) {
  if (values.size() < 2) return;
  // Quicksort with the middle element as pivot (Hoare partition), recursing into the smaller side.
  struct {
    void operator()(std::vector<Int64>& a, NativeInt lo, NativeInt hi) const {
      while (lo < hi) {
        // The pivot is copied by value because the swaps below may move its element.
        const Int64 pivot = a[static_cast<size_t>(lo + (hi - lo) / 2)];
        NativeInt i = lo, j = hi;
        while (i <= j) {
          while (a[static_cast<size_t>(i)] < pivot) ++i;
          while (a[static_cast<size_t>(j)] > pivot) --j;
          // Both scans stop at elements equal to the pivot, which keeps them inside the range, and
          // moving both indexes after a swap guarantees progress. For {3, 1, 2} the pivot 1 is
          // swapped to the front, leaving {3, 2} for the next round.
          if (i <= j) {
            std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
            ++i;
            --j;
          }
        }
        // Recursing into the smaller part and looping over the larger keeps the stack depth
        // logarithmic even for badly split input.
        if (j - lo < hi - i) {
          (*this)(a, lo, j);
          lo = i;
        } else {
          (*this)(a, i, hi);
          hi = j;
        }
      }
    }
  } sort;
  sort(values, 0, static_cast<NativeInt>(values.size()) - 1);
}

LongInt SortedIndexOf(const std::vector<Int64>& values, Int64 value) {
  // The bounds are signed so that an empty array gives hi = -1 and the loop is skipped.
  NativeInt lo = 0, hi = static_cast<NativeInt>(values.size()) - 1;
  while (lo <= hi) {
    const NativeInt mid = lo + (hi - lo) / 2;
    const Int64 v = values[static_cast<size_t>(mid)];
    // Among equal elements the first one probed wins, not the lowest index: 5 in {5, 5, 5} gives
    // 1.
    if (v == value) return static_cast<LongInt>(mid);
    if (v < value)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

}  // namespace zp
