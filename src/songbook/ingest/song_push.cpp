// The push: raw song-book entries filed under canonical catalogue artists and songs. PushSPRsToDB cuts
// the records into artist groups and resolves each group's artists; GatherSongsForArtist finds or adds
// each entry's song and gathers the group's rows; WritePushSlice writes the new artists, new songs, book
// songs, filings, featured links and import statuses of all the groups gathered, one multi-row statement
// per table. Every statement goes to the book-building master; names enter as literals.
#include "songbook/ingest/song_push.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/similarity.h"
#include "foundation/strings/string_parse.h"
#include "songbook/curation/corrections.h"
#include "songbook/matching/name_fixing.h"
#include "songbook/matching/name_repair.h"
#include "songbook/curation/curation_sql.h"
#include "songbook/quandrel.h"

namespace zp {

using curation::I;
using curation::S;

namespace {

std::vector<UnicodeString> SplitBar(const UnicodeString& s) {
  std::vector<UnicodeString> out;
  if (s.empty()) return out;
  size_t from = 0;
  for (;;) {
    const size_t at = s.find(u'|', from);
    out.push_back(s.substr(from, at == UnicodeString::npos ? UnicodeString::npos : at - from));
    if (at == UnicodeString::npos) break;
    from = at + 1;
  }
  return out;
}

// A featured link of the push: ranking k in the credit, good, relation "ft".
UnicodeString FeatRow(Int64 songid, Int64 artistid, size_t k) {
  return u"(" + chKeys(songid) + u"," + I(songid) + u"," + I(artistid) + u"," + I(static_cast<Int64>(k)) +
         u",0,'ft')";
}

// The links of a record's artists (featIDs) to songid that `linked` (the artists linked already) lacks.
// An id of 0 or less names no artist (a name that corrected to nothing).
void AddMissingFeats(const std::vector<Int64>& featIDs, Int64 songid, const std::set<Int64>& linked,
                     std::vector<UnicodeString>& rows) {
  for (size_t k = 0; k < featIDs.size(); ++k) {
    const Int64 id = featIDs[k];
    if (id <= 0 || linked.count(id)) continue;
    rows.push_back(FeatRow(songid, id, k));
  }
}

// A name as the database tells artists apart: without letter case or outer blanks.
UnicodeString ArtistKey(const UnicodeString& name) {
  return LowerUnicode(Trim(name));
}

UnicodeString Message(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return ExceptionMessage(x);
  } catch (...) {
    return u"unknown error";
  }
}

UnicodeString Join(const std::vector<UnicodeString>& rows) {
  UnicodeString out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out += u",";
    out += rows[i];
  }
  return out;
}

thread_local TCorrectedArtistMemo* gArtistMemo = nullptr;

}  // namespace

TCorrectedArtistMemo::TCorrectedArtistMemo() : FOuter(gArtistMemo) {
  gArtistMemo = this;
}

TCorrectedArtistMemo::~TCorrectedArtistMemo() {
  gArtistMemo = FOuter;
}

void TCorrectedArtistMemo::Remember(const UnicodeString& name, const UnicodeString& corrected) {
  FNames.emplace(name, corrected);
}

bool TCorrectedArtistMemo::Active() {
  return gArtistMemo != nullptr;
}

UnicodeString TCorrectedArtistMemo::CorrectedArtist(TzpVospaBase& z, const UnicodeString& name) {
  if (!gArtistMemo) return z.GetCorrectedArtist(name);
  std::map<UnicodeString, UnicodeString>& names = gArtistMemo->FNames;
  const auto known = names.find(name);
  if (known != names.end()) return known->second;
  UnicodeString corrected = z.GetCorrectedArtist(name);
  names.emplace(name, corrected);
  return corrected;
}

