// The song title scrub: the spelling of each song title of an artist settled on the one the books use
// most among those similar to the song's own name, filed titles against catalogue names carried by the
// books, and the stored corrections having the last word. Each distinct title counts the square of its
// occurrences (a title seen k times weighs k x k), counted in one pass over the rows.
#include <unordered_map>

#include "data/backend/song_names.h"
#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/strings/encoding.h"
#include "songbook/matching/matching_sql.h"

namespace zp {

using matching::I;
using matching::Int;
using matching::S;
using matching::Text;

namespace {

struct TTitleCount {
  UnicodeString Title;
  Int64 Count = 0;
};

// The distinct cleaned titles of the rows in order of first occurrence, each with the square of its
// number of rows.
std::vector<TTitleCount> CountTitles(TSERowSet* rs) {
  std::vector<TTitleCount> titles;
  std::unordered_map<UnicodeString, size_t> at;
  const Integer field = rs->IndexOfField(u"songname");
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    UnicodeString t = CorrectSongNameBruteForce(Text(rs->GetValues(field, y)));
    auto [it, added] = at.try_emplace(std::move(t), titles.size());
    if (added) titles.push_back({it->first, 0});
    ++titles[it->second].Count;
  }
  for (TTitleCount& t : titles) t.Count *= t.Count;
  return titles;
}

}  // namespace

UnicodeString TzpVospaBase::ScrubSongTitle(Int64 aid, Int64 songid, Double& certainty) {
  certainty = 0;
  IPtr<IHolder<TSERowSet>> filed, live;
  UnicodeString own;
  {
    TDBHolder c = NeedRWH(nrBookBuilding, 20);
    own =
        c->o()->FunctionQuery(u"select name from song where songid=" + I(songid), UnicodeString(u"unknown"));
    Log(own);
    filed = c->o()->ReadQueryH(
        u"select 0 as cnt, a.name as artistname,  a.artistid as artistid, bs.songid as songid,  bs.song as "
        u"songname  from artist a  join song s on (a.artistid=s.artistid)  join filings bs on "
        u"(s.songid=bs.songid)  where s.artistid=" +
        I(aid) + u" order by songid, bs.song");
    live = c->o()->ReadQueryH(
        u"select 0 as cnt, bs.bookid, s.songid as songid,  s.name as songname  from booksong bs  join song s "
        u"on bs.songid=s.songid  where s.artistid=" +
        I(aid) + u" order by songid");
  }
  const UnicodeString reference = CorrectSongNameBruteForce(own);
  const auto best = [&](TSERowSet* rs, Int64& count) {
    count = -1;
    UnicodeString title;
    for (const TTitleCount& t : CountTitles(rs))
      if (t.Count > count && AreNamesSimilar(t.Title, reference, 0.85f)) {
        count = t.Count;
        title = t.Title;
      }
    return title;
  };
  Int64 liveCount = -1, filedCount = -1;
  const UnicodeString bestLive = best(live->o(), liveCount);
  const UnicodeString bestFiled = best(filed->o(), filedCount);
  Log(I(liveCount) + u" hits for most popular LIVE name similar to " + reference + u" is " + bestLive);
  Log(I(filedCount) + u" hits for most popular FILED name similar to " + reference + u" is " + bestFiled);
  const UnicodeString settled = liveCount > filedCount ? bestLive : bestFiled;
  Log(u"settled on " + settled);
  Int64 status = 0;
  // The filed rows carry the artist's name; without any, it is looked up.
  TSERowSet* fs = filed->o();
  const UnicodeString artist =
      fs->GetRowCount() > 0 ? Text(fs->GetValuesByFieldName(u"artistname", 0)) : ArtistIDToName(aid);
  const UnicodeString corrected = GetCorrectedSong(artist, settled, status);
  if (corrected != settled) Log(u"changing settled answer " + settled + u" to " + corrected);
  return corrected;
}

