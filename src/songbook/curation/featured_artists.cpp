// Featured artists: the links of a song to the artists it credits (table feat: ranking 0 the main artist,
// 1 and up in credit order, -1 for a link judged wrong), artist-to-artist relations (feata), and each
// song's summary of its featured artists (song.featnames, song.featids) rebuilt from the links. Every
// statement goes to the book-building master; links are written at once, so the summary rebuilt right
// after sees them.
#include <algorithm>

#include "data/backend/name_helpers.h"
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/string_parse.h"
#include "songbook/vospa_base.h"
#include "songbook/curation/curation_sql.h"

namespace zp {

using curation::I;
using curation::S;

namespace {

// Folds only A to Z, by adding 32 to the code ('Q', 81, becomes 'q', 113); accented and other
// letters pass through unchanged. The argument is a copy, so the caller's string is untouched.
UnicodeString AsciiLower(UnicodeString s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

}  // namespace

// Reads the link's badfeat first and writes only when it differs from the wanted state. A link
// already in that state keeps its old ranking and relation, whatever the arguments say; the
// summary is rebuilt either way.
void TzpVospaBase::AddFeaturedArtist(Int64 songid, Int64 artistid, Int64 ranking,
                                     const UnicodeString& relation, bool bad) {
  const Int64 b = bad ? 1 : 0;
  TDBHolder db = NeedRWH(nrBookBuilding, 20);
  // The default -1 means that no link exists. It equals neither 0 nor 1, so a missing link always
  // reaches the write below, and have >= 0 tells an existing link from a missing one.
  const Int64 have = db->o()->FunctionQuery(
      u"select badfeat from feat where songid=" + I(songid) + u" and artistid=" + I(artistid), Int64(-1));
  if (have != b) {
    if (bad && have >= 0) {
      // One link per song and artist: marking a good link bad turns it bad instead of adding beside it.
      db->o()->WriteQuery(u"update feat set chdate=now(), dtf=" +
                          gss(varDouble, Variant(static_cast<double>(LocalNow()))) + u", ranking=" +
                          I(ranking) + u", badfeat=1, relation=" + S(relation) + u" where songid=" +
                          I(songid) + u" and artistid=" + I(artistid));
    } else {
      db->o()->WriteQuery(u"insert ignore into feat values (" + chKeys(songid) + u"," + I(songid) + u"," +
                          I(artistid) + u"," + I(ranking) + u"," + I(b) + u"," + S(relation) + u")");
    }
  }
  // Drops this reference before the rebuild, which asks for its own holders.
  db = nullptr;
  PopulateMissingFeat(songid);
}

// A song without this link gets one inserted as bad, so the judgement is kept even when nothing
// was there to mark. badfeat=1 keeps the artist out of the rebuilt summary.
void TzpVospaBase::MarkFeatBad(Int64 songid, Int64 artistid) {
  AddFeaturedArtist(songid, artistid, -1, u"aka", true);
}

// Deletes the link alone. The song's featnames and featids stay as they are until
// PopulateMissingFeat runs for it.
void TzpVospaBase::RemoveFeat(Int64 songid, Int64 artistid) {
  NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(u"delete from feat where songid=" + I(songid) + u" and artistid=" + I(artistid));
}

// The relation has a direction: GetFeatA finds it under artistid only, so the opposite direction
// needs a call of its own.
void TzpVospaBase::AddFeatA(Int64 artistid, Int64 fartistid, Int64 ranking, const UnicodeString& relation) {
  NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteBehind(u"insert ignore into feata values (" + chKeys(artistid) + u"," + I(artistid) + u"," +
                        I(fartistid) + u"," + I(ranking) + u"," + S(relation) + u")",
                    false);
}

// The final order is by a reduced key, the name passed through LimitToAnumeric and lowercased; the
// order by in the query only decides between rows whose keys are equal.
IPtr<IHolder<TSERowSet>> TzpVospaBase::GetFeatA(Int64 artistid) {
  IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)
                                   ->o()
                                   ->ReadQueryH(
                                       u"select a.artistid, a.name, fa.relation, fa.ranking, fa.fartistid "
                                       u"as fartistid from feata fa join artist a on "
                                       u"(a.artistid=fa.fartistid)  where fa.artistid=" +
                                       I(artistid) + u" order by a.name");
  TSERowSet* rs = h->o();
  const Int64 n = rs->GetRowCount();
  // keys[y] belongs to row y throughout the sort, so each row move must be repeated here.
  std::vector<UnicodeString> keys;
  keys.reserve(static_cast<size_t>(n));
  for (Int64 y = 0; y < n; ++y)
    keys.push_back(AsciiLower(LimitToAnumeric(rs->GetValuesByFieldName_Str(u"name", y))));
  // A stable selection: few relations per artist.
  for (Int64 pos = 0; pos < n; ++pos) {
    Int64 best = pos;
    for (Int64 y = pos + 1; y < n; ++y)
      if (keys[static_cast<size_t>(y)] < keys[static_cast<size_t>(best)]) best = y;
    if (best == pos) continue;
    rs->MoveRecord(best, pos);
    // Repeats the row's move on its key. With keys c, a, b the first pass takes index 1 to 0,
    // giving a, c, b, and the second takes index 2 to 1, giving a, b, c.
    UnicodeString k = std::move(keys[static_cast<size_t>(best)]);
    keys.erase(keys.begin() + best);
    keys.insert(keys.begin() + pos, std::move(k));
  }
  return h;
}

// Rebuilds the summary from good links to verified artists other than the song's own, then removes
// main-artist links that no longer match song.artistid.
void TzpVospaBase::PopulateMissingFeat(Int64 songid) {
  IPtr<IHolder<TSERowSet>> h =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(
              u"select a.artistid as aid,a.name,ranking,badfeat,a.verified from song "
              u"s join feat f on s.songid=f.songid join artist a on "
              u"f.artistid=a.artistid where a.verified=1 and badfeat=0 and "
              u"a.artistid<>s.artistid and f.songid=" +
              I(songid) + u" order by ranking");
  TSERowSet* rs = h->o();
  UnicodeString names, ids;
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    // The query's artist test alone is not enough: a former main artist can still hold a ranking 0
    // link, which is deleted only further down.
    if (rs->GetValuesByFieldName_Int(u"ranking", y) <= 0) continue;
    // Both lists grow in the same pass, so the nth name and the nth id describe the same artist.
    names = AOR(names, u"&", rs->GetValuesByFieldName_Str(u"name", y));
    ids = AOR(ids, u",", I(rs->GetValuesByFieldName_Int(u"aid", y)));
  }
  // Runs even when no link qualified, so that an outdated summary is overwritten with empty texts.
  MyMutate(u"update song set  dtf=" + gss(varDouble, Variant(static_cast<double>(LocalNow()))) +
           u",featnames=" + S(names) + u",featids=" + S(ids) + u" where songid=" + I(songid));
  // 0 covers both a missing song and a null artistid. The delete is then skipped, since comparing
  // against 0 would match the ranking 0 link of every real artist.
  const Int64 main =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->FunctionQuery(u"select ifnull(artistid,0) from song where songid=" + I(songid), Int64(0));
  if (main != 0)
    MyMutate(u"delete from feat where songid=" + I(songid) + u" and ranking=0 and artistid<>" + I(main));
}