void TCorrectedArtistMemo::CorrectAll(TzpVospaBase& z, const std::vector<UnicodeString>& names) {
  if (!gArtistMemo) return;
  std::map<UnicodeString, UnicodeString>& known = gArtistMemo->FNames;
  std::vector<UnicodeString> asked;
  {
    std::set<UnicodeString> seen;
    for (const UnicodeString& name : names)
      if (!known.count(name) && seen.insert(name).second) asked.push_back(name);
  }
  if (asked.empty()) return;
  // As GetCorrectedArtist: the name repaired and through the stored corrections, then, when the
  // catalogue has an artist of that name, the artist its "aka" link names.
  std::vector<UnicodeString> out(asked.size());
  {
    IPtr<IHolder<TCorrections>> store = z.NeedCorrections();
    for (size_t k = 0; k < asked.size(); ++k) {
      out[k] = store->o()->CorrectArtist(RepairName(asked[k]), nullptr);
      if (out[k] != asked[k]) z.Log(cEnc(asked[k]) + u" -> " + cEnc(out[k]));
    }
  }
  constexpr size_t perQuery = 250;
  // Each name's first row, one sub-query per name (k its place) in a union.
  const auto firstRows = [&](const std::vector<size_t>& which, const auto& part, std::vector<Variant>& into) {
    for (size_t from = 0; from < which.size(); from += perQuery) {
      UnicodeString q;
      for (size_t x = from; x < std::min(which.size(), from + perQuery); ++x)
        q += (x > from ? u" union all " : u"") + part(which[x]);
      IPtr<IHolder<TSERowSet>> h = z.NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(q);
      for (Int64 y = 0; y < h->o()->GetRowCount(); ++y)
        into[static_cast<size_t>(h->o()->GetValues(0, y).AsInt64())] = h->o()->GetValues(1, y);
    }
  };
  std::vector<size_t> all(asked.size());
  for (size_t k = 0; k < all.size(); ++k) all[k] = k;
  std::vector<Variant> ids(asked.size()), mains(asked.size());
  firstRows(
      all,
      [&](size_t k) {
        return u"(select " + I(static_cast<Int64>(k)) + u" as k, artistid from artist where name=" +
               gvs(Variant(out[k])) + u" limit 1)";
      },
      ids);
  std::vector<size_t> found;
  for (size_t k = 0; k < asked.size(); ++k)
    if (!ids[k].IsNull() && !ids[k].IsEmpty() && ids[k].AsInt64() != 0) found.push_back(k);
  firstRows(
      found,
      [&](size_t k) {
        return u"(select " + I(static_cast<Int64>(k)) +
               u" as k, a.name as name from feata f join artist a on (a.artistid=f.artistid) where "
               u"f.fartistid=" +
               I(ids[k].AsInt64()) + u" and f.relation='aka' limit 1)";
      },
      mains);
  for (size_t k : found)
    if (!mains[k].IsNull() && !mains[k].IsEmpty()) out[k] = mains[k].AsString();
  for (size_t k = 0; k < asked.size(); ++k) known.emplace(asked[k], out[k]);
}

