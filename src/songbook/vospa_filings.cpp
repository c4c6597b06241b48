// How a catalogue song reaches the song books: its filings (entries of imported books filed under it)
// and the karaoke files of a book matched to it by name; and the free "about" texts of a song and of a
// file name. Reads and writes go to the book-building master; texts and names enter as literals (gvs,
// which also trims them).
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/strings/conversions.h"
#include "songbook/vospa_base.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return IntToStr(v);
}

// The literal comes back with its own quotes, so the statements below join it in bare; quotes
// added around it would break the SQL.
UnicodeString S(const UnicodeString& v) {
  return gvs(Variant(v));
}

}  // namespace

// The left join keeps a filing whose book row is gone; its bookname is then null, which the
// database sorts before the named books.
IPtr<IHolder<TSERowSet>> TzpVospaBase::GetFilingsOfSong(Int64 songid) {
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->ReadQueryH(
          u"select f.artist as artist, f.song as song, f.impid as impid, f.songid as songid, f.bookid "
          u"as bookid, b.name as bookname from filings f left join book b on b.bookid=f.bookid where "
          u"f.songid=" +
          I(songid) + u" order by bookname, artist, song");
}

// A union of two sources: the filings themselves, then the files tied to the songs only through
// raw_file_match2. An artistid of 0 or more wins and songid is ignored; pass a negative one, such
// as -1, to ask for the single song.
IPtr<IHolder<TSERowSet>> TzpVospaBase::GetBookFilingsOfSong(Int64 songid, Int64 artistid) {
  // The subject songs: the one song, or (artistid 0 or more) every song of the artist.
  const UnicodeString subject =
      artistid >= 0 ? u"(select sa.songid from song sa where sa.artistid=" + I(artistid) + u")"
                    : u"(" + I(songid) + u")";
  // Union pairs columns by position, so both halves must list the same seven in the same order. In
  // the first half a filing without a file still gives one row, with a null filename, and one with
  // three files gives three. The second half takes its artist and song names from the catalogue,
  // and its "not exists" leaves out a file whose song, book and impid already have a filing, which
  // would otherwise show up twice.
  const UnicodeString sql =
      u"select f.artist as artist, f.song as song, f.impid as impid, f.songid as songid, f.bookid as bookid, "
      u"b.name as bookname, rbf.filename as filename from filings f left join book b on b.bookid=f.bookid "
      u"left join raw_book_file rbf on rbf.impid=f.impid and rbf.bookid=f.bookid where f.songid in " +
      subject +
      u" union select a.name as artist, s.name as song, rbf.impid as impid, rfm.songid as songid, rbf.bookid "
      u"as bookid, b.name as bookname, rbf.filename as filename from raw_file_match2 rfm join raw_book_file "
      u"rbf on rbf.filename=rfm.filename join song s on s.songid=rfm.songid left join artist a on "
      u"a.artistid=s.artistid left join book b on b.bookid=rbf.bookid where rfm.songid in " +
      subject +
      u" and not exists (select 1 from filings f2 where f2.songid=rfm.songid and f2.bookid=rbf.bookid and "
      u"f2.impid=rbf.impid) order by bookname, artist, song, filename";
  return NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(sql);
}

// Goes by the name matches alone and does not look at filings, so a file of a filed entry appears
// here only if raw_file_match2 also ties it to the song.
IPtr<IHolder<TSERowSet>> TzpVospaBase::GetFilesForSongID(Int64 songid, Int64 bookid) {
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->ReadQueryH(
          u"select rfm.songid as songid, rbf.bookid as bookid, rbf.filename as FileName, "
          u"rbf.paramfileid as FileID from raw_book_file rbf join raw_file_match2 rfm on "
          u"rfm.filename=rbf.filename where rbf.bookid=" +
          I(bookid) + u" and rfm.songid=" + I(songid) + u" order by FileName");
}

// The empty default stands for a missing row, so a caller cannot tell "no text" from a stored
// empty text.
UnicodeString TzpVospaBase::GetSongAbout(Int64 songid) {
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->FunctionQuery(u"select blobtext from songabout where songid=" + I(songid), UnicodeString());
}

// One statement both inserts and replaces, relying on a unique key over songid. A second call
// changes blobtext and updated, while created keeps the time of the first. An empty text leaves a
// row behind; DeleteSongAbout removes it.
void TzpVospaBase::SetSongAbout(Int64 songid, const UnicodeString& text) {
  NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(u"insert into songabout (songid, blobtext, created, updated) values (" + I(songid) +
                   u", " + S(text) +
                   u", now(), now()) on duplicate key update blobtext=values(blobtext), updated=now()");
}

void TzpVospaBase::DeleteSongAbout(Int64 songid) {
  NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(u"delete from songabout where songid=" + I(songid));
}

// The name passes through S here as in the two methods below, so all three trim it alike and "
// a.mp3" reaches the row stored for "a.mp3".
UnicodeString TzpVospaBase::GetFileAbout(const UnicodeString& fileName) {
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->FunctionQuery(u"select blobtext from fileabout where filename=" + S(fileName), UnicodeString());
}

// Works like SetSongAbout, with the trimmed file name as the key.
void TzpVospaBase::SetFileAbout(const UnicodeString& fileName, const UnicodeString& text) {
  NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(u"insert into fileabout (filename, blobtext, created, updated) values (" + S(fileName) +
                   u", " + S(text) +
                   u", now(), now()) on duplicate key update blobtext=values(blobtext), updated=now()");
}

void TzpVospaBase::DeleteFileAbout(const UnicodeString& fileName) {
  NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(u"delete from fileabout where filename=" + S(fileName));
}

}  // namespace zp