// Rebuilds all songs in one statement. The left join also reaches songs without a qualifying link
// and sets their summary to null, where PopulateMissingFeat writes empty texts. Neither verified
// nor ranking is tested here, so the two can give different results for one song.
void TzpVospaBase::PopulateMissingFeats() {
  NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(
          u"update song s left join (select f.songid, group_concat(a.name order by f.ranking separator '&') "
          u"as "
          u"fnames, group_concat(f.artistid order by f.ranking separator ',') as fids from feat f join song "
          u"s2 on "
          u"s2.songid=f.songid join artist a on a.artistid=f.artistid where f.badfeat=0 and "
          u"f.artistid<>s2.artistid group by f.songid) m on m.songid=s.songid set s.featnames=m.fnames, "
          u"s.featids=m.fids");
}

// Offers a ranking 0 link for every song and leaves it to insert ignore to drop rows that collide
// with an existing key.
void TzpVospaBase::FixMissingFeats() {
  IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select * from song s ");
  TSERowSet* rs = h->o();
  const Int64 n = rs->GetRowCount();
  // With 2,500 songs and a batch size of 1,000 the statements would carry 1,000, 1,000 and 500
  // rows. An empty result sends none, so the values list is never empty.
  for (Int64 first = 0; first < n; first += GradeBatchSize) {
    UnicodeString rows;
    for (Int64 y = first; y < std::min(n, first + GradeBatchSize); ++y) {
      const Int64 song = rs->GetValuesByFieldName_Int(u"songid", y);
      if (!rows.empty()) rows += u",";
      rows += u"(" + chKeys(song) + u"," + I(song) + u"," + I(rs->GetValuesByFieldName_Int(u"artistid", y)) +
              u",0,0,'')";
    }
    NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(u"insert ignore into feat values " + rows);
  }
}

void TzpVospaBase::PopulateMissingFromFeatTable() {
  // The songs without any link (a song can have no column-store copy of a link that MySQL lacks, so only
  // the inserts are needed on the master).
  IPtr<IHolder<TSERowSet>> h =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(
              u"select s.songid, s.artistid from song s left join feat f on s.songid=f.songid where "
              u"f.songid is null and s.artistid is not null");
  TSERowSet* rs = h->o();
  const Int64 n = rs->GetRowCount();
  for (Int64 first = 0; first < n; first += GradeBatchSize) {
    UnicodeString ids, rows;
    for (Int64 y = first; y < std::min(n, first + GradeBatchSize); ++y) {
      const Int64 song = rs->GetValuesByFieldName_Int(u"songid", y);
      ids = AOR(ids, u",", I(song));
      if (!rows.empty()) rows += u",";
      rows += u"(" + chKeys(song) + u"," + I(song) + u"," + I(rs->GetValuesByFieldName_Int(u"artistid", y)) +
              u",0,0,'missing')";
    }
    // The select found no link in feat for these songs, so whatever feat_n holds for them has no
    // counterpart there; it is cleared ahead of the insert.
    QuickMutateFF(u"alter table feat_n on cluster sar delete where songid in (" + ids + u")");
    NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(u"insert ignore into feat values " + rows);
  }
}

}  // namespace zp