void TzpVospaBase::PushSPRsToDB(bool, const std::vector<TSongPushRec>& records, bool upsertFilings) {
  const std::vector<TSongPushRec> recs = records;
  NeedCorrections();
  // The filing batch writes all its groups at the end; refiling, which stops at the first failure, writes
  // each group before it goes on to the next.
  TPushSlice slice;
  {
    // The groups' artist names through the corrections, and the status bits the corrections give.
    struct TGroupNames {
      size_t From = 0;
      std::vector<UnicodeString> Parts, Names, Aliases;
      Int64 Status = 0;
    };
    std::vector<TGroupNames> plan;
    // Nothing is written before the plan stands: each name is corrected once.
    std::optional<TCorrectedArtistMemo> memo;
    if (!TCorrectedArtistMemo::Active()) memo.emplace();
    for (size_t i = 0; i < recs.size();) {
      TGroupNames x;
      x.From = i;
      const UnicodeString groupRaw = Trim(recs[i].RawArtist);
      x.Parts = SplitBar(recs[i].CorrectedArtist);
      UnicodeString prev = groupRaw, name;
      for (size_t p = 0; p < x.Parts.size(); ++p) {
        name = TCorrectedArtistMemo::CorrectedArtist(*this, Trim(x.Parts[p]));
        if (name != prev) x.Status |= ImpStatArtistCorrected;
        if (name.empty()) x.Status |= ImpStatNoArtist;
        prev = name;
        name = TCorrectedArtistMemo::CorrectedArtist(*this, name);
        if (name.empty()) x.Status |= ImpStatArtistEmptied;
        if (name != prev) x.Status |= ImpStatArtistCorrectedTwice;
        prev = name;
        name = ExistingArtistExactAnyCaseOrSame(name);
        if (name != prev) x.Status |= ImpStatCatalogueSpelling;
        x.Names.push_back(name);
        x.Aliases.push_back(DetangleArtistName(name));
      }
      while (i < recs.size() && Trim(recs[i].RawArtist) == groupRaw) ++i;
      plan.push_back(std::move(x));
    }
    memo.reset();
    // The names the statistics lack (they are rebuilt only every half hour: an artist an earlier batch
    // added is missing from them), asked of the database for all the groups at once before any is added.
    std::map<std::pair<UnicodeString, UnicodeString>, bool> inDatabase;
    {
      std::vector<std::pair<UnicodeString, UnicodeString>> asked;
      for (const TGroupNames& x : plan)
        for (size_t p = 0; p < x.Names.size(); ++p) {
          const auto key = std::make_pair(x.Names[p], x.Aliases[p]);
          if (x.Names[p].empty() || inDatabase.count(key)) continue;
          if (UseMemoryLookups && __CountExistingArtistExactAnyCaseLocal(false, key.first, key.second) != 0) {
            inDatabase[key] = true;
            continue;
          }
          inDatabase[key] = false;
          asked.push_back(key);
        }
      constexpr size_t perQuery = 250;
      for (size_t from = 0; from < asked.size(); from += perQuery) {
        UnicodeString q;
        for (size_t k = from; k < std::min(asked.size(), from + perQuery); ++k) {
          const UnicodeString a = S(asked[k].first),
                              b = S(asked[k].second.empty() ? asked[k].first : asked[k].second);
          q = AOR(q, u" union all ",
                  u"(select " + I(static_cast<Int64>(k)) + u" as k from artist where ((name) = (" + a +
                      u") or (altname) = (" + a + u") or (name) = (" + b + u") or (altname) = (" + b +
                      u")) limit 1)");
        }
        IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(q);
        for (Int64 y = 0; y < h->o()->GetRowCount(); ++y)
          inDatabase[asked[static_cast<size_t>(h->o()->GetValuesByFieldName_Int(u"k", y))]] = true;
      }
    }
    // The records of a group, its artists resolved (and added to the slice when missing).
    struct TReady {
      Int64 ArtistID;
      UnicodeString Artist;
      std::vector<TSongPushRec> List;
    };
    const auto walk = [&](const TGroupNames& plannedGroup) {
      size_t i = plannedGroup.From;
      const UnicodeString groupRaw = Trim(recs[i].RawArtist);
      TSongPushRec work;
      work.Init();
      Int64 status = plannedGroup.Status;
      // The group's artists.
      const std::vector<UnicodeString>& parts = plannedGroup.Parts;
      std::vector<Int64> ids(parts.size(), 0);
      UnicodeString name;
      for (size_t p = 0; p < parts.size(); ++p) {
        name = plannedGroup.Names[p];
        const UnicodeString& alias = plannedGroup.Aliases[p];
        if (name.empty()) continue;
        Int64 id;
        auto added = slice.ArtistIDs.find(ArtistKey(name));
        if (added == slice.ArtistIDs.end()) added = slice.ArtistIDs.find(ArtistKey(alias));
        if (added != slice.ArtistIDs.end()) {
          // Added by an earlier group of this push, not written yet.
          id = added->second;
          Log(u"Found Artist " + I(id) + u": " + cEnc(name));
        } else if (!inDatabase[std::make_pair(name, alias)]) {
          id = GetNextIDCached(0);
          slice.Artists.push_back({id, name, alias,
                                   u"(now()," + gss(varDouble, Variant(static_cast<double>(LocalNow()))) +
                                       u"," + I(id) + u"," + I(id) + u"," + S(name) + u"," + S(alias) +
                                       u",0,0,'','')",
                                   slice.Groups.size()});
          slice.ArtistIDs.emplace(ArtistKey(name), id);
          slice.ArtistIDs.emplace(ArtistKey(alias), id);
        } else {
          id = ArtistNameToIDLocal(name);
          if (id < 0) id = ArtistNameToIDLocal(alias);
          if (id < 0)
            id = NeedRWH(nrBookBuilding, 20)
                     ->o()
                     ->FunctionQuery(u"select artistid from artist where (name) in ((" + S(name) + u"),(" +
                                         S(alias) + u")) or altname in ((" + S(name) + u"),(" + S(alias) +
                                         u")) limit 1",
                                     Int64(-1));
          Log(u"Found Artist " + I(id) + u": " + cEnc(name));
        }
        ids[p] = id;
      }
      const UnicodeString groupArtist = !parts.empty() && !name.empty() ? parts[0] : UnicodeString();
      const Int64 groupID = parts.empty() ? 0 : ids[0];
      auto feats = std::make_shared<std::vector<UnicodeString>>();
      for (size_t p = 1; p < parts.size(); ++p) feats->push_back(parts[p]);
      // The group's entries. The status word goes on from entry to entry of the group.
      std::vector<TSongPushRec> list;
      for (; i < recs.size() && Trim(recs[i].RawArtist) == groupRaw; ++i) {
        const TSongPushRec& r = recs[i];
        const UnicodeString rawsong = Trim(r.RawSong);
        Log(u"Processing:" + r.RawArtist + u" -- " + r.RawSong);
        if (!ArtAndSongSwapped(groupArtist, rawsong)) {
          const UnicodeString c = GetCorrectedSong(groupArtist, rawsong, status);
          work.CorrectedSong = c;
          work.Artist = groupArtist;
          work.Song = rawsong;
          if (r.RawSong != c) Log(r.RawArtist + u" - " + r.RawSong + u" >>>>was corrected to>>> " + c);
        } else {
          const UnicodeString a = GetCorrectedArtist(rawsong);
          work.CorrectedSong = GetCorrectedSong(a, groupArtist, status);
          work.CorrectedArtist = a;
          work.Artist = rawsong;
          work.Song = groupArtist;
        }
        work.RawArtist = r.RawArtist;
        work.RawSong = r.RawSong;
        work.ImportStatus = status;
        work.ImpID = r.ImpID;
        work.BookID = r.BookID;
        work.FeatNames = feats;
        work.FeatIDs = ids;
        if (work.ImportStatus == 0) throw ECritical(u"cannot add spr with no importstatus");
        list.push_back(work);
      }
      for (const TSongPushRec& r : list)
        if (r.ImportStatus == 0) throw ECritical(u"record still has no import status");
      return TReady{groupID, groupArtist, std::move(list)};
    };
    // The batch walks all its groups, looks their records up at once and gathers them in order; refiling,
    // which stops at the first failure, walks, gathers and writes one group after the other. A failure
    // while the records are made ends the walk: the groups before it are still gathered and written.
    std::exception_ptr failure;
    size_t next = 0;
    while (next < plan.size() && !failure) {
      std::vector<TReady> ready;
      try {
        while (next < plan.size()) {
          ready.push_back(walk(plan[next++]));
          if (upsertFilings) break;
        }
      } catch (...) {
        failure = std::current_exception();
      }
      // The catalogue look-ups of every record of the groups, one after the other on this thread: each
      // is a few look-ups in memory, and handing them to the processor's threads cost more than they do
      // (a slice of 450 records: about 4.7 ms in parallel, 2.7 ms here).
      std::vector<std::vector<TPushLookUp>> looks(ready.size());
      std::vector<std::pair<size_t, size_t>> entries;
      for (size_t k = 0; k < ready.size(); ++k) {
        if (ready[k].Artist.empty()) continue;
        looks[k].resize(ready[k].List.size());
        for (size_t r = 0; r < ready[k].List.size(); ++r) entries.emplace_back(k, r);
      }
      for (const auto& [k, r] : entries) {
        try {
          looks[k][r] = LookUpPushedSong(ready[k].ArtistID, ready[k].Artist, ready[k].List, r);
        } catch (...) {
          looks[k][r].Failure = std::current_exception();
        }
      }
      for (size_t k = 0; k < ready.size(); ++k) {
        slice.Groups.emplace_back();
        slice.Groups.back().ArtistID = ready[k].ArtistID;
        GatherSongsForArtist(ready[k].ArtistID, ready[k].Artist, ready[k].List, slice, &looks[k]);
      }
      if (upsertFilings) {
        // The artists and songs added stay known to the groups after (the database was asked before).
        TPushSlice group;
        group.Artists.swap(slice.Artists);
        group.Groups.swap(slice.Groups);
        group.Links = slice.Links;
        WritePushSlice(group, true);
      }
    }
    if (!upsertFilings) WritePushSlice(slice, false);
    if (failure) std::rethrow_exception(failure);
  }
}

