// Refiling: chosen filings taken back and their sources filed again, queued (the filing batch and the
// matcher file them on their next runs) or at once (the raw entries pushed again with freshly loaded
// corrections); around it the refiling of a song, of an artist's songs and of the artists a pattern
// names, the raw entries put back in the batch's queue, and a song moved to another artist. Every
// statement goes to the book-building master; texts enter as literals.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/encoding.h"
#include "songbook/curation/curation_sql.h"
#include "songbook/ingest/book_upkeep.h"
#include "songbook/ingest/song_push.h"
#include "songbook/quandrel.h"

namespace zp {

using curation::Dtf;
using curation::I;
using curation::Int;
using curation::S;
using curation::Text;

namespace {

UnicodeString JoinedWith(const std::vector<UnicodeString>& parts, const UnicodeString& glue) {
  UnicodeString r;
  for (size_t i = 0; i < parts.size(); ++i) r += (i ? glue : UnicodeString()) + parts[i];
  return r;
}

UnicodeString ReplaceAll(UnicodeString s, const UnicodeString& from, const UnicodeString& to) {
  for (size_t at = s.find(from); at != UnicodeString::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The references of a song's (or an artist's songs') filings and file matches.
std::vector<TBookFilingRef> ReferencesOf(TSERowSet* rs) {
  std::vector<TBookFilingRef> refs;
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    TBookFilingRef r;
    r.BookID = Int(rs->GetValuesByFieldName(u"bookid", y));
    r.ImpID = Int(rs->GetValuesByFieldName(u"impid", y));
    r.FileName = Text(rs->GetValuesByFieldName(u"filename", y));
    refs.push_back(std::move(r));
  }
  return refs;
}

}  // namespace

namespace {

// The book-song clean-up's conditions after the book and the song.
constexpr const char16_t* kNoFilingLeft =
    u" and not exists (select 1 from filings f where f.bookid=bs.bookid and f.songid=bs.songid) "
    u"and not exists (select 1 from raw_book_file rbf join raw_file_match2 rfm "
    u"on rfm.filename=rbf.filename where rbf.bookid=bs.bookid and rfm.songid=bs.songid)";

// The clean-up of several songs of one book at once: each row goes under the same conditions as in
// BookSongCleanUp, which depend on that row alone.
UnicodeString BookSongsCleanUp(Int64 bookid, const std::vector<Int64>& songs, size_t from, size_t to) {
  return u"delete bs from booksong bs where bs.bookid=" + I(bookid) + u" and bs.songid in (" +
         curation::Joined(songs, from, to) + u")" + kNoFilingLeft;
}

}  // namespace

UnicodeString BookSongCleanUp(Int64 bookid, Int64 songid) {
  return u"delete bs from booksong bs where bs.bookid=" + I(bookid) + u" and bs.songid=" + I(songid) +
         kNoFilingLeft;
}

LongInt TzpVospaBase::RefileBookFilings(const std::vector<TBookFilingRef>& references, bool immediate) {
  std::vector<UnicodeString> fileConditions, rawConditions;
  for (const TBookFilingRef& r : references) {
    if (r.BookID < 0) continue;
    if (!r.FileName.empty())
      fileConditions.push_back(u"(bookid=" + I(r.BookID) + u" and filename=" + S(r.FileName) + u")");
    else if (r.ImpID >= 0)
      rawConditions.push_back(u"(bookid=" + I(r.BookID) + u" and impid=" + I(r.ImpID) + u")");
  }
  if (fileConditions.empty() && rawConditions.empty()) return 0;
  const UnicodeString F = JoinedWith(fileConditions, u" or "), R = JoinedWith(rawConditions, u" or ");

  TDBHolder db = NeedRWH(nrBookBuilding, 20);
  Tkvnxdb* c = db->o();
  IPtr<IHolder<TSERowSet>> groups, sources;
  Int64 groupCount = 0, sourceCount = 0;
  if (!F.empty()) {
    groups = c->ReadQueryH(
        u"select bookid,filename,min(paramfileid) as paramfileid,min(impid) as impid from raw_book_file "
        u"where " +
        F + u" group by bookid,filename");
    groupCount = groups->o()->GetRowCount();
  }
  if (!R.empty()) {
    sources = c->ReadQueryH(
        u"select bookid,impid,artist,song,1 as can_queue from raw_book where " + R +
        u" union select f.bookid,f.impid,f.artist,f.song,0 as can_queue from filings f where (" + R +
        u") and not exists (select 1 from raw_book rb where rb.impid=f.impid) "
        u"order by artist,bookid,song");
    sourceCount = sources->o()->GetRowCount();
  }
  if (groupCount == 0 && sourceCount == 0)
    throw Exception(u"No source records remain for the selected filings");
  TSERowSet* src = sources ? sources->o() : nullptr;

  // What has been written so far, for the log line of a failure after the checks.
  std::vector<UnicodeString> done;
  const auto send = [&](const UnicodeString& statement, const UnicodeString& what) {
    c->WriteQuery(statement);
    done.push_back(what);
  };
  const auto failed = [&](const std::exception& e) {
    Log(u"`cC`RefileBookFilings failed after " +
        (done.empty() ? UnicodeString(u"no write") : JoinedWith(done, u", ")) + u": " +
        cEnc(ExceptionMessage(e)) + u"`cF`");
  };

  LongInt count = 0;
  if (!immediate) {
    for (Int64 y = 0; y < sourceCount; ++y)
      if (Int(src->GetValuesByFieldName(u"can_queue", y)) == 0)
        throw Exception(u"This historical filing has no raw import record; use immediate refiling");
    try {
      if (groupCount > 0) {
        send(u"delete m from raw_file_match2 m where exists (select 1 from raw_book_file where (" + F +
                 u") and filename=m.filename)",
             u"file matches deleted");
        send(u"update raw_book_file set dtf=" + Dtf(*this) + u",impid=-1 where " + F, u"params files queued");
        count = static_cast<LongInt>(groupCount);
      }
      if (sourceCount > 0) {
        send(u"delete from filings where " + R, u"filings deleted");
        send(u"delete i from impstatus i where exists (select 1 from raw_book rb where (" + R +
                 u") and rb.impid=i.impid)",
             u"import statuses deleted");
        count += static_cast<LongInt>(sourceCount);
      }
    } catch (const std::exception& e) {
      failed(e);
      throw;
    }
    return count;
  }

  // The params files of an immediate refile go through the neural matcher, which this build does not
  // carry: such a refile is refused before anything is read for it or written.
  if (groupCount > 0)
    throw Exception(
        u"Immediate refiling of params files is not available in this build; refile them queued (" +
        I(groupCount) + u" file(s) named)");
  LoadCorrectionsSynchronous();
  std::vector<TSongPushRec> records;
  records.reserve(static_cast<size_t>(sourceCount));
  // The corrections stay as loaded for the run: each raw artist is corrected once.
  // The push resolves its groups' artists through the same memo, before it writes anything.
  TCorrectedArtistMemo memo;
  for (Int64 y = 0; y < sourceCount; ++y) {
    TSongPushRec r;
    r.Init();
    r.BookID = Int(src->GetValuesByFieldName(u"bookid", y));
    r.ImpID = Int(src->GetValuesByFieldName(u"impid", y));
    r.RawArtist = Trim(Text(src->GetValuesByFieldName(u"artist", y)));
    r.RawSong = Trim(Text(src->GetValuesByFieldName(u"song", y)));
    if (r.RawArtist.empty() || r.RawSong.empty())
      throw Exception(u"Original artist/song text is missing for import " + I(r.ImpID));
    r.Artist = r.RawArtist;
    r.Song = r.RawSong;
    r.CorrectedArtist = TCorrectedArtistMemo::CorrectedArtist(*this, r.RawArtist);
    r.CorrectedSong = GetCorrectedSong(r.CorrectedArtist, r.RawSong, r.ImportStatus);
    records.push_back(std::move(r));
  }
  try {
    IPtr<IHolder<TSERowSet>> old = c->ReadQueryH(u"select bookid,songid from filings where " + R);
    PushSPRsToDB(true, records, true);
    done.push_back(I(sourceCount) + u" source(s) pushed");
    const UnicodeString R2 = ReplaceAll(ReplaceAll(R, u"bookid=", u"f.bookid="), u"impid=", u"f.impid=");
    send(u"delete f from filings f join impstatus i on i.impid=f.impid where (" + R2 +
             u") and i.impstat>=65536",
         u"rejected filings deleted");
    // The clean-up of the old filings' book songs: one statement per book for up to 500 of its songs
    // (a statement per book and song waited out a round trip each), sent behind one another; the last
    // one waits, and reports a failure of any before it.
    TSERowSet* o = old->o();
    std::map<Int64, std::set<Int64>> songsOfBook;
    for (Int64 y = 0; y < o->GetRowCount(); ++y)
      songsOfBook[Int(o->GetValuesByFieldName(u"bookid", y))].insert(
          Int(o->GetValuesByFieldName(u"songid", y)));
    constexpr size_t perStatement = 500;
    std::vector<UnicodeString> cleanUps;
    for (const auto& [book, set] : songsOfBook) {
      const std::vector<Int64> songs(set.begin(), set.end());
      for (size_t from = 0; from < songs.size(); from += perStatement)
        cleanUps.push_back(BookSongsCleanUp(book, songs, from, std::min(songs.size(), from + perStatement)));
    }
    for (size_t k = 0; k < cleanUps.size(); ++k) {
      if (k + 1 < cleanUps.size())
        c->WriteBehind(cleanUps[k], false);
      else
        c->WriteQuery(cleanUps[k]);
    }
    if (!cleanUps.empty()) done.push_back(u"book songs cleaned up");
  } catch (const std::exception& e) {
    failed(e);
    throw;
  }
  count += static_cast<LongInt>(sourceCount);
  return count;
}

void TzpVospaBase::RefileSong(Int64 songid, bool immediate) {
  IPtr<IHolder<TSERowSet>> rows = GetBookFilingsOfSong(songid, -1);
  if (rows->o()->GetRowCount() == 0) throw Exception(u"There are no book filings for this song");
  const LongInt n = RefileBookFilings(ReferencesOf(rows->o()), immediate);
  Log(u"RefileSong " + I(songid) + u": " + I(n) + u" filings");
}

void TzpVospaBase::RefileSongsForArtist(Int64 artistid, bool immediate, bool undelete) {
  if (undelete) SubmitSongUndeleteCorrection(artistid);
  IPtr<IHolder<TSERowSet>> rows = GetBookFilingsOfSong(-1, artistid);
  const LongInt n = RefileBookFilings(ReferencesOf(rows->o()), immediate);
  Log(u"Refile artist " + I(artistid) + u": " + I(n) + u" filings");
}

void TzpQuandrel::RefileArtistsLike(const UnicodeString& pattern) {
  IPtr<IHolder<TSERowSet>> rows =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(u"select artistid from artist where (name) like (" + S(pattern) + u")");
  TSERowSet* rs = rows->o();
  rs->IterateMT(
      1, [&](Int64 y) { RefileSongsForArtist(Int(rs->GetValuesByFieldName(u"artistid", y)), false, true); },
      {fxRaiseExceptions});
}

void TzpVospaBase::RefileRawBookItem(Int64 impid) {
  NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(u"insert into impstatus (chdate,dtf,shard,impid,impstat) values (" + chKeys(impid) + u"," +
                   I(impid) +
                   u",0) on duplicate key update chdate=VALUES(chdate),dtf=VALUES(dtf),"
                   u"shard=VALUES(shard),impstat=VALUES(impstat)");
}

void TzpVospaBase::RefileRawBookItems(const std::vector<Int64>& impids) {
  if (impids.empty()) throw Exception(u"RefileRawBookItems needs at least one import id");
  NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(u"delete from impstatus  where impid in (" + curation::Joined(impids, 0, impids.size()) +
                   u")");
}

void TzpVospaBase::RefileSongUnderNewArtist(Int64 songid, Int64 artistid, const UnicodeString& name) {
  MyMutate(u"update song set dtf=" + Dtf(*this) + u",artistid=" + I(artistid) +
           (name.empty() ? UnicodeString() : u",name=" + S(name)) + u" where songid=" + I(songid));
}

}  // namespace zp
