// The catalogue's browsing lists with the quality grades the curation gives names: artists or songs
// whose names match a LIKE pattern, optionally only those in given song books, and the readers of the
// grade table. Grades of a list are read 250 names a query.
#include <unordered_map>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/string_list.h"
#include "songbook/vospa_base.h"

namespace zp {

namespace {

UnicodeString S(const UnicodeString& v) {
  return gvs(Variant(v));
}

// {4, 7} becomes "4,7". An empty list gives an empty string, and "in ()" is not valid SQL, so
// callers test for an empty list before adding the condition.
UnicodeString IdList(const std::vector<Int64>& ids) {
  UnicodeString r;
  for (Int64 id : ids) r += (r.empty() ? u"" : u",") + IntToStr(id);
  return r;
}

}  // namespace

// Fills the quality column of every row from the grade rows of the name type, GradeBatchSize names a
// query. The rows are matched by name as the grade table's collation matches them (case ignored): the
// list is in the database's collation order, which a binary search over the cells does not follow.
static void FillGrades(TzpVospaBase* z, TSERowSet* rs, const UnicodeString& nameType) {
  // Columns are looked up by name because the two lists order them differently: name is column 2
  // in the artist list and column 1 in the song list.
  const Integer nameCol = rs->IndexOfField(u"name");
  const Integer qualityCol = rs->IndexOfField(u"quality");
  std::unordered_map<UnicodeString, Int64> rowOf;
  // Runs from the last row to the first so that, for equal names, the topmost row is written last
  // and stays in the map. With the same name in rows 4 and 5, the map ends at 4: that row takes
  // the grade and row 5 keeps the 0 it was selected with.
  for (Int64 y = rs->GetRowCount() - 1; y >= 0; --y) {
    const Variant v = rs->GetValues(nameCol, y);
    rowOf[LowerCase(v.IsNull() ? UnicodeString() : v.AsString())] = y;
  }
  // The first callback adds the current row's name to the batch as a finished SQL literal; the
  // second turns a full batch, or the remainder, into one query. 600 rows make batches of 250, 250
  // and 100.
  rs->IterateAC([&](TStringList* batch) { batch->Add(gvs(rs->GetValues(nameCol, rs->Cursor))); },
                [&](TStringList* batch) {
                  UnicodeString in;
                  for (NativeInt i = 0; i < batch->GetCount(); ++i)
                    in += (i ? u"," : u"") + batch->GetStrings(i);
                  IPtr<IHolder<TSERowSet>> grades =
                      z->NeedDBH(nrBookBuilding, 20)
                          ->o()
                          ->ReadQueryH(u"select name, quality from quality where nametyp=" + S(nameType) +
                                       u" and name in (" + in + u") order by name");
                  TSERowSet* g = grades->o();
                  for (Int64 y = 0; y < g->GetRowCount(); ++y) {
                    const Variant name = g->GetValues(0, y);
                    // The key must be built exactly as in the map above: lower case, with null as
                    // the empty string.
                    const auto it = rowOf.find(LowerCase(name.IsNull() ? UnicodeString() : name.AsString()));
                    const Variant q = g->GetValues(1, y);
                    // The database may treat two names as equal though their lower-case forms
                    // differ; such a name finds no row and is passed over. A null grade is written
                    // as 0.
                    if (it != rowOf.end())
                      rs->SetValues(qualityCol, it->second, Variant(q.IsNull() ? Int64(0) : q.AsInt64()));
                  }
                },
                TzpVospaBase::GradeBatchSize);
}

// The two modes mark an ungraded artist differently: with joinGrade the quality is null, without
// it 0. Without it the list is read first and FillGrades adds the grades in batches. An empty
// bookIDs means no restriction by book.
IPtr<IHolder<TSERowSet>> TzpVospaBase::GetArtistList(const UnicodeString& pattern,
                                                     const std::vector<Int64>& bookIDs, bool joinGrade) {
  const UnicodeString p = pattern.empty() ? UnicodeString(u"%") : pattern;
  UnicodeString match = u"(a.name like " + S(p);
  // The length counts wildcards too: "ab%" also searches altname, while "a%" and the default "%"
  // search the name alone.
  if (p.size() >= 3) match += u" or a.altname like " + S(p);
  match += u")";
  UnicodeString from = u" from artist a";
  // This join yields one row per song and book, so an artist with five songs in a chosen book
  // would come five times; the "distinct" of both queries folds them into one.
  if (!bookIDs.empty())
    from += u" join song s on s.artistid=a.artistid join booksong bs on bs.songid=s.songid";
  UnicodeString where = u" where " + match;
  if (!bookIDs.empty()) where += u" and bs.bookid in (" + IdList(bookIDs) + u")";
  TDBHolder db = NeedRWH(nrBookBuilding, 20);
  if (joinGrade)
    return db->o()->ReadQueryH(
        u"select distinct a.name as name, a.classification as classification, a.artistid as artistid, "
        u"a.altname as altname, a.verified as verified, q.quality as quality" +
        from + u" left join quality q on q.name=a.name and q.nametyp='artist'" + where +
        u" and (q.nametyp='artist' or q.nametyp='' or q.nametyp is null) order by a.name");
  IPtr<IHolder<TSERowSet>> h = db->o()->ReadQueryH(
      u"select distinct 0 as quality, a.classification as classification, a.name as name, a.artistid as "
      u"artistid, a.altname as altname, a.verified as verified" +
      from + where + u" order by a.name");
  // The row set lives on in h, so this holder can be let go before FillGrades asks for connections
  // of its own.
  db = nullptr;
  FillGrades(this, h->o(), u"artist");
  return h;
}

// Needs the joined form of the list, where null means ungraded; the 0 of the other form would look
// like a real grade.
IPtr<IHolder<TSERowSet>> TzpVospaBase::GetArtistListFilterQuality(const std::vector<Int64>& grades,
                                                                  const UnicodeString& pattern,
                                                                  const std::vector<Int64>& bookIDs) {
  IPtr<IHolder<TSERowSet>> h = GetArtistList(pattern, bookIDs, true);
  TSERowSet* rs = h->o();
  const Integer q = rs->IndexOfField(u"quality");
  // True removes the row, false keeps it. With grades {3, 5} a row graded 5 stays, while one
  // graded 4 or without a grade goes. An empty grades list removes every row.
  rs->IterateDelete([&] {
    const Variant v = rs->GetValues(q, rs->Cursor);
    if (v.IsNull()) return true;
    const Int64 g = v.AsInt64();
    for (Int64 want : grades)
      if (want == g) return false;
    return true;
  });
  return h;
}

// Follows GetArtistList, but the pattern is tested on the song name only, and the inner join to
// artist drops songs without an artist row.
IPtr<IHolder<TSERowSet>> TzpVospaBase::GetSongList(const UnicodeString& pattern,
                                                   const std::vector<Int64>& bookIDs, bool includeGrade) {
  const UnicodeString p = pattern.empty() ? UnicodeString(u"%") : pattern;
  UnicodeString from = u" from song s join artist a on s.artistid=a.artistid";
  if (!bookIDs.empty()) from += u" join booksong bs on bs.songid=s.songid";
  UnicodeString where = u" where s.name like " + S(p);
  if (!bookIDs.empty()) where += u" and bs.bookid in (" + IdList(bookIDs) + u")";
  TDBHolder db = NeedRWH(nrBookBuilding, 20);
  if (includeGrade)
    return db->o()->ReadQueryH(
        u"select distinct q.quality as quality, s.name as name, a.name as artist, "
        u"s.songid as songid, s.verified as verified" +
        from + u" left join quality q on q.name=s.name and q.nametyp='song'" + where + u" order by s.name");
  IPtr<IHolder<TSERowSet>> h = db->o()->ReadQueryH(
      u"select distinct 0 as quality, s.name as name, a.name as "
      u"artist, s.songid as songid, s.verified as verified" +
      from + where + u" order by s.name");
  db = nullptr;
  FillGrades(this, h->o(), u"song");
  return h;
}

// Both bounds are inclusive and apply before grouping, so max(q.quality) is the highest grade
// within the range, not of the name overall. The inner joins make cnt a count of songs: a name
// with one grade row and one artist with 12 songs gets 12, and a name with no artist or no songs
// is left out. The limit cuts the sorted list at 100000 names.
IPtr<IHolder<TSERowSet>> TzpVospaBase::GetQualityList(const UnicodeString& nameType,
                                                      const UnicodeString& namePattern, Int64 lowest,
                                                      Int64 highest) {
  UnicodeString where = u" where q.nametyp=" + S(nameType) + u" and q.quality between " + IntToStr(lowest) +
                        u" and " + IntToStr(highest);
  if (!namePattern.empty()) where += u" and q.name like " + S(namePattern);
  return NeedDBH(nrBookBuilding, 20)
      ->o()
      ->ReadQueryH(
          u"select count(*) as cnt, q.nametyp as nametyp, q.name as name, max(q.quality) as quality from "
          u"quality q join artist a on a.name=q.name join song s on s.artistid=a.artistid" +
          where + u" group by q.nametyp, q.name order by q.nametyp, q.name limit 100000");
}

// Gives 0 for a name without a grade row, the same as for a stored grade of 0.
Int64 TzpVospaBase::GetQualityOf(const UnicodeString& nameType, const UnicodeString& name) {
  return NeedDBH(nrBookBuilding, 20)
      ->o()
      ->FunctionQuery(u"select quality from quality where nametyp=" + S(nameType) + u" and name=" + S(name),
                      Int64(0));
}

}  // namespace zp