void TzpVospaBase::PushSingleSPR(bool, Int64 bookid, Int64 impid, const UnicodeString& artist,
                                 const UnicodeString& song) {
  TSongPushRec r;
  r.BookID = bookid;
  r.ImpID = impid;
  r.RawArtist = Trim(artist);
  r.RawSong = Trim(song);
  r.Artist = r.RawArtist;
  r.Song = r.RawSong;
  r.CorrectedArtist = GetCorrectedArtist(r.RawArtist);
  r.ImportStatus = 0;
  PushSPRsToDB(false, {r}, false);
}

void TzpVospaBase::PushFeats(const TSongPushRec& rec, Int64 songid, std::vector<UnicodeString>& rows) {
  IPtr<IHolder<TSERowSet>> h =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(
              u"select feat.artistid as artistid from feat join artist a on feat.artistid=a.artistid "
              u"where songid=" +
              I(songid));
  std::set<Int64> linked;
  for (Int64 y = 0; y < h->o()->GetRowCount(); ++y)
    linked.insert(h->o()->GetValuesByFieldName_Int(u"artistid", y));
  AddMissingFeats(rec.FeatIDs, songid, linked, rows);
}

void TzpVospaBase::PushSongsForArtist(bool, Int64 artistid, const UnicodeString& artist,
                                      std::vector<TSongPushRec>& records, bool upsertFilings) {
  TPushSlice slice;
  slice.Groups.emplace_back();
  slice.Groups.back().ArtistID = artistid;
  GatherSongsForArtist(artistid, artist, records, slice);
  WritePushSlice(slice, upsertFilings);
}

TPushLookUp TzpVospaBase::LookUpPushedSong(Int64 artistid, const UnicodeString& artist,
                                           const std::vector<TSongPushRec>& records, size_t i) {
  TPushLookUp out;
  const TSongPushRec& r = records[i];
  UnicodeString t = Trim(r.RawSong);
  const UnicodeString w = i + 1 < records.size() ? t + u" " + Trim(records[i + 1].RawSong) : t;
  if (r.CorrectedSong.empty()) return out;
  Int64 s = r.ImportStatus;
  GetCorrectedSong(artist, w, s);
  out.ID = -1;
  if (r.CorrectedSong != t) {
    Log(u"   " + t + u" *** corrected WRAPPED LINE song to " + r.CorrectedSong);
    t = r.CorrectedSong;
  }
  Log(cEnc(t));
  out.Title = t;
  out.WrappedTitle = w;
  out.Status = s;
  out.ID = RAM_LookupExistingSongID(artistid, t);
  if (out.ID < 0) {
    const Int64 id = RAM_LookupExistingSongID(artistid, w);
    if (id >= 0) {
      Log(u"    `cC`***didn't have " + cEnc(t) + u" but had " + cEnc(w));
      out.ID = id;
      out.Wrapped = true;
    }
  }
  return out;
}

