// The push: raw song-book entries filed under canonical catalogue artists and songs. PushSPRsToDB cuts
// the records into artist groups and resolves each group's artists; PushSongsForArtist finds or adds each
// entry's song and writes the group's new songs, book songs, filings, featured links and import statuses,
// one multi-row statement per table. Every statement goes to the book-building master; names enter as
// literals.
#include "songbook/ingest/song_push.h"

#include <algorithm>
#include <map>
#include <set>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/string_parse.h"
#include "songbook/matching/name_fixing.h"
#include "songbook/curation/curation_sql.h"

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

// The links of rec's artists to songid that `linked` (the artists linked already) lacks. An id of 0 or
// less names no artist (a name that corrected to nothing).
void AddMissingFeats(const TSongPushRec& rec, Int64 songid, const std::set<Int64>& linked,
                     std::vector<UnicodeString>& rows) {
  for (size_t k = 0; k < rec.FeatIDs.size(); ++k) {
    const Int64 id = rec.FeatIDs[k];
    if (id <= 0 || linked.count(id)) continue;
    rows.push_back(FeatRow(songid, id, k));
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

}  // namespace

void TzpVospaBase::PushSPRsToDB(bool, const std::vector<TSongPushRec>& records, bool upsertFilings) {
  const std::vector<TSongPushRec> recs = records;
  NeedCorrections();
  size_t i = 0;
  while (i < recs.size()) {
    const UnicodeString groupRaw = Trim(recs[i].RawArtist);
    TSongPushRec work;
    work.Init();
    Int64 status = 0;
    // The group's artists.
    const std::vector<UnicodeString> parts = SplitBar(recs[i].CorrectedArtist);
    std::vector<Int64> ids(parts.size(), 0);
    UnicodeString prev = groupRaw, name;
    for (size_t p = 0; p < parts.size(); ++p) {
      name = GetCorrectedArtist(Trim(parts[p]));
      if (name != prev) status |= ImpStatArtistCorrected;
      if (name.empty()) status |= ImpStatNoArtist;
      prev = name;
      name = GetCorrectedArtist(name);
      if (name.empty()) status |= ImpStatArtistEmptied;
      if (name != prev) status |= ImpStatArtistCorrectedTwice;
      prev = name;
      name = ExistingArtistExactAnyCaseOrSame(name);
      if (name != prev) status |= ImpStatCatalogueSpelling;
      const UnicodeString alias = DetangleArtistName(name);
      if (name.empty()) continue;
      Int64 id;
      // The name statistics are rebuilt only every half hour: an artist this run added (in an earlier group
      // or batch) is missing from them, so a name they lack is asked of the database before it is added.
      if (__CountExistingArtistExactAnyCaseLocal(false, name, alias) == 0 &&
          (!UseMemoryLookups || __CountExistingArtistExactAnyCase(false, name, alias) == 0)) {
        id = GetNextIDCached(0);
        NeedRWH(nrBookBuilding, 20)
            ->o()
            ->WriteQuery(u"insert into artist values (now()," +
                         gss(varDouble, Variant(static_cast<double>(LocalNow()))) + u"," + I(id) + u"," +
                         I(id) + u"," + S(name) + u"," + S(alias) + u",0,0,'','')");
        Log(u"Added Artist: `cA`" + cEnc(name) + u"`cF`");
        if (alias != name) Log(u"       alias: `c9`" + cEnc(alias) + u"`cF`");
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
    PushSongsForArtist(false, groupID, groupArtist, list, upsertFilings);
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
  AddMissingFeats(rec, songid, linked, rows);
}

void TzpVospaBase::PushSongsForArtist(bool, Int64 artistid, const UnicodeString& artist,
                                      std::vector<TSongPushRec>& records, bool upsertFilings) {
  const size_t n = records.size();
  std::vector<Int64> catalogueID(n, 0);
  // Deque-free flags: std::vector<bool> packs bits, which parallel writers must not share.
  std::vector<char> wrapped(n, 0);
  std::vector<UnicodeString> booksong, filings, statuses, feats;
  // The songs this push adds, sent as one multi-row insert before the rows that name them. Each keeps the
  // sizes the row lists had when it was made: should its insert fail, the rows from then on are not sent.
  struct TNewSong {
    Int64 ID;
    UnicodeString Song, Row, LogLine;
    size_t BookSongs, Filings, Statuses, Feats, FeatReads;
  };
  std::vector<TNewSong> songs;
  // The records whose song's existing links are read (all in one query once the records are gone
  // through; this push writes its links only after it), with the sizes of the lists when each was asked.
  struct TFeatRead {
    const TSongPushRec* Rec;
    Int64 SongID;
    size_t BookSongs, Filings, Statuses, Feats, Songs;
  };
  std::vector<TFeatRead> featReads;
  try {
    if (!artist.empty()) {
      for (size_t i = 0; i < n; ++i) {
        if (records[i].ImpID == 0) throw ECritical(u"impid not set in SPR");
        records[i].SameAsPrevious = i > 0 && records[i].RawSong == records[i - 1].RawSong &&
                                    records[i].BookID == records[i - 1].BookID;
      }
      // Catalogue look-ups of every record at once; each command touches only its own record.
      ForX(
          0, static_cast<Int64>(n), 1,
          [&](Int64 x) {
            const size_t i = static_cast<size_t>(x);
            TSongPushRec& r = records[i];
            UnicodeString t = Trim(r.RawSong);
            const UnicodeString w = i + 1 < n ? t + u" " + Trim(records[i + 1].RawSong) : t;
            if (r.CorrectedSong.empty()) return;
            Int64 s = r.ImportStatus;
            GetCorrectedSong(artist, w, s);
            catalogueID[i] = -1;
            if (r.CorrectedSong != t) {
              Log(u"   " + t + u" *** corrected WRAPPED LINE song to " + r.CorrectedSong);
              t = r.CorrectedSong;
            }
            Log(cEnc(t));
            Int64 id = RAM_LookupExistingSongID(artistid, t);
            if (id < 0) {
              id = RAM_LookupExistingSongID(artistid, w);
              if (id >= 0) {
                Log(u"    `cC`***didn't have " + cEnc(t) + u" but had " + cEnc(w));
                r.ImportStatus = s;
                wrapped[i] = 1;
              }
            }
            catalogueID[i] = id;
          },
          {fxRaiseExceptions}, nullptr, PushSongsProcessor());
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
    Int64 current = 0;
    std::exception_ptr failure;
    try {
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
            songs.push_back({fresh, song,
                             u"(now()," + now + u"," + I(fresh) + u"," + I(fresh) + u"," + S(song) + u"," +
                                 S(DetangleArtistName(song)) + u"," + I(artistid) + u",0," + S(fnames) +
                                 u"," + S(fids) + u",0,0,'')",
                             u"     Added Song:`cE`" + artist + u" - `cA`" + cEnc(song) + u"`cF` from spr=" +
                                 r.ToString() + u" with aid " + I(artistid) + u" passed and aname=" + artist,
                             booksong.size(), filings.size(), statuses.size(), feats.size(),
                             featReads.size()});
            booksongRow(r.BookID, r.BookID, fresh);
            current = fresh;
          }
          filingRow(r, current);
          // A song this push added has no links yet: nothing to read.
          if (!r.SameAsPrevious) {
            for (size_t k = 0; k < r.FeatIDs.size(); ++k)
              if (r.FeatIDs[k] > 0) feats.push_back(FeatRow(current, r.FeatIDs[k], k));
          } else {
            featReads.push_back(
                {&r, current, booksong.size(), filings.size(), statuses.size(), feats.size(), songs.size()});
          }
        } else {
          if (!r.SameAsPrevious) {
            Log(u"     `cB`Already Had : `cE`" + artist + u" - `cF`" + cEnc(song));
            booksongRow(id, r.BookID, id);
          }
          filingRow(r, id);
          current = id;
          featReads.push_back(
              {&r, id, booksong.size(), filings.size(), statuses.size(), feats.size(), songs.size()});
        }
      }
    } catch (...) {
      failure = std::current_exception();
    }
    TDBHolder db = NeedRWH(nrBookBuilding, 20);
    // The links read, each record's missing ones put where it asked for them; should the read fail, the
    // rows from the first record that asked on are not sent. readRowsBefore[k]: the rows the reads before
    // read k added.
    std::vector<size_t> readRowsBefore(featReads.size() + 1, 0);
    if (!featReads.empty()) {
      std::map<Int64, std::set<Int64>> linked;
      try {
        std::set<Int64> ids;
        for (const TFeatRead& x : featReads) ids.insert(x.SongID);
        UnicodeString list;
        for (Int64 id : ids) list = AOR(list, u",", I(id));
        IPtr<IHolder<TSERowSet>> h = db->o()->ReadQueryH(
            u"select feat.songid as songid, feat.artistid as artistid from feat join artist a "
            u"on feat.artistid=a.artistid where songid in (" +
            list + u")");
        for (Int64 y = 0; y < h->o()->GetRowCount(); ++y)
          linked[h->o()->GetValuesByFieldName_Int(u"songid", y)].insert(
              h->o()->GetValuesByFieldName_Int(u"artistid", y));
        std::vector<UnicodeString> merged;
        size_t from = 0;
        for (size_t k = 0; k < featReads.size(); ++k) {
          const TFeatRead& x = featReads[k];
          merged.insert(merged.end(), feats.begin() + static_cast<std::ptrdiff_t>(from),
                        feats.begin() + static_cast<std::ptrdiff_t>(x.Feats));
          from = x.Feats;
          readRowsBefore[k] = merged.size() - x.Feats;
          AddMissingFeats(*x.Rec, x.SongID, linked[x.SongID], merged);
        }
        merged.insert(merged.end(), feats.begin() + static_cast<std::ptrdiff_t>(from), feats.end());
        readRowsBefore[featReads.size()] = merged.size() - feats.size();
        feats = std::move(merged);
      } catch (...) {
        if (!failure) failure = std::current_exception();
        const TFeatRead& first = featReads[0];
        booksong.resize(first.BookSongs);
        filings.resize(first.Filings);
        statuses.resize(first.Statuses);
        feats.resize(first.Feats);
        songs.resize(first.Songs);
        featReads.clear();
        readRowsBefore.assign(1, 0);
      }
    }
    if (!songs.empty()) {
      std::vector<UnicodeString> rows;
      rows.reserve(songs.size());
      for (const TNewSong& x : songs) rows.push_back(x.Row);
      size_t added = songs.size();
      try {
        db->o()->WriteQuery(u"insert into song values " + Join(rows));
      } catch (...) {
        // One by one, to file what came before the song that cannot be added, as a push song by song
        // would have.
        for (added = 0; added < songs.size(); ++added) {
          try {
            db->o()->WriteQuery(u"insert into song values " + songs[added].Row);
          } catch (...) {
            if (!failure) failure = std::current_exception();
            break;
          }
        }
      }
      for (size_t k = 0; k < added; ++k) {
        RegisterMasterSong(artistid, songs[k].Song, songs[k].ID);
        Log(songs[k].LogLine);
      }
      if (added < songs.size()) {
        const TNewSong& cut = songs[added];
        booksong.resize(cut.BookSongs);
        filings.resize(cut.Filings);
        statuses.resize(cut.Statuses);
        // The link rows made before the song: its own list's and those of the reads asked before it.
        feats.resize(cut.Feats + readRowsBefore[cut.FeatReads]);
      }
    }
    if (!booksong.empty()) db->o()->WriteQuery(u"insert ignore into booksong values " + Join(booksong));
    if (!filings.empty())
      db->o()->WriteQuery(
          upsertFilings
              ? u"insert into filings values " + Join(filings) +
                    u" on duplicate key update dtf=VALUES(dtf),bookid=VALUES(bookid),songid=VALUES(songid),"
                    u"artist=VALUES(artist),song=VALUES(song),importstatus=VALUES(importstatus),importnotes="
                    u"VALUES(importnotes)"
              : u"insert ignore into filings values " + Join(filings));
    if (!feats.empty()) db->o()->WriteQuery(u"insert ignore into feat values " + Join(feats));
    if (!statuses.empty())
      db->o()->WriteQuery(u"insert into impstatus (chdate,dtf,shard,impid,impstat) values " + Join(statuses) +
                          u" on duplicate key update impstat=VALUES(impstat)");
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    Log(u"`cC`Error pushing: " + ExceptionMessage(e) + u"`cF`");
    if (upsertFilings) throw;
  }
}

}  // namespace zp
