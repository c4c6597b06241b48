// The catalogue's read-only look-ups on the book-building master: names from ids and back, whole artist
// and song rows, an artist's songs in several forms, the artists with a song of a name and the artists
// credited on a song. Each is one statement on a connection held for it alone; every argument enters
// the statement as its literal (gvs: text trimmed, escaped and quoted).
#include "data/backend/name_helpers.h"
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/conversions.h"
#include "songbook/vospa_base.h"

namespace zp {

namespace {

// The digits go into the statement bare, so 42 becomes 42 and not '42'; this form is for integers
// only, and text has to go through S.
UnicodeString I(Int64 v) {
  return IntToStr(v);
}

// The literal brings its own quotes, so the statements below add none around it. Because of the
// trimming, a name with outer spaces is looked up without them.
UnicodeString S(const UnicodeString& v) {
  return gvs(Variant(v));
}

// The first column of every row as text, filled by parallel tasks of at least 16384 rows each (so a
// list under 32768 rows is filled by one task), in the query's order.
std::vector<UnicodeString> FirstColumn(const IPtr<IHolder<TSERowSet>>& rows) {
  TSERowSet* rs = rows->o();
  // Sized before the loop starts, so each task writes only its own elements and the vector never
  // reallocates under them.
  std::vector<UnicodeString> out(static_cast<size_t>(rs->GetRowCount()));
  rs->IterateMTQI(
      16384,
      [&](Int64 i) {
        const Variant v = rs->GetValues(0, i);
        // A null leaves its element as empty text, so the result still has one element per row.
        if (!v.IsNull()) out[static_cast<size_t>(i)] = v.AsString();
      },
      nullptr);
  return out;
}

}  // namespace

// An unknown id gives empty text, which a caller can't tell from an artist stored with an empty
// name.
UnicodeString TzpVospaBase::ArtistIDToName(Int64 id) {
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->FunctionQuery(u"select name from artist where artistid=" + I(id), UnicodeString());
}

UnicodeString TzpVospaBase::SongIDToName(Int64 id) {
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->FunctionQuery(u"select name from song where songid=" + I(id), UnicodeString());
}

// Compares under the column's collation and gives -1 when no row matches. ArtistNameToIDLocal
// falls back on this when its in-memory list has no match.
Int64 TzpVospaBase::ArtistNameToID(const UnicodeString& name) {
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->FunctionQuery(u"select artistid from artist where name=" + S(name), Int64(-1));
}

// The binary comparison makes case and accents count, and the lowest id wins among equal names. No
// match is 0 here, not the -1 of ArtistNameToID, so the two results need different tests.
Int64 TzpVospaBase::GetArtistIDByExactName(const UnicodeString& name) {
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->FunctionQuery(
          u"select artistid from artist where binary name=binary " + S(name) + u" order by artistid limit 1",
          Int64(0));
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::GetArtistRec(Int64 artistid) {
  return NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select * from artist where artistid=" + I(artistid));
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::GetSongRec(Int64 songid) {
  return NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select * from song where songid=" + I(songid));
}

// Both tables have a name and an artistid column, so the aliases give the two names unambiguous
// fields. The inner join yields no row for a song whose artist row is absent.
IPtr<IHolder<TSERowSet>> TzpVospaBase::GetSongRecEx(Int64 songid) {
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->ReadQueryH(
          u"select a.name as artistname, s.name as songname, a.*, s.* from song s join artist a on "
          u"s.artistid=a.artistid where s.songid=" +
          I(songid));
}

std::vector<UnicodeString> TzpVospaBase::GetArtistSongs(Int64 artistid) {
  return FirstColumn(
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(u"select name from song where artistid=" + I(artistid) + u" order by name"));
}

// The text overload reads the raw entries by artist spelling, while the id overload reads filings
// through the catalogue. Neither removes repeats: a song with three filings comes back three
// times.
std::vector<UnicodeString> TzpVospaBase::GetArtistSongsFU(const UnicodeString& artist) {
  return FirstColumn(
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(u"select song from raw_book where artist=" + S(artist) + u" order by song"));
}

std::vector<UnicodeString> TzpVospaBase::GetArtistSongsFU(Int64 artistid) {
  return FirstColumn(NeedRWH(nrBookBuilding, 20)
                         ->o()
                         ->ReadQueryH(u"select s.name from filings f join song s on f.songid=s.songid where "
                                      u"s.artistid=" +
                                      I(artistid) + u" order by s.name"));
}

// The count is of filings, summed per artist: two songs of this name with 3 and 2 filings give cnt
// 5. An artist whose song has no filing doesn't appear.
IPtr<IHolder<TSERowSet>> TzpVospaBase::GetArtistsWithSongName(const UnicodeString& songName) {
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->ReadQueryH(
          u"select count(*) as cnt, a.name as name, a.altname as altname, a.artistid as artistid "
          u"from filings f join song s on f.songid=s.songid join artist a on s.artistid=a.artistid "
          u"where s.name=" +
          S(songName) + u" group by a.artistid, a.name, a.altname order by cnt desc");
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::GetFeatsOfSong(Int64 songid, bool withoutMainArtist) {
  UnicodeString sql =
      u"select f.artistid as artistid, f.relation as relation, a.name as name, a.altname as altname, "
      u"f.ranking as ranking from feat f join artist a on f.artistid=a.artistid where f.songid=" +
      I(songid);
  // The null test in the subquery matters: "not in" over a set holding a null is never true, so a
  // song without an artist id would lose all its credits.
  if (withoutMainArtist)
    sql += u" and f.artistid not in (select s.artistid from song s where s.songid=" + I(songid) +
           u" and s.artistid is not null)";
  return NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(sql + u" order by f.ranking, a.name");
}

// Gathers the act's own songs, those under its aka names, those of artists linked to any of these
// names by 'ft', and those crediting one of them in feat. The rows are then reduced to one per
// song and re-sorted in memory.
IPtr<IHolder<TSERowSet>> TzpVospaBase::GetSongsOfArtist(Int64 artistid) {
  const UnicodeString a = I(artistid);
  // The act's other names, linked in either direction.
  const UnicodeString aka = u"select fartistid from feata where artistid=" + a +
                            u" and relation='aka' union select artistid from feata where fartistid=" + a +
                            u" and relation='aka'";
  const UnicodeString names = u"select " + a + u" union " + aka;
  const UnicodeString hosts =
      u"select artistid from feata where relation='ft' and fartistid in (" + names + u")";
  // The case takes the first branch that fits, so feat is 0 for the act's own song even if feat
  // also credits it, 1 for an aka's song and 2 for the rest. The left join keeps songs without an
  // artist row.
  const UnicodeString sql = u"select s.*, s.name as SongName, ar.name as ArtistName, case when s.artistid=" +
                            a + u" then 0 when s.artistid in (" + aka +
                            u") then 1 else 2 end as feat from song s left join artist ar "
                            u"on ar.artistid=s.artistid where s.artistid in (" +
                            names + u") or s.artistid in (" + hosts +
                            u") or exists (select 1 from feat f where f.songid=s.songid and f.artistid in (" +
                            names + u")) order by s.name";
  Log(sql);
  IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(sql);
  TSERowSet* rs = h->o();
  const Integer idCol = rs->IndexOfField(u"songid");
  const Integer nameCol = rs->IndexOfField(u"SongName");
  if (rs->GetRowCount() == 0 || idCol < 0 || nameCol < 0) return h;
  // Repeated songs: the first occurrence in query order stays.
  std::unordered_map<Int64, Int64> first;
  // emplace ignores an id already present, so the map holds each song's lowest row: ids 7, 9, 7
  // give 7 -> 0 and 9 -> 1.
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) first.emplace(rs->GetValues(idCol, y).AsInt64(), y);
  // Runs from the bottom up so that a deletion doesn't shift the rows still to be visited or the
  // row numbers in the map. With ids 7, 9, 7, row 2 goes because 0 < 2, and rows 1 and 0 stay.
  for (Int64 y = rs->GetRowCount() - 1; y >= 0; --y)
    if (first[rs->GetValues(idCol, y).AsInt64()] < y) rs->DeleteRow(y);
  // By the reduced song name, case ignored.
  rs->SortAnon([nameCol](const TSERow& x, const TSERow& y) {
    // A null name is compared as empty text, since the comparison needs a string on both sides.
    const Variant& vx = x.Values[static_cast<size_t>(nameCol)];
    const Variant& vy = y.Values[static_cast<size_t>(nameCol)];
    return static_cast<NativeInt>(
        CompareText(LimitToAnumeric(vx.IsNull() ? UnicodeString() : vx.AsString()),
                    LimitToAnumeric(vy.IsNull() ? UnicodeString() : vy.AsString())));
  });
  return h;
}

}  // namespace zp
