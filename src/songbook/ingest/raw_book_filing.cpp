// The raw book filing batch: the pending raw rows of each book, at most 500 at a time, grouped by entry
// (an entry listed several times is pushed once and its result copied), their artists corrected once per
// run of equal artists, pushed, and repeated until the book has nothing pending or a batch makes no
// progress. A book is filed under its lease "bookprocess" + id; the prefix partitions of a large book run
// under the lease its run holds.
#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "data/backend/name_helpers.h"
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/objects/named_locks.h"
#include "foundation/strings/conversions.h"
#include "songbook/ingest/song_push.h"
#include "songbook/curation/curation_sql.h"
#include "songbook/quandrel.h"

namespace zp {

using curation::I;
using curation::S;

namespace {

constexpr Int64 BatchRows = 500;
constexpr Int64 PartitionAbove = 1000;
const char16_t* const PrefixAlphabet = u"zaeiouy0123456789, bcdfghjklmnpqrstvwx";

UnicodeString ArtistFilter(const UnicodeString& like) {
  if (like.empty()) return UnicodeString();
  if (like.starts_with(u"{}")) return u" and (" + CharClusterQuery(u"rb.artist", like.substr(2)) + u") ";
  return u" and ((rb.artist) like (" + S(like + u"%") + u")) ";
}

// The batch's condition for the rows still to be filed (no status, status 0, or a status below 65536
// without a filing), after the joins of filings bsfu and impstatus ims.
constexpr const char16_t* kPendingRows =
    u"((isnull(ims.impstat) or (ims.impstat=0)) or (impstat<65536 and isnull(bsfu.impid))) ";

// A raw row's key (artist, then song) at or after, or at or before, the given one, in the index's order.
UnicodeString KeyAtOrAfter(const UnicodeString& artist, const UnicodeString& song) {
  return u"((rb.artist) > (" + S(artist) + u") or ((rb.artist) = (" + S(artist) + u") and (rb.song) >= (" +
         S(song) + u"))) ";
}

UnicodeString KeyAtOrBefore(const UnicodeString& artist, const UnicodeString& song) {
  return u"((rb.artist) < (" + S(artist) + u") or ((rb.artist) = (" + S(artist) + u") and (rb.song) <= (" +
         S(song) + u"))) ";
}

}  // namespace

bool TzpVospaBase::HasPendingBooks() {
  return NeedRWH(nrBookBuilding, 20)
             ->o()
             ->FunctionQuery(u"select count(*) from raw_book_file where impid<0", Int64(0)) != 0;
}

void TzpVospaBase::LockProcessAllPendingRawBookRecords() {
  TNamedLockHold hold(u"RawBookImport");
  ProcessAllPendingRawBookRecords(UnicodeString());
}

void TzpVospaBase::ProcessAllPendingRawBookRecords(const UnicodeString& like) {
  IPtr<IHolder<TSERowSet>> books =
      NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select bookid from book order by reputation desc");
  for (Int64 y = 0; y < books->o()->GetRowCount(); ++y) {
    const Int64 book = books->o()->GetValuesByFieldName_Int(u"bookid", y);
    if (!TryGetLockLease(u"bookprocess" + I(book), LocalNow() + 1.0 / 24)) continue;
    const Int64 pending = NeedRWH(nrBookBuilding, 20)
                              ->o()
                              ->FunctionQuery(
                                  u"select count(*) as c from raw_book rb left join impstatus ims on "
                                  u"rb.impid = ims.impid where COALESCE(impstat,0)=0 and rb.bookid=" +
                                      I(book),
                                  Int64(0));
    if (pending > PartitionAbove && like.empty()) {
      // The partitions run on other threads under the lease this thread holds for the book.
      const UnicodeString alphabet(PrefixAlphabet);
      const Int64 letters = static_cast<Int64>(alphabet.size());
      ForX(
          0, letters, 1,
          [&](Int64 a) {
            // A first letter under which nothing is pending starts none of its pairs (each would be a
            // query that finds nothing); the pairs of a blank are skipped below anyway.
            const UnicodeString first(1, alphabet[static_cast<size_t>(a)]);
            if (Trim(first).empty() ||
                NeedRWH(nrBookBuilding, 20)
                        ->o()
                        ->FunctionQuery(
                            u"select 1 from raw_book rb left join filings bsfu on "
                            u"(rb.impid=bsfu.impid) left join impstatus ims on rb.impid=ims.impid "
                            u"where " +
                                UnicodeString(kPendingRows) + ArtistFilter(first) + u" and rb.bookid = " +
                                I(book) + u" limit 1",
                            Int64(0)) == 0)
              return;
            ForX(
                0, letters, 1,
                [&](Int64 b) {
                  const UnicodeString pair =
                      UnicodeString(1, alphabet[static_cast<size_t>(a)]) + alphabet[static_cast<size_t>(b)];
                  if (Trim(pair).size() == 2) FileRawBookRows(book, pair, true);
                },
                {fxRaiseExceptions}, nullptr, ProcessRawBookProcessor());
          },
          {fxRaiseExceptions, fxLimit2Threads}, nullptr, ProcessRawBookProcessor());
      ForX(
          0, letters, 1,
          [&](Int64 a) {
            if (alphabet[static_cast<size_t>(a)] != u' ')
              FileRawBookRows(book, UnicodeString(1, alphabet[static_cast<size_t>(a)]), true);
          },
          {fxRaiseExceptions, fxLimit64Threads}, nullptr, ProcessRawBookProcessor());
    }
    if (pending > 0) ProcessAllPendingRawBookRecords(book, like);
  }
  NotifyBookDataChanged();
}

void TzpVospaBase::ProcessAllPendingRawBookRecords(Int64 bookid, const UnicodeString& like) {
  FileRawBookRows(bookid, like, false);
}

void TzpVospaBase::FileRawBookRows(Int64 bookid, const UnicodeString& like, bool leaseHeld) {
  const UnicodeString filter = Trim(like);
  std::vector<Int64> before, fromStartBefore, read;
  // A book's batches go on from the last row the batch before read, so that none scans the rows filed
  // before it again. Once they reach the end, one batch from the start reads what is still pending
  // before (rows a push could not file, or rows recorded meanwhile).
  TRawBookPlace place;
  for (;;) {
    read.clear();
    const bool fromStart = !place.Set;
    const Int64 n = FileRawBookBatch(bookid, filter, leaseHeld, &read, bookid > 0 ? &place : nullptr);
    Log(u"processed " + Commaize(n) + u" pending records for book=" + I(bookid) + u" where artist like " +
        like);
    if (n <= 0 && !fromStart) {
      place = TRawBookPlace();
      continue;
    }
    if (n <= 0) return;
    // Rows that the push could not file stay pending: reading them again would never end (from the
    // start, the batches after would reach them again and again).
    if (read == before || (fromStart && read == fromStartBefore)) {
      Log(u"book " + I(bookid) + u" where artist like " + like + u": the batch read the same " + Commaize(n) +
          u" pending rows as the one before; they could not be filed, the book's filing goes on with the "
          u"next "
          u"book");
      return;
    }
    if (fromStart) fromStartBefore = read;
    before.swap(read);
  }
}

Int64 TzpVospaBase::ProcessPendingRawBookRecords(Int64 bookid, const UnicodeString& like) {
  return FileRawBookBatch(bookid, like, false, nullptr);
}

Int64 TzpVospaBase::FileRawBookBatch(Int64 bookid, const UnicodeString& like, bool leaseHeld,
                                     std::vector<Int64>* impids, TRawBookPlace* place) {
  if (!leaseHeld && !TryGetLockLease(u"bookprocess" + I(bookid), LocalNow() + 1.0 / 24)) {
    Log(u"could not get lock lease");
    return 0;
  }
  const Int64 started = GetTicker();
  const bool resume = place && place->Set;
  const UnicodeString from =
      u"select rb.bookid, rb.artist, rb.song, rb.impid from raw_book rb left join filings bsfu on "
      u"(rb.impid=bsfu.impid) left join impstatus ims on rb.impid=ims.impid where " +
      UnicodeString(kPendingRows) + ArtistFilter(like) +
      (bookid > 0 ? u" and rb.bookid = " + I(bookid) : UnicodeString()) +
      (resume ? u" and " + KeyAtOrAfter(place->Artist, place->Song) : UnicodeString());
  const UnicodeString order = u" order by rb.artist, rb.bookid, rb.song limit " + I(BatchRows);
  IPtr<IHolder<TSERowSet>> h;
  {
    TDBHolder reader = NeedRWH(nrBookBuilding, 20);
    if (resume && bookid > 0) {
      // From the resume point on, MariaDB reads the book's index from its start and steps over every row
      // before that point, unless the rows it may read are bounded above: the key of the raw row twice a
      // batch on (read from the index alone) bounds them. Should fewer rows than a batch be pending below
      // it, the batch reads on without the bound, so that it holds the same rows either way.
      IPtr<IHolder<TSERowSet>> bound = reader->o()->ReadQueryH(
          u"select rb.artist, rb.song from raw_book rb where rb.bookid = " + I(bookid) + ArtistFilter(like) +
          u" and " + KeyAtOrAfter(place->Artist, place->Song) + u" order by rb.artist, rb.song limit " +
          I(2 * BatchRows - 1) + u",1");
      if (bound->o()->GetRowCount() > 0) {
        const UnicodeString q =
            from + u" and " +
            KeyAtOrBefore(bound->o()->GetValues(0, 0).AsString(), bound->o()->GetValues(1, 0).AsString()) +
            order;
        Log(q);
        h = reader->o()->ReadQueryH(q);
        if (h->o()->GetRowCount() < BatchRows) h = nullptr;
      }
    }
    if (!h) {
      Log(from + order);
      h = reader->o()->ReadQueryH(from + order);
    }
  }
  TSERowSet* rs = h->o();
  const Int64 queryMs = GetTicker() - started;
  const Int64 n = rs->GetRowCount();
  if (n == 0) return 0;
  const Int64 cBook = rs->IndexOfField(u"bookid"), cArtist = rs->IndexOfField(u"artist"),
              cSong = rs->IndexOfField(u"song"), cImp = rs->IndexOfField(u"impid");
  std::vector<Int64> bookOf(static_cast<size_t>(n)), impOf(static_cast<size_t>(n));
  std::vector<UnicodeString> artistOf(static_cast<size_t>(n)), songOf(static_cast<size_t>(n));
  for (Int64 y = 0; y < n; ++y) {
    const size_t i = static_cast<size_t>(y);
    bookOf[i] = rs->GetValues(cBook, y).AsInt64();
    artistOf[i] = rs->GetValues(cArtist, y).AsString();
    songOf[i] = rs->GetValues(cSong, y).AsString();
    impOf[i] = rs->GetValues(cImp, y).AsInt64();
  }
  if (impids) *impids = impOf;
  if (place) {
    place->Set = true;
    place->Artist = artistOf[static_cast<size_t>(n - 1)];
    place->Song = songOf[static_cast<size_t>(n - 1)];
  }
  // Representatives: the first row of each book, artist and song.
  std::vector<size_t> rep(static_cast<size_t>(n));
  std::vector<size_t> reps;
  {
    std::unordered_map<UnicodeString, size_t> first;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      const UnicodeString key = I(bookOf[i]) + u'\x01' + artistOf[i] + u'\x01' + songOf[i];
      const auto [it, added] = first.emplace(key, i);
      rep[i] = it->second;
      if (added) reps.push_back(i);
    }
  }
  const Int64 dups = n - static_cast<Int64>(reps.size());
  if (dups > 0)
    Log(u"batch has " + Commaize(n) + u" rows but only " + Commaize(static_cast<Int64>(reps.size())) +
        u" distinct songs -- pushing " + Commaize(static_cast<Int64>(reps.size())) +
        u", copying results to the other " + Commaize(dups));
  // Artist runs: consecutive rows of one trimmed artist.
  std::vector<UnicodeString> runText;
  std::vector<size_t> runOf(static_cast<size_t>(n));
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    const UnicodeString t = Trim(artistOf[i]);
    if (runText.empty() || runText.back() != t) runText.push_back(t);
    runOf[i] = runText.size() - 1;
  }
  Int64 t0 = GetTicker();
  // The runs' artists through the corrections, and the names the push corrects them to in turn (each
  // part of a corrected name, then what that part is corrected to), each round asked of the catalogue
  // at once. Nothing is written before the push has resolved its artists, so the memo's answers hold.
  TCorrectedArtistMemo memo;
  std::vector<UnicodeString> runCorrected(runText.size());
  TCorrectedArtistMemo::CorrectAll(*this, runText);
  for (size_t r = 0; r < runText.size(); ++r)
    runCorrected[r] = TCorrectedArtistMemo::CorrectedArtist(*this, runText[r]);
  {
    std::vector<UnicodeString> parts;
    for (const UnicodeString& c : runCorrected)
      for (size_t start = 0; !c.empty();) {
        const size_t at = c.find(u'|', start);
        parts.push_back(Trim(c.substr(start, at == UnicodeString::npos ? UnicodeString::npos : at - start)));
        if (at == UnicodeString::npos) break;
        start = at + 1;
      }
    TCorrectedArtistMemo::CorrectAll(*this, parts);
    for (UnicodeString& part : parts) part = TCorrectedArtistMemo::CorrectedArtist(*this, part);
    TCorrectedArtistMemo::CorrectAll(*this, parts);
  }
  const Int64 correctArtistsMs = GetTicker() - t0;
  t0 = GetTicker();
  std::vector<TSongPushRec> recs(reps.size());
  for (size_t k = 0; k < reps.size(); ++k) {
    const size_t i = reps[k];
    TSongPushRec& r = recs[k];
    r.BookID = bookOf[i];
    r.ImpID = impOf[i];
    r.RawArtist = Trim(artistOf[i]);
    r.RawSong = Trim(songOf[i]);
    r.Artist = r.RawArtist;
    r.Song = r.RawSong;
    r.CorrectedArtist = runCorrected[runOf[i]];
  }
  const Int64 correctSongsMs = GetTicker() - t0;
  try {
    t0 = GetTicker();
    if (!recs.empty()) {
      // The push resolves its groups' artists with the corrections made above (the memo's).
      PushSPRsToDB(false, recs, false);
    }
    const Int64 pushMs = GetTicker() - t0;
    Log(u"BATCH TIMING book=" + I(bookid) + u" like=" + like + u" rows=" + I(n) + u" distinct=" +
        I(static_cast<Int64>(reps.size())) + u" artists=" + I(static_cast<Int64>(runText.size())) +
        u" query=" + Commaize(queryMs) + u"ms correctArtists=" + Commaize(correctArtistsMs) +
        u"ms correctSongs=" + Commaize(correctSongsMs) + u"ms push=" + Commaize(pushMs) + u"ms total=" +
        Commaize(GetTicker() - started) + u"ms");
    if (dups > 0) {
      UnicodeString m = u"(";
      bool firstRow = true;
      for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        if (rep[i] == i) continue;
        if (!firstRow) m += u" union all ";
        firstRow = false;
        m += u"select " + I(impOf[i]) + u" as cimp, " + I(impOf[rep[i]]) + u" as rimp";
      }
      m += u") m";
      const UnicodeString now = gss(varDouble, Variant(static_cast<double>(LocalNow())));
      TDBHolder db = NeedRWH(nrBookBuilding, 20);
      db->o()->WriteQuery(
          u"insert ignore into filings (chdate,dtf,shard,bookid,songid,artist,song,importstatus,impid,"
          u"importnotes) select now()," +
          now + u",m.cimp,f.bookid,f.songid,f.artist,f.song,f.importstatus,m.cimp,f.importnotes from " + m +
          u" join filings f on f.impid=m.rimp");
      db->o()->WriteQuery(
          u"insert into impstatus (chdate,dtf,shard,impid,impstat) select now()," + now +
          u",m.cimp,m.cimp,i.impstat from " + m +
          u" join impstatus i on i.impid=m.rimp on duplicate key update impstat=VALUES(impstat)");
    }
  } catch (const std::exception& e) {
    Log(u"Exception pushing sprs: " + ExceptionMessage(e));
    return 0;
  }
  return n;
}

void TzpVospaBase::ProcessAllPendingRawBookRecordsByPopularity() {
  IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)
                                   ->o()
                                   ->ReadQueryH(
                                       u"select count(*) as cnt, artist from raw_book group by artist order "
                                       u"by cnt desc");
  for (Int64 y = 0; y < h->o()->GetRowCount(); ++y)
    ProcessAllPendingRawBookRecords(h->o()->GetValuesByFieldName_Str(u"artist", y));
  NotifyBookDataChanged();
}

void TzpVospaBase::UpdateRawBookImportStatus(Int64 bookid, const UnicodeString& artist,
                                             const UnicodeString& song, Int64 impid) {
  NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(u"insert into raw_book values (" + chKeys(bookid) + u"," + I(bookid) + u"," +
                   S(Trim(artist)) + u"," + S(Trim(song)) + u",'',''," + I(impid) + u")");
}

}  // namespace zp