void TzpVospaBase::GatherSongsForArtist(Int64 artistid, const UnicodeString& artist,
                                        std::vector<TSongPushRec>& records, TPushSlice& slice,
                                        std::vector<TPushLookUp>* lookUps) {
  TPushSlice::TGroup& group = slice.Groups.back();
  const size_t n = records.size();
  std::vector<Int64> catalogueID(n, 0);
  // Deque-free flags: std::vector<bool> packs bits, which parallel writers must not share.
  std::vector<char> wrapped(n, 0);
  std::vector<UnicodeString>&booksong = group.BookSongs, &filings = group.Filings, &statuses = group.Statuses,
  &feats = group.Feats;
  // A song an earlier group of the slice added is not registered before the slice is written.
  const auto added = [&](const UnicodeString& name) {
    const auto it = slice.SongIDs.find({artistid, name});
    return it == slice.SongIDs.end() ? Int64(-1) : it->second;
  };
  try {
    if (!artist.empty()) {
      for (size_t i = 0; i < n; ++i) {
        if (records[i].ImpID == 0) throw ECritical(u"impid not set in SPR");
        records[i].SameAsPrevious = i > 0 && records[i].RawSong == records[i - 1].RawSong &&
                                    records[i].BookID == records[i - 1].BookID;
      }
      std::vector<TPushLookUp> own;
      if (!lookUps) {
        // Catalogue look-ups of every record at once; each command touches only its own record.
        own.resize(n);
        ForX(
            0, static_cast<Int64>(n), 1,
            [&](Int64 x) {
              own[static_cast<size_t>(x)] =
                  LookUpPushedSong(artistid, artist, records, static_cast<size_t>(x));
            },
            {fxRaiseExceptions}, nullptr, PushSongsProcessor());
        lookUps = &own;
      }
      for (const TPushLookUp& x : *lookUps)
        if (x.Failure) std::rethrow_exception(x.Failure);
      for (size_t i = 0; i < n; ++i) {
        TPushLookUp& x = (*lookUps)[i];
        if (x.ID == -1 && !x.Wrapped) {
          x.ID = added(x.Title);
          if (x.ID < 0) {
            x.ID = added(x.WrappedTitle);
            if (x.ID >= 0) {
              Log(u"    `cC`***didn't have " + cEnc(x.Title) + u" but had " + cEnc(x.WrappedTitle));
              x.Wrapped = true;
            }
          }
          if (x.ID >= 0) group.Borrowed.insert(x.ID);
        }
        catalogueID[i] = x.ID;
        if (x.Wrapped) {
          records[i].ImportStatus = x.Status;
          wrapped[i] = 1;
        }
      }
    }
    const UnicodeString now = gss(varDouble, Variant(static_cast<double>(LocalNow())));
    const UnicodeString discovered = gvs(Variant::FromDate(LocalNow()));
    const auto statusRow = [&](const TSongPushRec& r, Int64 status) {
      statuses.push_back(u"(" + chKeys(r.ImpID) + u"," + I(r.ImpID) + u"," + I(status) + u")");
    };
    const auto filingRow = [&](const TSongPushRec& r, Int64 songid) {
      if (r.ImportStatus == 0) throw ECritical(u"illegal BSFU");
      filings.push_back(u"(" + chKeys(r.ImpID) + u"," + I(r.BookID) + u"," + I(songid) + u"," +
                        S(r.RawArtist) + u"," + S(r.RawSong) + u"," + I(r.ImportStatus) + u"," + I(r.ImpID) +
                        u",'')");
      statusRow(r, r.ImportStatus);
    };
    const auto booksongRow = [&](Int64 shard, Int64 bookid, Int64 songid) {
      booksong.push_back(u"(now()," + now + u"," + I(shard) + u"," + I(bookid) + u"," + I(songid) + u"," +
                         discovered + u",0)");
    };
    const auto featRead = [&](const TSongPushRec& r, Int64 songid) {
      group.FeatReads.push_back({r.FeatIDs, songid, booksong.size(), filings.size(), statuses.size(),
                                 feats.size(), group.Songs.size()});
    };
    Int64 current = 0;
    for (size_t i = 0; i < n; ++i) {
      TSongPushRec& r = records[i];
      UnicodeString song = Trim(r.CorrectedSong);
      if (artist.empty()) {
        statusRow(r, ImpStatNoArtist);
        continue;
      }
      if (song == artist) {
        Log(u"`cE`***************cannot add song " + cEnc(song) +
            u" because it is the same as the artist`cF`... will try artistname as song instead");
        song = r.RawArtist;
      }
      if (song.empty()) {
        Log(u"`cE`blank song name for artist " + r.RawArtist + u" impid: " + I(r.ImpID));
        statusRow(r, ImpStatRejected);
        continue;
      }
      if (song == artist && !ArtAndSongSameAllowed(song)) {
        Log(u"`cE`***************cannot add song " + cEnc(song) + u" song and artist are the same");
        statusRow(r, ImpStatRejected);
        continue;
      }
      if (artistid < 0) {
        Log(u"cannot add song " + cEnc(song) + u" because I don't know the artist");
        statusRow(r, ImpStatRejected);
        continue;
      }
      Int64 id = catalogueID[i];
      if (i > 0 && wrapped[i - 1]) {
        // This record completes the title the record before it began: filed under that whole title.
        filingRow(r, catalogueID[i - 1]);
        continue;
      }
      if (id < 0) {
        if (!r.SameAsPrevious) {
          const Int64 fresh = GetNextIDCached(1);
          for (size_t j = i; j < n; ++j)
            if (j == i || records[j].CorrectedSong == r.CorrectedSong) catalogueID[j] = fresh;
          UnicodeString fnames, fids;
          if (r.FeatNames)
            for (const UnicodeString& f : *r.FeatNames) fnames = AOR(fnames, u",", f);
          for (Int64 f : r.FeatIDs) fids = AOR(fids, u",", I(f));
          group.Songs.push_back(
              {fresh, song,
               u"(now()," + now + u"," + I(fresh) + u"," + I(fresh) + u"," + S(song) + u"," +
                   S(DetangleArtistName(song)) + u"," + I(artistid) + u",0," + S(fnames) + u"," + S(fids) +
                   u",0,0,'')",
               u"     Added Song:`cE`" + artist + u" - `cA`" + cEnc(song) + u"`cF` from spr=" + r.ToString() +
                   u" with aid " + I(artistid) + u" passed and aname=" + artist,
               booksong.size(), filings.size(), statuses.size(), feats.size(), group.FeatReads.size()});
          slice.SongIDs.emplace(std::make_pair(artistid, song), fresh);
          slice.NewSongs.insert(fresh);
          booksongRow(r.BookID, r.BookID, fresh);
          current = fresh;
        }
        filingRow(r, current);
        // A song this push added has no links but those of its own rows: nothing to read.
        if (!r.SameAsPrevious) {
          for (size_t k = 0; k < r.FeatIDs.size(); ++k)
            if (r.FeatIDs[k] > 0) {
              feats.push_back(FeatRow(current, r.FeatIDs[k], k));
              slice.Links[current].insert(r.FeatIDs[k]);
            }
        } else {
          featRead(r, current);
        }
      } else {
        if (!r.SameAsPrevious) {
          Log(u"     `cB`Already Had : `cE`" + artist + u" - `cF`" + cEnc(song));
          booksongRow(id, r.BookID, id);
        }
        filingRow(r, id);
        current = id;
        featRead(r, id);
      }
    }
  } catch (...) {
    group.Failure = std::current_exception();
  }
}

