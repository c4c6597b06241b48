// The object's in-memory copies of the catalogue for the ingest and matching runs: the master artist
// list, the master song list with its (artist id, song name) -> song id index, the filings' artist
// spellings, and the name statistics (how many songs and artists carry each name and alternative name,
// over all rows and over verified rows). Every load, swap and index operation runs under the object's
// own lock; the statistics' eight queries run at once on the command processor and never take it.
#include <algorithm>
#include <numeric>

#include "data/rowset/row_set.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/string_list_routines.h"
#include "songbook/vospa_base.h"

namespace zp {

namespace {

UnicodeString SongKey(Int64 artistid, const UnicodeString& name) {
  return IntToStr(artistid) + UnicodeString(1, char16_t(1)) + name;
}

// The pairs of a statistics list put in the order of the case-insensitive comparison its look-ups
// search with (the database's collation orders accents and some punctuation otherwise); names that
// compare equal keep the database's order.
void SortForLookup(TStringList* names, std::vector<Int64>& counts) {
  const size_t n = counts.size();
  std::vector<UnicodeString> texts(n);
  bool sorted = true;
  for (size_t i = 0; i < n; ++i) {
    texts[i] = names->GetStrings(static_cast<NativeInt>(i));
    if (i > 0 && sorted && CompareText(texts[i - 1], texts[i]) > 0) sorted = false;
  }
  // Plain names come from the database in this order already.
  if (sorted) return;
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return CompareText(texts[a], texts[b]) < 0; });
  std::vector<Int64> sortedCounts(n);
  names->Clear();
  for (size_t i = 0; i < n; ++i) {
    names->Add(texts[order[i]]);
    sortedCounts[i] = counts[order[i]];
  }
  counts.swap(sortedCounts);
}

}  // namespace

TSongAndArtistStats::TSongAndArtistStats() {
  zp::Log(u"TSongAndArtistStats created");
}

TSongAndArtistStats::~TSongAndArtistStats() {
  zp::Log(u"TSongAndArtistStats is going away");
}

