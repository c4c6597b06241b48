// The filing review: the latest filings grouped with the catalogue names they were filed under, the
// rejection of wrong ones (a note for the matchers, the filings removed, the sources queued again), and
// the two rebuilds of booksong. Every statement goes to the book-building master; texts enter as
// literals.
#include <utility>

#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/strings/encoding.h"
#include "songbook/curation/curation_sql.h"
#include "songbook/ingest/book_upkeep.h"

namespace zp {

using curation::Dtf;
using curation::I;
using curation::Int;
using curation::S;

namespace {

// Carriage return and line feed: the note's line break.
constexpr const char16_t* CRLF = u"\r\n";

}  // namespace

IPtr<IHolder<TSERowSet>> TzpVospaBase::GetFilingsForReview(Int64 limit, const UnicodeString& search) {
  if (limit < 1) limit = 200;
  const UnicodeString latest = u" order by f.dtf desc limit " + I(10 * limit);
  UnicodeString inner = u"select f.* from filings f" + latest;
  if (!search.empty()) {
    const UnicodeString p = S(u"%" + search + u"%");
    inner =
        u"select f.* from filings f join song s on s.songid=f.songid join artist a on a.artistid=s.artistid "
        u"where f.artist like " +
        p + u" or f.song like " + p + u" or s.name like " + p + u" or a.name like " + p + latest;
  }
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->ReadQueryH(
          u"select date_format(date_add('1899-12-30', interval round(max(x.dtf)*86400) second),'%Y-%m-%d "
          u"%H:%i') as filed, any_value(b.name) as book, x.artist as raw_artist, x.song as raw_song, "
          u"any_value(a.name) as matched_artist, any_value(s.name) as matched_song, any_value(s.verified) as "
          u"verified, count(*) as copies, x.bookid as bookid, x.songid as songid, max(x.impid) as impid, "
          u"max(rbf.filename) as filename from (" +
          inner +
          u") x join song s on s.songid=x.songid join artist a on a.artistid=s.artistid "
          u"left join book b on b.bookid=x.bookid "
          u"left join raw_book_file rbf on rbf.impid=x.impid and rbf.bookid=x.bookid "
          u"group by x.bookid, x.artist, x.song, x.songid order by max(x.dtf) desc limit " +
          I(limit));
}

Integer TzpVospaBase::InvalidateFilings(const std::vector<TFilingReviewRef>& references,
                                        const UnicodeString& note, UnicodeString& skipped) {
  skipped.clear();
  Integer count = 0;
  TDBHolder db = NeedRWH(nrBookBuilding, 20);
  Tkvnxdb* c = db->o();
  for (const TFilingReviewRef& r : references) {
    const bool isFile = !r.FileName.empty();
    const UnicodeString label = isFile ? r.FileName : r.RawArtist + u" - " + r.RawSong;
    const UnicodeString text = UnicodeString(u"A supervisor previously rejected filing: ") + CRLF + label +
                               CRLF + u" under:" + CRLF + u"Primary Artist/Production: " + r.MatchedArtist +
                               CRLF + u"Song: " + r.MatchedSong + CRLF + u"With the following note:" + CRLF +
                               (note.empty() ? UnicodeString(u"(no note given)") : note);
    Int64 noteID = r.ImpID;
    IPtr<IHolder<TSERowSet>> targets;
    if (isFile) {
      targets = c->ReadQueryH(
          u"select distinct f.bookid, f.songid, f.impid from raw_book_file rbf join filings f on "
          u"f.impid=rbf.impid where rbf.filename=" +
          S(r.FileName));
      if (targets->o()->GetRowCount() > 0) noteID = Int(targets->o()->GetValuesByFieldName(u"impid", 0));
    } else {
      targets = c->ReadQueryH(u"select rb.bookid, " + I(r.SongID) +
                              u" as songid, rb.impid from raw_book rb " + u"where rb.bookid=" + I(r.BookID) +
                              u" and rb.artist=" + S(r.RawArtist) + u" and rb.song=" + S(r.RawSong));
      if (targets->o()->GetRowCount() == 0) {
        skipped += (skipped.empty() ? UnicodeString() : UnicodeString(u", ")) + label +
                   u" (no raw_book record to refile from)";
        continue;
      }
      noteID = Int(targets->o()->GetValuesByFieldName(u"impid", 0));
    }
    if (noteID < 1) noteID = r.ImpID;
    // The two line breaks between notes are written as escapes: a text literal would be trimmed.
    c->WriteQuery(u"insert into importnotes values(" + I(noteID) + u"," + S(label) + u"," + S(text) +
                  u",now()) on duplicate key update notes=concat(notes,'\\r\\n\\r\\n',values(notes)),"
                  u"NoteDate=now()");
    TSERowSet* t = targets->o();
    if (isFile) {
      const UnicodeString f = S(r.FileName);
      c->WriteQuery(
          u"delete f from filings f join raw_book_file rbf on rbf.impid=f.impid where rbf.filename=" + f);
      c->WriteQuery(u"delete from raw_file_match2 where filename=" + f);
      c->WriteQuery(u"update raw_book_file set dtf=" + Dtf(*this) + u",impid=-1 where filename=" + f);
    } else {
      UnicodeString ids;
      for (Int64 y = 0; y < t->GetRowCount(); ++y)
        ids += (y ? u"," : u"") + I(Int(t->GetValuesByFieldName(u"impid", y)));
      c->WriteQuery(u"delete from filings where bookid=" + I(r.BookID) + u" and impid in (" + ids + u")");
      c->WriteQuery(u"delete from impstatus where impid in (" + ids + u")");
    }
    for (Int64 y = 0; y < t->GetRowCount(); ++y)
      c->WriteQuery(BookSongCleanUp(Int(t->GetValuesByFieldName(u"bookid", y)),
                                    Int(t->GetValuesByFieldName(u"songid", y))));
    Log(u"InvalidateFilings: " + cEnc(label) + u" (was " + cEnc(r.MatchedArtist) + u" - " +
        cEnc(r.MatchedSong) + u"), " + I(t->GetRowCount()) + u" record(s) reset");
    ++count;
  }
  return count;
}

void TzpVospaBase::RebuildBookSong() {
  // The same end state as rewriting every row (each pair once, discovered now, human 0, fresh keys), in
  // one statement that deletes nothing.
  MyMutate(u"update booksong set chdate=now(),dtf=" + Dtf(*this) + u",shard=bookid,discovered=now(),human=0");
  QuickMutateFF(u"alter table booksong_n on cluster sar update dtf=" + Dtf(*this) +
                u",discovered=now(),human=0 where 1=1");
}

void TzpVospaBase::RebuildBookSongFromBSFU() {
  // booksong carries the foreign keys of its book and song, which a shadow table renamed into its place
  // would not carry: the rows are replaced in one transaction instead, so a failure leaves booksong as it
  // was.
  Log(u"rebuilding booksong from bsfu");
  TDBHolder db = NeedRWH(nrBookBuilding, 20);
  Tkvnxdb* c = db->o();
  IPtr<IHolder<TSERowSet>> filings =
      c->ReadQueryH(u"select bookid,songid from filings where bookid is not null and songid is not null");
  TSERowSet* rs = filings->o();
  const Int64 n = rs->GetRowCount();
  c->Transact([&] {
    c->WriteQuery(u"delete from booksong");
    for (Int64 at = 0; at < n; at += CurationBatch) {
      UnicodeString rows;
      for (Int64 y = at; y < n && y < at + CurationBatch; ++y) {
        const Int64 book = Int(rs->GetValues(0, y));
        rows += (y > at ? u"," : u"") +
                (u"(" + chKeys(book) + u"," + I(book) + u"," + I(Int(rs->GetValues(1, y))) + u",now(),0)");
      }
      Log(u"rebuilding booksong from bsfu");
      // A pair already written, or a filing whose song is gone, is passed over.
      c->WriteQuery(u"insert ignore into booksong values " + rows);
    }
  });
}

}  // namespace zp
