// Raw book records: the first form an imported song list takes in the service database, one raw_book row
// per listed artist and song with an import id of its own. Every statement goes to the book-building
// master; every text and number enters the SQL as its literal (gvs, which trims texts).
#include "songbook/ingest/raw_book.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/strings/conversions.h"
#include "songbook/curation/curation_sql.h"

namespace zp {

using curation::I;
using curation::S;

namespace {

bool BlankArtist(const UnicodeString& artist) {
  return Trim(artist).empty();
}

// The exact key of an artist and song (letter case and blanks included).
UnicodeString ExactKey(const UnicodeString& artist, const UnicodeString& song) {
  UnicodeString k;
  k.reserve(artist.size() + song.size() + 1);
  k += artist;
  k += u'\x01';
  k += song;
  return k;
}

}  // namespace

std::vector<TArtAndSong> ReadTranscribedSongList(const TStringList* lines) {
  std::vector<TArtAndSong> out;
  if (!lines) return out;
  const NativeInt n = lines->GetCount();
  out.reserve(static_cast<size_t>(n));
  UnicodeString artist;
  // In order on the calling thread: a song belongs to the artist line before it.
  for (NativeInt i = 0; i < n; ++i) {
    const UnicodeString& line = lines->GetStrings(i);
    if (line.size() < 2 || line[0] != u' ' || line[1] != u' ') {
      artist = Trim(line);
      continue;
    }
    TArtAndSong e;
    e.Artist = artist;
    e.Song = Trim(line);
    out.push_back(std::move(e));
  }
  return out;
}

void TzpVospaBase::RecordRawBook(Int64 bookid, const UnicodeString& artist, const UnicodeString& song) {
  if (BlankArtist(artist)) {
    Log(u"will not add song with blank artist:" + song);
    return;
  }
  try {
    // Known when any raw row of the entry has a status row (of whatever value).
    TDBHolder db = NeedRWH(nrBookBuilding, 20);
    const Int64 status = db->o()->FunctionQuery(
        u"select impstat from raw_book rb join impstatus ims on rb.impid=ims.impid where bookid=" +
            I(bookid) + u" and artist=" + S(artist) + u" and song=" + S(song) + u" limit 1",
        Int64(-1));
    if (status >= 0) return;
    db->o()->WriteBehind(u"insert into raw_book values (" + chKeys(bookid) + u"," + I(bookid) + u"," +
                             S(artist) + u"," + S(song) + u",'',''," + I(GetNextIDCached(2)) + u")",
                         false);
  } catch (const std::exception& e) {
    Log(u"could not record raw book record:" + ExceptionMessage(e));
  }
}

void TzpVospaBase::ResolveImpStats(Int64 bookid, std::vector<Int64>& statuses,
                                   const std::vector<TArtAndSong>& entries) {
  statuses.assign(entries.size(), -1);
  Log(u"checking impstats (do we have this song already?) for " +
      Commaize(static_cast<Int64>(entries.size())) + u" Artist/Song Pairs in book " + I(bookid));
  for (size_t first = 0; first < entries.size(); first += RawBookResolveBatch) {
    const size_t last = std::min(entries.size(), first + RawBookResolveBatch);
    Log(u"checking impstats for " + Commaize(static_cast<Int64>(entries.size())) + u" records. Iteration:" +
        I(static_cast<Int64>(first)));
    // The entries as pairs on the book's index (bookid, artist, song): one range each, which the server
    // finds faster than the same conditions joined by "or".
    UnicodeString pairs;
    // The batch's entries by their exact artist and song: a returned row sets every entry it equals.
    std::unordered_map<UnicodeString, std::vector<size_t>> byKey;
    for (size_t i = first; i < last; ++i) {
      if (i > first) pairs += u",";
      pairs += u"(" + S(entries[i].Artist) + u"," + S(entries[i].Song) + u")";
      byKey[ExactKey(entries[i].Artist, entries[i].Song)].push_back(i);
    }
    IPtr<IHolder<TSERowSet>> rows =
        NeedRWH(nrBookBuilding, 20)
            ->o()
            ->ReadQueryH(
                u"select impstat,bookid,artist,song from raw_book rb join impstatus ims on "
                u"rb.impid=ims.impid  where rb.bookid=" +
                I(bookid) + u" and (rb.artist,rb.song) in (" + pairs + u")");
    TSERowSet* rs = rows->o();
    const Int64 n = rs->GetRowCount();
    for (Int64 y = 0; y < n; ++y) {
      if (rs->GetValuesByFieldName_Int(u"bookid", y) != bookid) continue;
      const auto it = byKey.find(
          ExactKey(rs->GetValuesByFieldName_Str(u"artist", y), rs->GetValuesByFieldName_Str(u"song", y)));
      if (it == byKey.end()) continue;
      const Int64 status = rs->GetValuesByFieldName_Int(u"impstat", y);
      for (size_t i : it->second) statuses[i] = status;
    }
  }
}

bool TzpVospaBase::RecordRawBooks(Int64 bookid, const std::vector<TArtAndSong>& entries) {
  try {
    std::vector<Int64> statuses;
    ResolveImpStats(bookid, statuses, entries);
    // The waiting tuples; the count check, the insert and the clearing run together under the lock, so
    // no tuple is sent twice and one flush runs at a time. A failed insert drops its tuples and stops
    // the call: the workers add nothing after it.
    std::mutex lock;
    std::vector<UnicodeString> tuples;
    std::atomic<bool> failed{false};
    UnicodeString failure;
    const UnicodeString keys = I(bookid);
    const auto flush = [&] {
      if (tuples.empty() || failed.load()) return;
      UnicodeString q = u"insert into raw_book values ";
      size_t len = q.size();
      for (const UnicodeString& t : tuples) len += t.size() + 1;
      q.reserve(len);
      for (size_t i = 0; i < tuples.size(); ++i) {
        if (i) q += u',';
        q += tuples[i];
      }
      const size_t count = tuples.size();
      tuples.clear();
      try {
        NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(q);
      } catch (const std::exception& e) {
        failed = true;
        failure = ExceptionMessage(e);
        Log(u"could not record raw book record:" + failure + u" (" + Commaize(static_cast<Int64>(count)) +
            u" entries of book " + keys + u" not recorded; the recording stops)");
      }
    };
    ForX(0, static_cast<Int64>(entries.size()), 64,
         [&](Int64 i) {
           if (failed.load()) return;
           const TArtAndSong& e = entries[static_cast<size_t>(i)];
           if (statuses[static_cast<size_t>(i)] >= 0) return;
           if (BlankArtist(e.Artist)) {
             Log(u"will not add song with blank artist:" + e.Song);
             return;
           }
           UnicodeString t = u"(" + chKeys(bookid) + u"," + keys + u"," + S(e.Artist) + u"," + S(e.Song) +
                             u",'',''," + I(GetNextIDCached(2)) + u")";
           Log(u"Pushing Raw Book " + Commaize(bookid) + u": " + e.Artist + u"-" + e.Song);
           std::lock_guard<std::mutex> g(lock);
           tuples.push_back(std::move(t));
           if (static_cast<NativeInt>(tuples.size()) > RawBookFlushTuples) flush();
         },
         {fxRaiseExceptions});
    std::lock_guard<std::mutex> g(lock);
    flush();
    return !failed.load();
  } catch (const std::exception& e) {
    Log(u"could not record raw book record:" + ExceptionMessage(e));
    return false;
  }
}

bool TzpVospaBase::PushTransFileToRawBook(const TStringList* lines, Int64 bookid) {
  return RecordRawBooks(bookid, ReadTranscribedSongList(lines));
}

bool TzpVospaBase::PushTransFileToRawBook(const IPtr<IHolder<TStringList>>& lines, Int64 bookid) {
  return PushTransFileToRawBook(lines ? lines->o() : nullptr, bookid);
}

void TzpVospaBase::GiveImpIDsToRawBook() {
  for (;;) {
    IPtr<IHolder<TSERowSet>> rows =
        NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select * from raw_book where impid=0 limit 10000");
    TSERowSet* rs = rows->o();
    const Int64 n = rs->GetRowCount();
    if (n == 0) return;
    const auto left = [this] {
      return NeedRWH(nrBookBuilding, 20)
          ->o()
          ->FunctionQuery(u"select count(*) from raw_book where impid=0", Int64(0));
    };
    const Int64 before = left();
    // raw_book has no key: each statement takes the place of one stored row of import id 0 with the
    // row's values, so two equal rows are two statements and get two ids.
    TDBHolder db = NeedRWH(nrBookBuilding, 20);
    for (Int64 y = 0; y < n; ++y) {
      const Int64 id = GetNextIDCached(2);
      db->o()->WriteQuery(u"update raw_book set impid=" + I(id) + u", chdate=now(), dtf=" +
                          gss(varDouble, Variant(static_cast<double>(LocalNow()))) +
                          u" where impid=0 and bookid=" + I(rs->GetValuesByFieldName_Int(u"bookid", y)) +
                          u" and artist=" + S(rs->GetValuesByFieldName_Str(u"artist", y)) + u" and song=" +
                          S(rs->GetValuesByFieldName_Str(u"song", y)) + u" limit 1");
    }
    // A row that no statement reaches (a text the literal cannot name as stored) would be read forever.
    if (left() >= before) {
      Log(u"GiveImpIDsToRawBook: " + Commaize(before) + u" raw rows of import id 0 could not be given an id");
      return;
    }
  }
}

void TzpVospaBase::UpdateRawBookRecord(const UnicodeString& artist, const UnicodeString& song,
                                       const UnicodeString& filedUnderArtist,
                                       const UnicodeString& filedUnderSong) {
  const UnicodeString set = u" filed_under_artist=" + S(filedUnderArtist) + u", filed_under_song=" +
                            S(filedUnderSong) + u" where artist=" + S(artist) + u" and song=" + S(song);
  NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(u"update raw_book set" + set);
  QuickMutateFF(u"alter table raw_book_n  ON CLUSTER 'sar'  update" + set);
}

}  // namespace zp
