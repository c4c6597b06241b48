// Catalogue ids and the small routines every catalogue and cloud routine relies on: the metadata file
// of an id, the signed-in user's cloud cache root, which files are local catalogue entries, the song
// source recorded in a params file and who owns its uploads, the user's personal cloud library, the
// per-pass memo of usable song sources, and sorted id arrays.
//
// Local ids lie below CLOUD_PARAM_ID_BASE, in a sub-folder per thousand of the folder of the setting
// "karaoke_params"; an id at or above the base is the cloud file id plus the base, and its file is that
// cloud file's metadata in the signed-in user's cloud cache.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/base/types.h"
#include "foundation/files/directory.h"
#include "library/catalogue/catalogue_entry.h"
#include "library/cloud/cloud_source.h"
#include "library/sources/song_sources.h"

namespace zp {

class TNameValuePairList;

// ---- ids and paths ----

// The metadata file of an entry. A cloud id names the cloud metadata file of id - base below the
// signed-in user's cloud cache ("user-" + the session's user id as it stands, -1 when signed out; ext
// is not used, and the base itself raises "Invalid cloud metadata ID"). A local id names
// Slash(karaoke_params) + (id div 1000) * 1000 + "/" + the id padded to 20 digits + ext; for ".params"
// (ASCII case ignored) a missing local file of an id that has a foreign cloud copy resolves to that
// copy. With logFirstLocal, the first local id of the run that resolves locally logs one line (id,
// folder, path).
UnicodeString ParamsIDToFilename(Int64 id, UnicodeStringView ext = u".params", bool logFirstLocal = false);
// The two folders ParamsIDToFilename reads from the settings, read once for a caller that resolves
// many ids in one go (each settings read finds the application data folder on disk).
struct TParamsFolders {
  UnicodeString Params;     // KaraokeParamsFolder()
  UnicodeString CacheBase;  // CloudCacheBase()
};
TParamsFolders CurrentParamsFolders();
// ParamsIDToFilename with the folders as read before (the same rule).
UnicodeString ParamsIDToFilename(const TParamsFolders& folders, Int64 id, UnicodeStringView ext,
                                 bool logFirstLocal = false);
// ParamsIDToFilename(id, ".parc").
UnicodeString ArcIDToFileName(Int64 id);
// Slash of the setting "cloud_library_cache_path" (default: the application data folder +
// "cloud-library-cache").
UnicodeString CloudCacheBase();
// The signed-in user's cache root: CloudCacheBase + "user-" + the user id (0 when negative); no
// trailing separator.
UnicodeString CloudCacheRoot();
// Slash of the setting "karaoke_params" (default: the application data folder + "karaoke_params").
UnicodeString KaraokeParamsFolder();
// True when the name part of path is a number N, 0 <= N < CLOUD_PARAM_ID_BASE, and path does not begin
// with cacheBase (case ignored).
bool IsCatalogueEntryFile(UnicodeStringView path, UnicodeStringView cacheBase);
// Keeps only the catalogue entry files of a listing (in order); answers how many were dropped.
LongInt KeepCatalogueEntries(TFileInfoList& files);

// ---- song sources of entries ----

// The trimmed "SourceID" value; 0 when absent or no number.
LongInt ParamsSourceID(TNameValuePairList* params);
// The same of a "SourceID" value as read.
LongInt ParamsSourceIDOf(UnicodeStringView value);
// CR LF + "SourceID=" + id for an id above 0; empty otherwise.
UnicodeString SourceIDLine(LongInt sourceID);
// Who owns uploads of songs from a source: 0 for the karaoke folder (id <= 0) and for a shared source,
// the owner when that is the signed-in user, -1 for an unknown source or another user's.
Int64 SourceUploadOwner(LongInt sourceID);

// ---- personal cloud library ----

// "cloud_personal_library_id." + the decimal user id.
UnicodeString PersonalLibrarySetting(Int64 userID);
// The WHID of the signed-in user's personal library, found or made once and remembered; 0 when it
// cannot be had now (not signed in as that user, or a failure less than a minute ago). Never raises:
// failures are logged.
Int64 PersonalCloudLibrary(Int64 userID);
// Answers from the remembered library only.
bool IsPersonalCloudLibrary(Int64 whid);
// The trimmed, lower-cased "MD5" + ".params"; empty without an MD5.
UnicodeString PersonalMetadataName(TNameValuePairList* params);

// What PersonalCloudLibrary asks of the file service, on one connected client.
class IPersonalLibraryClient {
 public:
  virtual ~IPersonalLibraryClient() = default;
  // Binds the client to the session; false when the cloud rejects it.
  virtual bool WHSetSession(Int64 sessionID) = 0;
  // The library's WHID when it still exists (another value, or 0, when not).
  virtual Int64 GetExistingCloudLibraryLite(Int64 whid) = 0;
  // The WHID of the user's library of that name, made when missing; below 1 when it cannot be made.
  virtual Int64 GetOrCreateOwnedCloudLibraryLite(const UnicodeString& name, Int64 ownerID) = 0;
};
// Hands out a connected client; raises when none can be had (the message is logged).
using TPersonalLibraryClientMaker = std::function<std::unique_ptr<IPersonalLibraryClient>()>;
// Installed by the program over the file-service pool; unset, every attempt fails with "no file-service
// connection is installed".
void SetPersonalLibraryClientMaker(TPersonalLibraryClientMaker maker);
// The clock of the one-minute hold-off after a failure (local date-time); empty: the system clock.
void SetPersonalLibraryClock(std::function<TDateTime()> clock);
// Forgets the remembered library and the last failure (tests).
void ResetPersonalLibraryCache();

// ---- flags and memos ----

// A local params file's "Karaoke" value: true for empty, "true" (case ignored, trimmed) or "1".
bool LocalKaraokeFlag(UnicodeStringView value);

// Which song sources are usable, remembered for one pass; one caller and one thread.
struct TSourceUsability {
  std::vector<LongInt> IDs;
  std::vector<bool> Usable;
  // True for ids <= 0; otherwise the remembered answer, or SongSourceUsable for the signed-in user,
  // remembered.
  bool Check(LongInt sourceID);
};

// The cloud entries that stand in for a song-folder song: cloud id -> song source.
using TCloudShadows = std::shared_ptr<const std::unordered_map<Int64, LongInt>>;
// Whether a cloud entry stays hidden because the local song it stands in for is usable.
bool ShadowHidden(const TCloudShadows& shadows, Int64 id, TSourceUsability& usability);

// The catalogue entry of a cloud karaoke file from its cached metadata.
TSongID3Deets CloudKaraokeDeet(TNameValuePairList* params, UnicodeStringView metadataPath);

// ---- id arrays ----

// Ascending, in place (quicksort, middle pivot).
void SortInt64s(std::vector<Int64>& values);
// Binary search of an ascending array: an index of an equal element, or -1.
LongInt SortedIndexOf(const std::vector<Int64>& values, Int64 value);

}  // namespace zp
