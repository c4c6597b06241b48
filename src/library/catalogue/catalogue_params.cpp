// The catalogue's operations on its metadata files as a whole: the drive-letter scrub, the quick-load
// cache of examine levels, the show configuration, the load's progress snapshot, unloading, and the
// catalogue's cloud settings.
#include <fstream>
#include <sstream>

#include "data/backend/kj_session.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/commands/command.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/shared_string_list.h"
#include "foundation/strings/string_list_routines.h"
#include "foundation/system/systemx.h"
#include "library/catalogue/dj_catalogue.h"

namespace zp {

namespace {

// Every "e:\" as "d:\", the letter compared without case. The file's bytes are worked on as they are
// (UTF-8 never holds these ASCII bytes inside a longer character), so line ends and everything else
// stay exactly as written.
std::string ScrubDriveLetters(const std::string& bytes) {
  std::string out = bytes;
  // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
  // The letter is replaced in place, so the length never changes: "E:\songs" becomes "d:\songs".
  for (size_t i = 0; i + 2 < out.size(); ++i)
    if ((out[i] == 'e' || out[i] == 'E') && out[i + 1] == ':' && out[i + 2] == '\\') out[i] = 'd';
  return out;
}

void ScrubFile(const UnicodeString& file) {
  std::ifstream in(StringToUTF8(file), std::ios::binary);
  if (!in) return;  // a missing file is left alone
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw EReadError(u"Cannot read file " + file);
  const std::string bytes = text.str();
  const std::string scrubbed = ScrubDriveLetters(bytes);
  // An unchanged file is not rewritten, so a second scrub writes nothing.
  if (scrubbed != bytes) WriteFileAtomic(file, scrubbed);
}

LongInt LimitSyncThreads(Int64 count) {
  // The limits are applied before narrowing, so a huge setting cannot wrap: 0 gives 1, 8 stays 8,
  // 100 gives 32.
  return static_cast<LongInt>(count < 1 ? 1 : count > 32 ? 32 : count);
}

}  // namespace

void TzpDJCatalogue::ScrubParamsFiles() {
  SetCommandStatus(u"Scrubbing Deets");
  // Both passes walk a copy, so the file work does not run inside a read of the shared array;
  // entries that arrive meanwhile are not scrubbed.
  const std::vector<TSongID3Deets> songs = GetKaraokeDeets()->Copy();
  for (size_t i = 0; i < songs.size(); ++i) {
    if (i % 256 == 0) SetCommandProgress(static_cast<Int64>(i), static_cast<Int64>(songs.size()));
    // The path follows the usual id rule, so a cloud entry, or a local song whose file is missing
    // but has a cloud copy, is scrubbed in the cloud cache.
    ScrubFile(ParamsIDToFilename(songs[i].paramfileid, u".params"));
  }
  SetCommandStatus(u"Scrubbing Parcs");
  for (const TSongID3Deets& d : GetParcDeets()->Copy())
    ScrubFile(ParamsIDToFilename(d.paramfileid, u".parc"));
}

void TzpDJCatalogue::LoadQuickLoadCache() {
  // Levels run from 0 up to and including MAX_EXAMINE_LEVEL, so CachedExamLevels needs one slot
  // more than that constant.
  for (LongInt level = 0; level <= MAX_EXAMINE_LEVEL; ++level) {
    auto list = MakeHolder(New<TSharedStringList>());
    const UnicodeString file = GEtQuickLoadFileName(level);
    if (FileExistsEx(file)) {
      TSharedStringList* l = list->o();
      l->LoadFromFile(file);
      l->SetDuplicates(dupIgnore);
      l->SetSorted(true);
      l->Sort();
    }
    // The list goes into its slot only once it is loaded and sorted. A level without a file gets
    // an empty list, replacing whatever was there.
    CachedExamLevels[static_cast<size_t>(level)] = list;
  }
}

void TzpDJCatalogue::SaveQuickLoadCache() {
  for (LongInt level = 0; level <= MAX_EXAMINE_LEVEL; ++level) {
    const auto& list = CachedExamLevels[static_cast<size_t>(level)];
    // A level without a list is skipped, and its file on disk stays as it was.
    if (list) list->o()->SaveToFile(GEtQuickLoadFileName(level));
  }
}

void TzpDJCatalogue::SetCachedFileExamLevel(const UnicodeString& fileName, LongInt level) {
  // The level indexes CachedExamLevels directly, so both limits are checked before any list is
  // touched.
  if (level > MAX_EXAMINE_LEVEL) throw ECritical(u"cannot set exam level > MAX_EXAMINE_LEVEL");
  if (level < 0) throw ECritical(u"cannot set exam level < 0");
  auto need = [&](LongInt l) -> TSharedStringList* {
    auto& slot = CachedExamLevels[static_cast<size_t>(l)];
    if (!slot) {
      TObjectLockGuard lock(this);
      if (!slot) slot = MakeHolder(New<TSharedStringList>());
    }
    return slot->o();
  };
  // The name is added to its new level before it leaves the lower ones, so it is never absent from
  // all lists in between. Setting level 2 removes it from 1 and 0; a list for level 3 is not
  // touched.
  need(level)->Add(fileName);
  for (LongInt l = level - 1; l >= 0; --l) {
    const auto& slot = CachedExamLevels[static_cast<size_t>(l)];
    if (slot) slot->o()->Remove(fileName);
  }
}

void TzpDJCatalogue::LoadShowConfig(const UnicodeString& fileName) {
  ShowConfig = NVPFil(fileName);
  KaraokePath = ShowConfig->o()->GetItemEx(u"KaraokePath", u"");
}

void TzpDJCatalogue::SaveShowConfig() {
  // Does nothing until LoadShowConfig has run.
  if (ShowConfig) ShowConfig->o()->SaveToFile();
}

TProgressSnapshot TzpDJCatalogue::GetReadyProgressDetails() {
  // The snapshot is copied under the object lock, which the setter takes too, so a reader never
  // sees half of an update.
  TObjectLockGuard lock(this);
  return FReadyProgressDetails;
}

void TzpDJCatalogue::SetReadyProgressDetails(const TProgressSnapshot& snapshot) {
  TObjectLockGuard lock(this);
  FReadyProgressDetails = snapshot;
}

void TzpDJCatalogue::UnloadKaraoke(bool anyThread) {
  if (!anyThread) AssertGUIThread();
  ++LoadGeneration;  // a running pass of the unloaded catalogue writes nothing more
  LoadState = klsNotLoaded;
  // Empty arrays are set rather than null, because readers call through the array pointer without
  // testing it. They carry the generation just raised above.
  SetKaraokeDeets(MakeDeetsArray({}, LoadGeneration.load()));
  SetParcDeets(MakeDeetsArray({}, LoadGeneration.load()));
}

void TzpDJCatalogue::SyncKaraokeDeetsToFiles() {
  TObjectLockGuard lock(this);
  const TDeetsArrayPtr old = GetKaraokeDeets();
  std::vector<TSongID3Deets> entries = old->Copy();
  // Matches the entry count to the file list: 3 entries and 5 files add two blank entries at the
  // end, fewer files cut the tail, and no file list empties the array.
  entries.resize(ParamsFiles ? ParamsFiles->size() : 0);
  // The resized array keeps the generation of the old one, unlike UnloadKaraoke, which starts a
  // new one.
  SetKaraokeDeets(MakeDeetsArray(std::move(entries), old->Generation()));
}

IPtr<IHolder<TStringList>> TzpDJCatalogue::VideoFilesAsStringList() {
  TObjectLockGuard lock(this);
  TStringList* sl = nullptr;
  // The holder owns the list, so sl may be used only while h is alive.
  auto h = NewStringListH(sl);
  if (VideoFiles) {
    sl->SetCapacity(static_cast<NativeInt>(VideoFiles->size()));
    for (const auto& f : *VideoFiles)
      if (f) sl->Add(f->GetNamePart());
  }
  return h;
}

UnicodeString TzpDJCatalogue::CloudCacheRoot() const {
  // The zp:: prefix is needed: without it the member would call itself without end.
  return zp::CloudCacheRoot();
}

LongInt TzpDJCatalogue::CloudSyncThreads() const {
  // Limited on reading as well as on writing, since the stored setting can hold any number;
  // without one the answer is 1.
  return LimitSyncThreads(APGet(u"cloud_sync_threads", static_cast<Int64>(1)));
}

void TzpDJCatalogue::SetCloudSyncThreads(LongInt count) {
  APPut(u"cloud_sync_threads", IntToStr(LimitSyncThreads(count)));
}

}  // namespace zp