UnicodeString TzpVospaBase::QuickSongScrub(Int64 songid, Byte flags) {
  IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)
                                   ->o()
                                   ->ReadQueryH(
                                       u"select a.artistid as artistid, s.songid, s.name as songname, "
                                       u"a.name as artistname from artist a join song s on "
                                       u"(a.artistid=s.artistid) where s.songid=" +
                                       I(songid) + u" order by a.name limit 1");
  TSERowSet* rs = h->o();
  UnicodeString result;
  if (rs->GetRowCount() == 0) return result;
  const Int64 artistid = Int(rs->GetValuesByFieldName(u"artistid", 0));
  const UnicodeString name = Text(rs->GetValuesByFieldName(u"songname", 0));
  Log(u"scrubbing " + name);
  try {
    Double certainty = 0;
    result = ScrubSongTitle(artistid, songid, certainty);
    if (result.empty() && !name.empty())
      Log(u"QuickSongScrub: SKIPPED empty correction for " + cEnc(name) + u" (songid=" + I(songid) +
          u") -- no similar names found; song kept");
    if (result != name && !result.empty() && (flags & cfApply)) {
      SubmitSongCorrection(artistid, name, result, flags);
      if (flags & cfApproved) MergeOrRenameSong(artistid, songid, result, -1);
    }
  } catch (const Exception& e) {
    Log(u"QuickSongScrub error for " + cEnc(name) + u": " + e.Message());
  }
  return result;
}

void TzpVospaBase::ScrubSongTitlesForArtist(Int64 aid, Byte flags) {
  try {
    MyMutate(u"delete from correction where approved=0 and tbl=" + S(u"song_auto") + u" and artistid=" +
             I(aid));
    IPtr<IHolder<TSERowSet>> h;
    UnicodeString artist;
    {
      TDBHolder c = NeedRWH(nrBookBuilding, 20);
      h = c->o()->ReadQueryH(
          u"select distinct 0 as cnt, a.name as artistname, a.artistid as artistid, s.songid as songid, "
          u"bs.song as songname from song s left join filings bs on (s.songid=bs.songid) join artist a on "
          u"(a.artistid=s.artistid) where s.artistid=" +
          I(aid) + u" order by songid, bs.song");
      CheckLoadCorrections();
      artist = c->o()->FunctionQuery(u"select name from artist where artistid=" + I(aid), UnicodeString());
    }
    Log(u"`cF`Calculate SONG Auto-correction: `cE`" + cEnc(artist) + u"`cF`");
    TSERowSet* rs = h->o();
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      Log(u"Scrub: " + cEnc(artist + u" -- " + Text(rs->GetValuesByFieldName(u"songname", y))));
      QuickSongScrub(Int(rs->GetValuesByFieldName(u"songid", y)), flags);
    }
  } catch (const Exception& e) {
    Log(u"unable to scrub artist : " + e.Message());
  }
}

void TzpVospaBase::MergeDuplicatesAndScrubSongTitlesForArtist(Int64 aid, Byte flags) {
  MergeDuplicateSongNames(aid);
  ScrubSongTitlesForArtist(aid, flags);
}

void TzpVospaBase::ScrubSongTitles(const UnicodeString& artistname, bool verifiedOnly) {
  UnicodeString q = u"select * from artist ";
  if (!artistname.empty()) q += u" where name = " + S(artistname);
  if (verifiedOnly) q += (artistname.empty() ? u" where " : u" and ") + UnicodeString(u"verified=1");
  q += u" order by name desc";
  IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(q);
  TSERowSet* rs = h->o();
  std::vector<Int64> ids;
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) ids.push_back(Int(rs->GetValuesByFieldName(u"artistid", y)));
  ForX(0, static_cast<Int64>(ids.size()), 10,
       [&](Int64 i) {
         ScrubSongTitlesForArtist(ids[static_cast<size_t>(i)], static_cast<Byte>(cfAuto | cfApply));
       },
       {fxNoCPUExpense, fxLimit4Threads});
}

}  // namespace zp
