/*
 * Moves catalogue entries between memory and row sets, derives search text and archive container
 * names from them, and guards the arrays that hold them. An entry is a plain value: it is loaded
 * from a row, changed as a copy and stored back through an array's Set. The archive functions all
 * rest on finding ".parc:" in fileWithAlias. The array methods share one mutex and a rising write
 * count, which lets a reader revisit only the entries that changed.
 */
#include "library/catalogue/catalogue_entry.h"

#include "audio/media/media_names.h"
#include "data/backend/song_names.h"
#include "data/rowset/row_set.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"

namespace zp {

UnicodeString KaraokeLoadStateName(TKaraokeLoadState s) {
  switch (s) {
    case klsNotLoaded:
      return u"klsNotLoaded";
    case klsIndexing:
      return u"klsIndexing";
    case klsUsable:
      return u"klsUsable";
    case klsSyncing:
      return u"klsSyncing";
    case klsReady:
      return u"klsReady";
  }
  // Reached only by a value outside the enum, such as a number cast to the type.
  return u"klsUnknown";
}

void TSongID3Deets::Init() {
  bad = false;
  archive.clear();
  cloudsynclevel = 0;
  SourceID = 0;
}

void TSongID3Deets::LoadFromRowSet(TSERowSet* rs, NativeInt row) {
  // Held for the whole row, so that another thread using the same lock cannot change it between
  // two columns.
  TObjectLockGuard lock(rs);
  const Int64 y = row;
  auto str = [&](const char16_t* name) { return rs->GetValuesByFieldName(name, y).AsString(); };
  auto flag = [&](const char16_t* name) { return rs->GetValuesByFieldName(name, y).AsBoolean(); };
  auto num = [&](const char16_t* name) { return rs->GetValuesByFieldName(name, y).AsInt64(); };
  paramfileid = num(u"paramfileid");
  fileWithAlias = str(u"fileWithAlias");
  basedir = str(u"basedir");
  relative_file_name = str(u"relative_file_name");
  title = str(u"title");
  karaoke = flag(u"karaoke");
  artist = str(u"artist");
  genre = str(u"genre");
  year = str(u"year");
  examinelevel = static_cast<LongInt>(num(u"examinelevel"));
  cloudsynclevel = static_cast<LongInt>(num(u"cloudsynclevel"));
  bad = flag(u"bad");
  isPArc = flag(u"isPArc");
  archive = str(u"archive");
  iset = static_cast<LongInt>(num(u"iset"));
  MD5 = str(u"MD5");
  searchinfo = str(u"searchinfo");
  extractedaudiofile = str(u"extractedaudiofile");
  extractedvideofile = str(u"extractedvideofile");
  error = str(u"error");
}

// Starts from a new entry, so SourceID is 0 here, whereas LoadFromRowSet leaves the SourceID of an
// existing entry as it was.
TSongID3Deets TSongID3Deets::FromRowSet(TSERowSet* rs, NativeInt row) {
  TSongID3Deets d;
  d.LoadFromRowSet(rs, row);
  return d;
}

NativeInt TSongID3Deets::SaveToRowSet(TSERowSet* rs, NativeInt row) const {
  TObjectLockGuard lock(rs);
  if (row < 0) row = rs->AddRow();
  // The columns are written at the row set's cursor, so it must be placed before the first put and
  // under the same lock. It is left on this row afterwards.
  rs->Cursor = row;
  auto put = [&](const char16_t* name, const Variant& v) { rs->SetOrAddColumn(name, v); };
  put(u"fileWithAlias", Variant(fileWithAlias));
  put(u"basedir", Variant(basedir));
  put(u"relative_file_name", Variant(relative_file_name));
  put(u"title", Variant(title));
  put(u"karaoke", Variant(karaoke));
  put(u"artist", Variant(artist));
  put(u"genre", Variant(genre));
  put(u"year", Variant(year));
  put(u"examinelevel", Variant(static_cast<Int64>(examinelevel)));
  put(u"cloudsynclevel", Variant(static_cast<Int64>(cloudsynclevel)));
  put(u"bad", Variant(bad));
  put(u"isPArc", Variant(isPArc));
  put(u"archive", Variant(archive));
  put(u"iset", Variant(static_cast<Int64>(iset)));
  put(u"MD5", Variant(MD5));
  put(u"searchinfo", Variant(searchinfo));
  put(u"extractedaudiofile", Variant(extractedaudiofile));
  put(u"extractedvideofile", Variant(extractedvideofile));
  put(u"error", Variant(error));
  return row;
}

// Text loaded from a row set is used as it stands, and a later change of title or artist shows
// only after searchinfo is cleared.
UnicodeString TSongID3Deets::SearchInfo() {
  if (searchinfo.empty())
    searchinfo = AIStringScrub(KaraokeMediaName(fileWithAlias) + u" " + relative_file_name + u" " + title +
                               u" " + artist);
  return searchinfo;
}

namespace {

// The position of the first ".parc:" (ASCII case ignored), or npos.
size_t FindParcMark(UnicodeStringView name) {
  // Lower-casing ASCII letters does not move any character, so the position found here also fits
  // the name as written, which ParcContainerPath relies on.
  const UnicodeString lower = LowerCase(name);
  return lower.find(u".parc:");
}

}  // namespace

bool IsArchiveMemberName(UnicodeStringView name) {
  return FindParcMark(name) != UnicodeString::npos;
}

UnicodeString TSongID3Deets::ParcContainerFile() const {
  const UnicodeString lower = LowerCase(fileWithAlias);
  const size_t at = lower.find(u".parc:");
  if (at == UnicodeString::npos) return u"";
  return lower.substr(0, at) + u".parc";
}

UnicodeString TSongID3Deets::ParcContainerPath() const {
  const size_t at = FindParcMark(fileWithAlias);
  if (at == UnicodeString::npos) return u"";
  // The 5 is the length of ".parc": in "/K/12.PARC:a.mp3" the mark is at 5, and the first 10
  // characters give "/K/12.PARC".
  return fileWithAlias.substr(0, at + 5);
}

Int64 TSongID3Deets::ParcContainerID() const {
  const UnicodeString container = ParcContainerFile();
  if (container.empty()) return -1;
  Int64 id = 0;
  // "/k/12.parc" gives 12, while "/k/mix.parc" has no number and gives -1.
  return TryStrToInt64(ExtractFileNamePart(container), id) ? id : -1;
}

size_t TDeetsArray::Size() const {
  std::lock_guard g(FLock);
  return FEntries.size();
}

TSongID3Deets TDeetsArray::Get(size_t i) const {
  std::lock_guard g(FLock);
  return i < FEntries.size() ? FEntries[i] : TSongID3Deets{};
}

bool TDeetsArray::Set(size_t i, const TSongID3Deets& d) {
  std::lock_guard g(FLock);
  if (i >= FEntries.size()) return false;
  FEntries[i] = d;
  // Marks the entry with the new write count. In a new array the count is 1, so the first Set
  // marks its entry 2, and ReadWrittenSince(1) visits that entry alone and answers 2.
  FWritten[i] = ++FWrites;
  return true;
}

std::vector<TSongID3Deets> TDeetsArray::Copy() const {
  std::lock_guard g(FLock);
  return FEntries;
}

TDeetsArrayPtr MakeDeetsArray(std::vector<TSongID3Deets> entries, LongInt generation) {
  return std::make_shared<TDeetsArray>(std::move(entries), generation);
}

}  // namespace zp
