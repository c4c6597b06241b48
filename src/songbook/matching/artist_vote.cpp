// Guesses of an artist from the song book's own data: the books that file a set of songs vote for the
// artist name, a name is matched against the verified master list and against artist and alternative
// names, and a song title points to the artist most often filed with it.
#include <algorithm>
#include <unordered_set>

#include "data/backend/name_helpers.h"
#include "data/backend/name_pair_features.h"
#include "data/backend/song_names.h"
#include "data/rowset/row_set.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/similarity.h"
#include "songbook/matching/matching_sql.h"

namespace zp {

using matching::I;
using matching::Int;
using matching::S;
using matching::Text;

TVotingResults TzpVospaBase::GetMostPopularArtistNameFromSongFingerprint(const UnicodeString& /*name*/,
                                                                         TStringList* songs) {
  TVotingResults result;
  result.Init();
  std::unordered_set<UnicodeString> seen;
  for (NativeInt i = 0; i < songs->GetCount();) {
    if (!seen.insert(songs->GetStrings(i)).second)
      songs->Delete(i);
    else
      ++i;
  }
  UnicodeString list;
  for (NativeInt i = 0; i < songs->GetCount(); ++i)
    list += (i ? u"," : u"") + (u"(" + S(songs->GetStrings(i)) + u")");
  const UnicodeString qa =
      u"select artist, count(bookid) as cnt from filings where artist<>'' and (song) in (" + list +
      u") group by artist order by cnt desc;";
  const UnicodeString qb =
      u"select artist, count(DISTINCT bookid) as cnt, 0 as mult from filings where artist<>'' and (song) in "
      u"(" +
      list + u") group by artist order by cnt desc;";
  IPtr<IHolder<TSERowSet>> a, b;
  {
    TDBHolder c = NeedRWH(nrBookBuilding, 20);
    Log(cEnc(qa));
    a = c->o()->ReadQueryH(qa);
    Log(cEnc(qb));
    b = c->o()->ReadQueryH(qb);
  }
  TSERowSet* ra = a->o();
  TSERowSet* rb = b->o();
  if (ra->GetRowCount() == 0 || rb->GetRowCount() == 0) return result;
  const Integer mult = rb->IndexOfField(u"mult");
  for (Int64 y = 0; y < rb->GetRowCount(); ++y) {
    const UnicodeString artist = Text(rb->GetValuesByFieldName(u"artist", y));
    if (artist.empty()) continue;
    // The database groups the names by its collation, so the two answers name a group alike only up to
    // letter case.
    for (Int64 x = 0; x < ra->GetRowCount(); ++x)
      if (SameText(Text(ra->GetValuesByFieldName(u"artist", x)), artist)) {
        rb->SetValues(
            mult, y,
            Variant(Int(ra->GetValuesByFieldName(u"cnt", x)) * Int(rb->GetValuesByFieldName(u"cnt", y))));
        break;
      }
  }
  rb->SortAnon([mult](const TSERow& p, const TSERow& q) {
    const Int64 vp = Int(p.Values[static_cast<size_t>(mult)]), vq = Int(q.Values[static_cast<size_t>(mult)]);
    return static_cast<NativeInt>(vp > vq ? -1 : (vp < vq ? 1 : 0));
  });
  for (Int64 y = 0; y < rb->GetRowCount(); ++y) result.TotalVotes += Int(rb->GetValues(mult, y));
  result.Artist = Text(rb->GetValuesByFieldName(u"artist", 0));
  result.Votes = Int(rb->GetValues(mult, 0));
  return result;
}

TArtistRec TzpVospaBase::FindSimilarArtist(const UnicodeString& name, bool /*flag1*/, Double threshold,
                                           bool /*flag2*/) {
  TArtistRec result;
  if (name.empty()) return result;
  IPtr<IHolder<TSERowSet>> h = NeedMasterArtistList();
  TSERowSet* rs = h->o();
  const UnicodeString wanted = LimitToAnumeric(name);
  // The rows are read by index: the list is shared, and its cursor is not.
  const Int64 n = rs->GetRowCount();
  for (int pass = 0; pass <= 1; ++pass)
    for (Int64 y = 0; y < n; ++y) {
      if (Int(rs->GetValuesByFieldName(u"verified", y)) == 0) continue;
      const UnicodeString rowName = Text(rs->GetValuesByFieldName(u"name", y));
      if (rowName.empty()) continue;
      if (AreIndividualTokensSimilar(LimitToAnumeric(rowName), wanted, pass == 1, threshold)) {
        result.ArtistID = Int(rs->GetValuesByFieldName(u"artistid", y));
        result.Name = rowName;
        result.Rough = pass == 1;
        return result;
      }
    }
  return result;
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::GetQuickMatchesRoughArtist(const UnicodeString& name) {
  const std::vector<UnicodeString> tokens = SplitAtBlanks(name);
  UnicodeString conditions;
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
    if (StringToUTF8(*it).size() < 5) continue;
    if (!conditions.empty()) conditions += u" or ";
    conditions += u" (name) like " + S(u"%" + LowerCase(*it) + u"%") + u" or (altname) like " +
                  S(u"%" + AIStringScrub(*it) + u"%");
  }
  // Without a word to look for there is nothing to match (and no statement to send).
  if (conditions.empty()) return MakeHolder(New<TSERowSet>());
  IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)
                                   ->o()
                                   ->ReadQueryH(u"select * from artist where " + conditions + u" limit 2000");
  TSERowSet* rs = h->o();
  const Integer x = rs->IndexOfField(u"name");
  rs->SortAnon([x, &name](const TSERow& p, const TSERow& q) {
    const NativeInt dp = CalcLevenshtein(Text(p.Values[static_cast<size_t>(x)]), name);
    const NativeInt dq = CalcLevenshtein(Text(q.Values[static_cast<size_t>(x)]), name);
    return static_cast<NativeInt>(dp < dq ? -1 : (dp > dq ? 1 : 0));
  });
  return h;
}

UnicodeString TzpVospaBase::SuggestArtistForUnknownSong(const UnicodeString& song,
                                                        const UnicodeString& /*hints*/) {
  TDBHolder c = NeedRWH(nrBookBuilding, 20);
  const Int64 aid = c->o()->FunctionQuery(
      u"select artistid, count(*) as cnt from song s join  filings bsfu on (s.songid=bsfu.songid) where "
      u"name=" +
          S(song) + u" group by artistid order by cnt desc limit 50",
      Int64(0));
  if (aid == 0) return u"unknown";
  return c->o()->FunctionQuery(u"select name from artist where artistid=" + I(aid), UnicodeString());
}

UnicodeString TzpVospaBase::ArtistMightBeSong(Int64 aid) {
  const UnicodeString name =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->FunctionQuery(u"select name from artist where artistid=" + I(aid), UnicodeString());
  if (name.empty()) return u"";
  return SuggestArtistForUnknownSong(name, u"");
}

}  // namespace zp
