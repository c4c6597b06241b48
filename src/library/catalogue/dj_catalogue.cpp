/*
 * Holds the core of the catalogue: start and stop, the two entry arrays, the naming of new
 * metadata files and small path helpers. Each array is reached through a shared pointer guarded by
 * FDeetsLock: readers keep the pointer they took, workers write single entries into the array they
 * were given, and an append builds a longer copy and swaps it in. The unit at the end creates the
 * single instance and ties the song-source hooks to its lifetime.
 */
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/cloud_cache_limit.h"

#include <algorithm>
#include <limits>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/files/folder_operations.h"
#include "foundation/files/sequential_files.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/shared_string_list.h"
#include "foundation/strings/string_list_routines.h"
#include "library/catalogue/karaoke_media.h"
#include "library/catalogue/params_files.h"
#include "library/catalogue/song_source_scan.h"
#include "foundation/system/systemx.h"

namespace zp {

IPtr<IHolder<TzpDJCatalogue>> GDJCatalogue;

TzpDJCatalogue* DJCatalogue() {
  return GDJCatalogue ? GDJCatalogue->o() : nullptr;
}

// ---- the known-files set ----

namespace {

UnicodeString FoldASCII(UnicodeStringView s) {
  return LowerCase(s);
}

}  // namespace

void TKnownFiles::Add(UnicodeStringView name) {
  // Add and Has fold names the same way, so "A.MP3" and "a.mp3" are one key and adding both leaves
  // one.
  FKeys.insert(FoldASCII(name));
}

bool TKnownFiles::Has(UnicodeStringView name) const {
  return FKeys.count(FoldASCII(name)) != 0;
}

// ---- the object ----

void TzpDJCatalogue::Init() {
  inherited::Init();
  CloudSyncProgress = std::make_unique<TCloudReadProgress>();
  CloudVideoProgress = std::make_unique<TCloudReadProgress>();
  KaraokePath = Slash(APGet(u"karaoke_path", GetHomeRoot() + u"Karaoke"));
  KaraokeParamsPath = KaraokeParamsFolder();
  // Both arrays start as empty objects, not null, because the append methods use the current
  // pointer without a check.
  FKaraokeDeets = MakeDeetsArray();
  FParcDeets = MakeDeetsArray();
}

TzpDJCatalogue::~TzpDJCatalogue() {
  StopBackgroundPasses();
  // The cloud sync and availability threads work on the catalogue: they end first.
  StopCloudWork();
  // The progress objects go last: CheckCloudVideos, for one, works with a raw pointer to
  // CloudVideoProgress for its whole run.
  CloudSyncProgress.reset();
  CloudVideoProgress.reset();
}

TDeetsArrayPtr TzpDJCatalogue::GetKaraokeDeets() const {
  std::lock_guard g(FDeetsLock);
  return FKaraokeDeets;
}

TDeetsArrayPtr TzpDJCatalogue::GetParcDeets() const {
  std::lock_guard g(FDeetsLock);
  return FParcDeets;
}

void TzpDJCatalogue::SetKaraokeDeets(TDeetsArrayPtr deets) {
  // Null stands for an empty array of the current load generation, which keeps the getters from
  // answering null.
  if (!deets) deets = MakeDeetsArray({}, LoadGeneration.load());
  // Locals are destroyed in reverse order, so old outlives the guard and a large array is not
  // freed while readers wait for the lock.
  TDeetsArrayPtr old;  // let go after the lock
  std::lock_guard g(FDeetsLock);
  old = std::move(FKaraokeDeets);
  FKaraokeDeets = std::move(deets);
}

void TzpDJCatalogue::SetParcDeets(TDeetsArrayPtr deets) {
  if (!deets) deets = MakeDeetsArray({}, LoadGeneration.load());
  TDeetsArrayPtr old;  // let go after the lock
  std::lock_guard g(FDeetsLock);
  old = std::move(FParcDeets);
  FParcDeets = std::move(deets);
}

bool TzpDJCatalogue::StoreKaraokeDeet(const TDeetsArrayPtr& given, size_t i, const TSongID3Deets& d) {
  // The test is on the array itself, not on its generation: an append keeps the generation but
  // makes a new array, and results for the earlier one are then refused too.
  if (!given || GetKaraokeDeets() != given) return false;
  return given->Set(i, d);
}

bool TzpDJCatalogue::StoreParcDeet(const TDeetsArrayPtr& given, size_t i, const TSongID3Deets& d) {
  if (!given || GetParcDeets() != given) return false;
  return given->Set(i, d);
}

size_t TzpDJCatalogue::AppendKaraokeDeet(const TSongID3Deets& d) {
  // Held from the copy to the swap, so two appends cannot start from the same array and lose one
  // of the entries. With 3 entries present, d lands at index 3. The whole array is copied on each
  // call.
  TObjectLockGuard lock(this);
  const TDeetsArrayPtr old = GetKaraokeDeets();
  std::vector<TSongID3Deets> entries = old->Copy();
  entries.push_back(d);
  const size_t at = entries.size() - 1;
  SetKaraokeDeets(MakeDeetsArray(std::move(entries), old->Generation()));
  return at;
}

size_t TzpDJCatalogue::AppendParcDeet(const TSongID3Deets& d) {
  TObjectLockGuard lock(this);
  const TDeetsArrayPtr old = GetParcDeets();
  std::vector<TSongID3Deets> entries = old->Copy();
  entries.push_back(d);
  const size_t at = entries.size() - 1;
  SetParcDeets(MakeDeetsArray(std::move(entries), old->Generation()));
  return at;
}

void TzpDJCatalogue::SetKaraokePath(const UnicodeString& path) {
  KaraokePath = Slash(path);
  APPut(u"karaoke_path", KaraokePath);
}

UnicodeString TzpDJCatalogue::GetKaraokeAlaCartePath() const {
  return Slash(KaraokePath) + u"_ala_carte" + PathSeparator();
}

// Hands out metadata file paths by number. While next is 0 the folder is searched for the next
// sequential name and the number is read back from it; later calls count on from next without
// searching. If the search gives 41, next becomes 42 and the second call answers the path for 42.
UnicodeString TzpDJCatalogue::NewMetadataFile(Int64& next, UnicodeStringView ext) {
  TObjectLockGuard lock(this);
  const UnicodeString folder = KaraokeParamsFolder();
  if (next == 0) {
    if (!ForceDirectories(folder)) throw EInOutError(u"Cannot create folder " + folder);
    const UnicodeString path = GetNextSequentialFileName(true, folder, UnicodeString(ext), 1000);
    const UnicodeString dir = ExtractFilePath(path);
    if (!ForceDirectories(dir)) throw EInOutError(u"Cannot create folder " + dir);
    Int64 n = 0;
    if (!ParamsFileID(path, n)) throw ECritical(u"no number in the sequential file name " + path);
    // The largest number has no successor; raising here leaves next at 0, so the next call
    // searches the folder again.
    if (n == std::numeric_limits<Int64>::max()) throw EIntOverflow(u"Integer overflow");
    next = n + 1;
    return path;
  }
  if (next == std::numeric_limits<Int64>::max()) throw EIntOverflow(u"Integer overflow");
  const UnicodeString path = ParamsIDToFilename(next, ext);
  const UnicodeString dir = ExtractFilePath(path);
  if (!ForceDirectories(dir)) throw EInOutError(u"Cannot create folder " + dir);
  // Moved on only once the folder exists, so a call that raises does not use up the number.
  ++next;
  return path;
}

UnicodeString TzpDJCatalogue::NewKaraokeParamsFile() {
  return NewMetadataFile(NextParamsID, u".params");
}

UnicodeString TzpDJCatalogue::NewKaraokePArcFile() {
  return NewMetadataFile(NextParcID, u".parc");
}

Int64 TzpDJCatalogue::GetNextIDForParams() {
  TObjectLockGuard lock(this);
  throw ENotImplemented(u"not implemented");
}

Int64 TzpDJCatalogue::GetNextIDForParc() {
  TObjectLockGuard lock(this);
  throw ENotImplemented(u"not implemented");
}

UnicodeString TzpDJCatalogue::GEtQuickLoadFileName(LongInt level) const {
  return KaraokeParamsPath + IntToStr(level) + u".quick";
}

UnicodeString TzpDJCatalogue::GetKaraokeRowsetFileName() const {
  return KaraokeParamsPath + u"params.csv";
}

UnicodeString TzpDJCatalogue::GetKaraokeParcRowsetFileName() const {
  return KaraokeParamsPath + u"parc.csv";
}

LongInt TzpDJCatalogue::GetCachedFileExamLevel(const UnicodeString& fileName) {
  // Runs from the highest level down, so a name held at levels 3 and 7 answers 7. Levels whose
  // list is not loaded are skipped.
  for (LongInt level = MAX_EXAMINE_LEVEL; level >= 0; --level) {
    const auto& list = CachedExamLevels[static_cast<size_t>(level)];
    if (list && list->o()->IndexOf(fileName) >= 0) return level;
  }
  return -1;
}

UnicodeString TzpDJCatalogue::CleanupTemp(const UnicodeString& tmpdir) {
  EmptyPath(tmpdir);
  return u"";
}

// ---- the unit ----

void RegisterUnit_zpDJCatalogue() {
  zp::Init().RegisterProcs(u"zpDJCatalogue", TUnitClosure([] {
                             GDJCatalogue = MakeHolder(New<TzpDJCatalogue>());
                             // The song-source watcher scans and backs up through the catalogue.
                             InstallSongSourceCatalogueHooks(true);
                           }),
                           TUnitClosure([] {
                             // The reverse of the start step: the hooks go before the catalogue
                             // they work through.
                             InstallSongSourceCatalogueHooks(false);
                             ReleaseMediaResolver();  // the shared media resolver goes with the catalogue
                             // If this is the last reference, the destructor runs here and ends
                             // the passes and the cloud work.
                             GDJCatalogue = nullptr;
                           }),
                           u"ApplicationLayer");
}

}  // namespace zp