void TSongAndArtistStats::Init() {
  TSharedObject::Init();
  for (auto* l : {&SongNamesVerified, &SongAltNamesVerified, &SongNames, &SongAltNames, &ArtistNames,
                  &ArtistAltNames, &ArtistNamesVerified, &ArtistAltNamesVerified})
    *l = NewStringListH();
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::NeedMasterArtistList() {
  auto lock = LockI();
  if (!MasterArtistList) RefreshMasterArtistList();
  return MasterArtistList;
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::NeedMasterSongList() {
  auto lock = LockI();
  if (!MasterSongList || GetTimeSince(MasterSongListLoadedAt) > MasterSongListLifeMs) {
    RefreshMasterSongList();
    MasterSongListLoadedAt = GetTicker();
  }
  return MasterSongList;
}

void TzpVospaBase::NeedRawMasterArtistList() {
  auto lock = LockI();
  if (!RawMasterArtistList) RefreshRawMasterArtistList();
}

void TzpVospaBase::RefreshMasterArtistList() {
  IPtr<IHolder<TSERowSet>> rows =
      NeedRWH(nrSearch, 0)->o()->ReadQueryH(u"select * from artist order by name");
  auto lock = LockI();
  MasterArtistList = rows;
}

void TzpVospaBase::RefreshMasterSongList() {
  const Int64 started = GetTicker();
  IPtr<IHolder<TSERowSet>> rows = NeedRWH(nrSearch, 0)->o()->ReadQueryH(u"select * from song order by name");
  TSERowSet* rs = rows->o();
  const Int64 n = rs->GetRowCount();
  Log(u"MASTER SONG LIST reload: " + Commaize(n) + u" rows in " + Commaize(GetTimeSince(started)) +
      u"ms (all lookups wait on this)");
  auto index = std::make_unique<std::unordered_map<UnicodeString, Int64>>();
  index->reserve(static_cast<size_t>(n + 1024));
  const Integer artistCol = rs->IndexOfField(u"artistid");
  const Integer songCol = rs->IndexOfField(u"songid");
  const Integer nameCol = rs->IndexOfField(u"name");
  if (artistCol >= 0 && songCol >= 0)
    for (Int64 y = 0; y < n; ++y) {
      const Variant artist = rs->GetValues(artistCol, y);
      const Variant song = rs->GetValues(songCol, y);
      if (artist.IsNull() || song.IsNull()) continue;
      const Variant name = nameCol >= 0 ? rs->GetValues(nameCol, y) : Variant::Null();
      index->emplace(SongKey(artist.AsInt64(), name.IsNull() ? UnicodeString() : name.AsString()),
                     song.AsInt64());
    }
  auto lock = LockI();
  MasterSongList = rows;
  MasterSongIndex = std::move(index);
}

void TzpVospaBase::RefreshRawMasterArtistList() {
  IPtr<IHolder<TSERowSet>> rows =
      NeedRWH(nrSearch, 0)->o()->ReadQueryH(u"select distinct artist as name from filings order by name");
  auto lock = LockI();
  RawMasterArtistList = rows;
}

void TzpVospaBase::RegisterMasterSong(Int64 artistid, const UnicodeString& name, Int64 songid) {
  auto lock = LockI();
  if (MasterSongIndex) MasterSongIndex->emplace(SongKey(artistid, name), songid);
}

Int64 TzpVospaBase::RAM_LookupExistingSongID(Int64 artistid, const UnicodeString& name) {
  NeedMasterSongList();
  auto lock = LockI();
  if (!MasterSongIndex) return -1;
  const auto it = MasterSongIndex->find(SongKey(artistid, name));
  return it == MasterSongIndex->end() ? -1 : it->second;
}

Int64 TzpVospaBase::ArtistNameToIDLocal(const UnicodeString& name) {
  if (!UseMemoryLookups) return ArtistNameToID(name);
  IPtr<IHolder<TSERowSet>> list = NeedMasterArtistList();
  auto idOf = [&](UnicodeStringView field) {
    const Variant v = list->o()->Lookup(field, Variant(name), u"artistid", true);
    return v.IsNull() ? Int64(-1) : v.AsInt64();
  };
  Int64 id = idOf(u"name");
  if (id == -1) id = idOf(u"altname");
  return id < 0 ? ArtistNameToID(name) : id;
}

IPtr<IHolder<TSongAndArtistStats>> TzpVospaBase::NeedSongAndArtistStats() {
  auto lock = LockI();
  if (SongAndArtistStatsH && SongAndArtistStatsBuiltAt > 0 &&
      GetTimeSince(SongAndArtistStatsBuiltAt) < SongAndArtistStatsLifeMs)
    return SongAndArtistStatsH;
  IPtr<IHolder<TSongAndArtistStats>> h = MakeHolder(New<TSongAndArtistStats>());
  TSongAndArtistStats* st = h->o();
  struct TJob {
    const char16_t* Text;
    const char16_t* Table;
    bool Verified;
    const char16_t* Column;
    IPtr<IHolder<TStringList>>* List;
    std::vector<Int64>* Counts;
  };
  const TJob jobs[] = {
      {u"fetching song stats AV ...", u"song", true, u"altname", &st->SongAltNamesVerified,
       &st->SongAltNameCountsVerified},
      {u"fetching song stats A...", u"song", false, u"altname", &st->SongAltNames, &st->SongAltNameCounts},
      {u"fetching song stats V ...", u"song", true, u"name", &st->SongNamesVerified,
       &st->SongNameCountsVerified},
      {u"fetching song stats ...", u"song", false, u"name", &st->SongNames, &st->SongNameCounts},
      {u"fetching artist stats AV...", u"artist", true, u"altname", &st->ArtistAltNamesVerified,
       &st->ArtistAltNameCountsVerified},
      {u"fetching artist stats A...", u"artist", false, u"altname", &st->ArtistAltNames,
       &st->ArtistAltNameCounts},
      {u"fetching artist stats V...", u"artist", true, u"name", &st->ArtistNamesVerified,
       &st->ArtistNameCountsVerified},
      {u"fetching artist stats ...", u"artist", false, u"name", &st->ArtistNames, &st->ArtistNameCounts},
  };
  std::vector<TAnonymousFunctionCommand*> commands;
  for (const TJob& job : jobs)
    commands.push_back(InlineProc(TProc([this, job] {
      Log(job.Text);
      const UnicodeString column(job.Column);
      // Rows without an alternative name form no group: the lists hold names only.
      UnicodeString where = u" where " + column + u" is not null";
      if (job.Verified) where += u" and verified=1";
      IPtr<IHolder<TSERowSet>> rows =
          NeedRWH(nrBookBuilding, 20)
              ->o()
              ->ReadQueryH(u"select " + column + u", count(*) from " + job.Table + where + u" group by " +
                           column + u" order by " + column);
      TSERowSet* rs = rows->o();
      const Int64 n = rs->GetRowCount();
      TStringList* list = (*job.List)->o();
      job.Counts->resize(static_cast<size_t>(n));
      for (Int64 y = 0; y < n; ++y) {
        list->Add(rs->GetValues(0, y).AsString());
        (*job.Counts)[static_cast<size_t>(y)] = rs->GetValues(1, y).AsInt64();
      }
      SortForLookup(list, *job.Counts);
    })));
  // Every command is waited for before anything is raised: they fill the new statistics.
  WaitForAndFreeAll(commands);
  SongAndArtistStatsBuiltAt = GetTicker();
  SongAndArtistStatsH = h;
  return h;
}

}  // namespace zp
