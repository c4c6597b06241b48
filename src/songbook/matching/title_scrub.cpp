// The song title scrub: the spelling of each song title of an artist settled on the one the books use
// most among those similar to the song's own name, filed titles against catalogue names carried by the
// books, and the stored corrections having the last word. Each distinct title counts the square of its
// occurrences (a title seen k times weighs k x k).
//
// One statement reads everything the scrub weighs: the song's name and the artist's, the artist's filed
// titles and its catalogue names in books, each distinct spelling once with its number of rows. The
// counts are summed per cleaned title in one pass, so neither the rows nor a second read cross the
// connection.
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

// The distinct cleaned titles of a set in order of first occurrence, each with the square of its
// number of rows.
class TTitleCounter {
 public:
  void Add(const UnicodeString& spelling, Int64 rows) {
    UnicodeString t = CorrectSongNameBruteForce(spelling);
    auto [it, added] = FAt.try_emplace(std::move(t), FTitles.size());
    if (added) FTitles.push_back({it->first, 0});
    FTitles[it->second].Count += rows;
  }
  std::vector<TTitleCount> Squared() {
    for (TTitleCount& t : FTitles) t.Count *= t.Count;
    return std::move(FTitles);
  }

 private:
  std::vector<TTitleCount> FTitles;
  std::unordered_map<UnicodeString, size_t> FAt;
};

// Row kinds of the scrub's read.
constexpr Int64 kOwnRow = 0, kFiledRow = 1, kLiveRow = 2;

// The scrub's read, ordered by kind, then as the titles are met: the filed spellings by song, then by
// the collation's order of the spelling, spellings it finds equal in the order they were first filed;
// the names in books by song. A spelling is any byte-distinct filed title of one song (no padding:
// trailing blanks count), so the sums per cleaned title are those of the rows themselves. The artist's
// filed rows require the artist's row, as the catalogue joins them; the first row always exists and
// carries the song's and the artist's names (null when missing).
UnicodeString ScrubRead(Int64 aid, Int64 songid) {
  const UnicodeString a = I(aid);
  return u"select kind, songid, songname, n, artistname from (select " + I(kOwnRow) +
         u" as kind, 0 as songid, (select name from song where songid=" + I(songid) +
         u") as songname, 0 as n, (select name from artist where artistid=" + a +
         u") as artistname, 0 as firstrow union all select " + I(kFiledRow) +
         u", bs.songid, min(bs.song), count(*), '', min(bs.rowkey) from artist a join song s on "
         u"(a.artistid=s.artistid) join filings bs on (s.songid=bs.songid) where s.artistid=" +
         a + u" group by bs.songid, bs.song collate utf8mb4_nopad_bin union all select " + I(kLiveRow) +
         u", s.songid, min(s.name), count(*), '', 0 from booksong bs join song s on bs.songid=s.songid where "
         u"s.artistid=" +
         a + u" group by s.songid) u order by kind, songid, songname, firstrow";
}

}  // namespace

UnicodeString TzpVospaBase::ScrubSongTitle(Int64 aid, Int64 songid, Double& certainty) {
  certainty = 0;
  UnicodeString own = u"unknown", artist;
  TTitleCounter filedCounter, liveCounter;
  {
    IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(ScrubRead(aid, songid));
    TSERowSet* rs = h->o();
    const Integer kind = rs->IndexOfField(u"kind"), name = rs->IndexOfField(u"songname"),
                  rows = rs->IndexOfField(u"n");
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      const Int64 k = Int(rs->GetValues(kind, y));
      if (k == kOwnRow) {
        const Variant v = rs->GetValues(name, y);
        if (!v.IsNull() && !v.IsEmpty()) own = v.AsString();
        artist = Text(rs->GetValuesByFieldName(u"artistname", y));
      } else {
        (k == kFiledRow ? filedCounter : liveCounter)
            .Add(Text(rs->GetValues(name, y)), Int(rs->GetValues(rows, y)));
      }
    }
  }
  Log(own);
  const UnicodeString reference = CorrectSongNameBruteForce(own);
  const auto best = [&](TTitleCounter& counter, Int64& count) {
    count = -1;
    UnicodeString title;
    for (const TTitleCount& t : counter.Squared())
      if (t.Count > count && AreNamesSimilar(t.Title, reference, 0.85f)) {
        count = t.Count;
        title = t.Title;
      }
    return title;
  };
  Int64 liveCount = -1, filedCount = -1;
  const UnicodeString bestLive = best(liveCounter, liveCount);
  const UnicodeString bestFiled = best(filedCounter, filedCount);
  Log(I(liveCount) + u" hits for most popular LIVE name similar to " + reference + u" is " + bestLive);
  Log(I(filedCount) + u" hits for most popular FILED name similar to " + reference + u" is " + bestFiled);
  const UnicodeString settled = liveCount > filedCount ? bestLive : bestFiled;
  Log(u"settled on " + settled);
  Int64 status = 0;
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