void TzpVospaBase::WritePushSlice(TPushSlice& slice, bool upsertFilings) {
  std::vector<TPushSlice::TGroup>& groups = slice.Groups;
  const size_t g = groups.size();
  // Per group: the error to log (the first write that failed, else what ended its gathering) and whether
  // its rows are still to be written.
  std::vector<std::exception_ptr> error(g);
  std::vector<char> live(g, 1);
  for (size_t k = 0; k < g; ++k) error[k] = groups[k].Failure;
  TDBHolder db = NeedRWH(nrBookBuilding, 20);
  // The artists. One that cannot be added ends the push: the groups before it are written, the rest
  // are not (their records stay pending), and its error is raised after.
  std::exception_ptr artistFailure;
  if (!slice.Artists.empty()) {
    std::vector<UnicodeString> rows;
    rows.reserve(slice.Artists.size());
    for (const TPushSlice::TNewArtist& a : slice.Artists) rows.push_back(a.Row);
    size_t added = slice.Artists.size();
    try {
      db->o()->WriteQuery(u"insert into artist values " + Join(rows));
    } catch (...) {
      for (added = 0; added < slice.Artists.size(); ++added) {
        try {
          db->o()->WriteQuery(u"insert into artist values " + slice.Artists[added].Row);
        } catch (...) {
          artistFailure = std::current_exception();
          break;
        }
      }
    }
    for (size_t k = 0; k < added; ++k) {
      const TPushSlice::TNewArtist& a = slice.Artists[k];
      Log(u"Added Artist: `cA`" + cEnc(a.Name) + u"`cF`");
      if (a.Alias != a.Name) Log(u"       alias: `c9`" + cEnc(a.Alias) + u"`cF`");
    }
    if (artistFailure)
      for (size_t k = slice.Artists[added].Group; k < g; ++k) {
        live[k] = 0;
        error[k] = nullptr;
      }
  }
  // Cuts group k back to the sizes its lists had at a mark.
  const auto cut = [&](size_t k, size_t bookSongs, size_t filingRows, size_t statusRows, size_t featRows) {
    TPushSlice::TGroup& x = groups[k];
    x.BookSongs.resize(std::min(x.BookSongs.size(), bookSongs));
    x.Filings.resize(std::min(x.Filings.size(), filingRows));
    x.Statuses.resize(std::min(x.Statuses.size(), statusRows));
    x.Feats.resize(std::min(x.Feats.size(), featRows));
  };
  // The existing links of the songs the groups found: read for the slice at once (group by group when
  // that fails); each record's missing ones put where it asked for them. Should a group's read fail, its
  // rows from the first record that asked on are not sent. readRowsBefore[k][j]: the link rows the reads
  // of group k before its read j added.
  std::vector<std::vector<size_t>> readRowsBefore(g);
  std::set<Int64> cutSongs;
  {
    const auto readLinks = [&](const std::set<Int64>& ids, std::map<Int64, std::set<Int64>>& linked) {
      UnicodeString list;
      for (Int64 id : ids) list = AOR(list, u",", I(id));
      IPtr<IHolder<TSERowSet>> h = db->o()->ReadQueryH(
          u"select feat.songid as songid, feat.artistid as artistid from feat join artist a "
          u"on feat.artistid=a.artistid where songid in (" +
          list + u")");
      for (Int64 y = 0; y < h->o()->GetRowCount(); ++y)
        linked[h->o()->GetValuesByFieldName_Int(u"songid", y)].insert(
            h->o()->GetValuesByFieldName_Int(u"artistid", y));
    };
    std::set<Int64> all;
    for (size_t k = 0; k < g; ++k)
      if (live[k])
        for (const TPushSlice::TFeatRead& x : groups[k].FeatReads) all.insert(x.SongID);
    std::map<Int64, std::set<Int64>> linked;
    bool eachGroup = false;
    if (!all.empty()) try {
        readLinks(all, linked);
      } catch (...) {
        eachGroup = true;
      }
    // The links the slice's own rows make count as made, as when each group was written before the next.
    std::map<Int64, std::set<Int64>>& made = slice.Links;
    for (size_t k = 0; k < g; ++k) {
      TPushSlice::TGroup& x = groups[k];
      readRowsBefore[k].assign(x.FeatReads.size() + 1, 0);
      if (!live[k] || x.FeatReads.empty()) continue;
      std::map<Int64, std::set<Int64>> own;
      if (eachGroup) {
        try {
          std::set<Int64> ids;
          for (const TPushSlice::TFeatRead& r : x.FeatReads) ids.insert(r.SongID);
          readLinks(ids, own);
        } catch (...) {
          if (!error[k]) error[k] = std::current_exception();
          const TPushSlice::TFeatRead& first = x.FeatReads[0];
          cut(k, first.BookSongs, first.Filings, first.Statuses, first.Feats);
          for (size_t q = first.Songs; q < x.Songs.size(); ++q) cutSongs.insert(x.Songs[q].ID);
          x.Songs.resize(std::min(x.Songs.size(), first.Songs));
          x.FeatReads.clear();
          readRowsBefore[k].assign(1, 0);
          continue;
        }
      }
      std::map<Int64, std::set<Int64>>& found = eachGroup ? own : linked;
      std::vector<UnicodeString> merged;
      size_t from = 0;
      for (size_t j = 0; j < x.FeatReads.size(); ++j) {
        const TPushSlice::TFeatRead& r = x.FeatReads[j];
        merged.insert(merged.end(), x.Feats.begin() + static_cast<std::ptrdiff_t>(from),
                      x.Feats.begin() + static_cast<std::ptrdiff_t>(r.Feats));
        from = r.Feats;
        readRowsBefore[k][j] = merged.size() - r.Feats;
        std::set<Int64> have = found[r.SongID];
        std::set<Int64>& mine = made[r.SongID];
        have.insert(mine.begin(), mine.end());
        AddMissingFeats(r.FeatIDs, r.SongID, have, merged);
        for (Int64 a : r.FeatIDs)
          if (a > 0) mine.insert(a);
      }
      merged.insert(merged.end(), x.Feats.begin() + static_cast<std::ptrdiff_t>(from), x.Feats.end());
      readRowsBefore[k][x.FeatReads.size()] = merged.size() - x.Feats.size();
      x.Feats = std::move(merged);
    }
  }
  // The new songs: one insert for the slice; one by one when it fails, a group's rows from the song that
  // cannot be added on not sent (the rows before it are still filed). A group filed under a song of an
  // earlier group that is not added is not written at all.
  {
    std::set<Int64> missing = cutSongs;
    size_t sent = 0;
    const auto keep = [&](size_t k, size_t from) {
      for (size_t s = from; s < groups[k].Songs.size(); ++s) missing.insert(groups[k].Songs[s].ID);
    };
    const auto dropIfOrphaned = [&](size_t k) {
      for (Int64 id : groups[k].Borrowed)
        if (missing.count(id)) {
          live[k] = 0;
          keep(k, 0);
          error[k] = std::make_exception_ptr(Exception(u"the song " + I(id) +
                                                       u" the group's records are filed under was not added; "
                                                       u"they stay pending"));
          return true;
        }
      return false;
    };
    for (size_t k = 0; k < g; ++k) {
      const TPushSlice::TGroup& x = groups[k];
      if (!live[k]) {
        keep(k, 0);
        continue;
      }
      if (dropIfOrphaned(k)) continue;
      sent += x.Songs.size();
    }
    std::vector<UnicodeString> rows;
    rows.reserve(sent);
    for (size_t k = 0; k < g; ++k)
      if (live[k])
        for (const TPushSlice::TNewSong& x : groups[k].Songs) rows.push_back(x.Row);
    if (!rows.empty()) {
      bool each = false;
      try {
        db->o()->WriteQuery(u"insert into song values " + Join(rows));
      } catch (...) {
        each = true;
      }
      for (size_t k = 0; k < g; ++k) {
        if (!live[k]) continue;
        if (each && dropIfOrphaned(k)) continue;
        TPushSlice::TGroup& x = groups[k];
        size_t added = x.Songs.size();
        if (each)
          for (added = 0; added < x.Songs.size(); ++added) {
            try {
              db->o()->WriteQuery(u"insert into song values " + x.Songs[added].Row);
            } catch (...) {
              if (!error[k]) error[k] = std::current_exception();
              break;
            }
          }
        for (size_t s = 0; s < added; ++s) {
          RegisterMasterSong(x.ArtistID, x.Songs[s].Song, x.Songs[s].ID);
          Log(x.Songs[s].LogLine);
        }
        if (added < x.Songs.size()) {
          keep(k, added);
          const TPushSlice::TNewSong& c = x.Songs[added];
          // The link rows made before the song: its own list's and those of the reads asked before it.
          cut(k, c.BookSongs, c.Filings, c.Statuses, c.Feats + readRowsBefore[k][c.FeatReads]);
        }
      }
    }
  }
  // The book songs, filings, links and statuses: one statement per table for the slice. Should one fail,
  // the rest go group by group, each group's tables in order, a group stopping at its first failure.
  const UnicodeString filingsTail =
      upsertFilings
          ? UnicodeString(
                u" on duplicate key update dtf=VALUES(dtf),bookid=VALUES(bookid),songid=VALUES(songid),"
                u"artist=VALUES(artist),song=VALUES(song),importstatus=VALUES(importstatus),importnotes="
                u"VALUES(importnotes)")
          : UnicodeString();
  struct TTable {
    UnicodeString Head, Tail;
    std::vector<UnicodeString> TPushSlice::TGroup::*Rows;
  };
  const TTable tables[] = {
      {u"insert ignore into booksong values ", u"", &TPushSlice::TGroup::BookSongs},
      {upsertFilings ? u"insert into filings values " : u"insert ignore into filings values ", filingsTail,
       &TPushSlice::TGroup::Filings},
      {u"insert ignore into feat values ", u"", &TPushSlice::TGroup::Feats},
      {u"insert into impstatus (chdate,dtf,shard,impid,impstat) values ",
       u" on duplicate key update impstat=VALUES(impstat)", &TPushSlice::TGroup::Statuses}};
  constexpr size_t tableCount = std::size(tables);
  size_t t = 0;
  for (; t < tableCount; ++t) {
    std::vector<UnicodeString> rows;
    for (size_t k = 0; k < g; ++k)
      if (live[k]) {
        const std::vector<UnicodeString>& r = groups[k].*tables[t].Rows;
        rows.insert(rows.end(), r.begin(), r.end());
      }
    if (rows.empty()) continue;
    try {
      db->o()->WriteQuery(tables[t].Head + Join(rows) + tables[t].Tail);
    } catch (...) {
      break;
    }
  }
  if (t < tableCount)
    for (size_t k = 0; k < g; ++k) {
      if (!live[k]) continue;
      for (size_t u = t; u < tableCount; ++u) {
        const std::vector<UnicodeString>& r = groups[k].*tables[u].Rows;
        if (r.empty()) continue;
        try {
          db->o()->WriteQuery(tables[u].Head + Join(r) + tables[u].Tail);
        } catch (...) {
          error[k] = std::current_exception();
          break;
        }
      }
    }
  std::exception_ptr first;
  for (size_t k = 0; k < g; ++k)
    if (error[k]) {
      Log(u"`cC`Error pushing: " + Message(error[k]) + u"`cF`");
      if (!first) first = error[k];
    }
  if (artistFailure) std::rethrow_exception(artistFailure);
  if (upsertFilings && first) std::rethrow_exception(first);
}

}  // namespace zp
