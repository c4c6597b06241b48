// Song questions answered from MusicBrainz's recording rows of the public index: whether a song is an
// artist's, the MusicBrainz title of a song, the artist behind a song and, by votes over an artist's
// songs, the artist MusicBrainz names most often.
#include "songbook/matching/musicbrainz_lookups.h"

#include "data/backend/name_helpers.h"
#include "data/rowset/row_set.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/anon_command.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "songbook/matching/matching_sql.h"

namespace zp {

using matching::I;
using matching::Int;
using matching::S;
using matching::Text;

// The tally is searched linearly and grows in order of first appearance, which is what the tie
// rule rests on; the names are matched with plain equality, so two spellings of one artist collect
// votes separately.
UnicodeString TallyArtistGuesses(const std::vector<UnicodeString>& guesses) {
  std::vector<TArtGuess> tally;
  for (const UnicodeString& g : guesses) {
    if (g.empty()) continue;
    auto it = std::find_if(tally.begin(), tally.end(), [&](const TArtGuess& t) { return t.Name == g; });
    if (it == tally.end())
      tally.push_back(TArtGuess{g, 1});
    else
      ++it->Votes;
  }
  // Nothing is added to tally from here on, so the pointer into it stays valid. For the guesses A,
  // B, B, A the tally is A 2, B 2, and the strict comparison keeps A.
  const TArtGuess* best = nullptr;
  for (const TArtGuess& t : tally)
    if (!best || t.Votes > best->Votes) best = &t;
  return best ? best->Name : UnicodeString();
}

void TzpVospaBase::FlushPublicIndexWrites() {
  // Every idle column-store connection is taken once (while others are held, the pool hands out the
  // next) and asked one question; its session runs what was written behind on it first.
  const LongInt idle = CHPoolCount();
  // Holding each connection here keeps the pool from handing the same one out again; they all go
  // back when the vector is destroyed on return.
  std::vector<TDBHolder> held;
  // The bound is tested once per round of four nodes, so the last round may pass it: with 6 idle
  // connections the limit is 10, and rounds ending at 4 and 8 can still be followed by one ending
  // at 12. With none idle the loop does not run.
  while (CHPoolCount() > 0 && static_cast<LongInt>(held.size()) < idle + 4)
    for (Int64 node = 0; node < 4; ++node) {
      held.push_back(NeedCH_DBH(nrBookBuilding, node));
      held.back()->o()->FunctionQuery(u"select 1", Int64(0));
    }
}

// Reads the stored rows for the text and returns them while they are fresh; otherwise it deletes
// them, crawls, flushes the pending writes and reads again with the same query. The search text is
// part of the key, so callers that compose the same text share the same rows.
IPtr<IHolder<TSERowSet>> TzpVospaBase::MB_SearchSong(const UnicodeString& text, Integer limit) {
  const UnicodeString filter =
      u"where indexservice='musicbrainz' and nametype='artist_of' and nametype2='song_of' and searchedFor=" +
      S(text);
  const UnicodeString q = u"select * from isd " + filter + u" order by ranking";
  Log(cEnc(q));
  // The public index lives in the column store.
  IPtr<IHolder<TSERowSet>> rows = NeedCH_DBH(nrBookBuilding, -2)->o()->ReadQueryH(q);
  TSERowSet* rs = rows->o();
  // An empty result is not taken as a cached answer and leads to a crawl. Otherwise the dtf of the
  // best ranked row alone decides for the whole set.
  if (rs->GetRowCount() > 0) {
    const double dtf = rs->GetValuesByFieldName(u"dtf", 0).AsDouble();
    if (LocalNow() - dtf <= MBSongCacheDays) return rows;
  }
  // The delete reuses the filter of the read, so the stale rows of this text go before new ones
  // are written and the second read does not mix the two generations.
  QuickMutate(u"alter table isd_n on cluster sar delete " + filter);
  MB_CrawlSongAPI(text, limit);
  // The crawl's rows were written behind: they are waited for, so that this read already finds them.
  FlushPublicIndexWrites();
  return NeedCH_DBH(nrBookBuilding, -2)->o()->ReadQueryH(q);
}

// Artist and title must both match within one row; name holds the artist and name2 the title. The
// text searched is composed as in MB_SimilarArtistNameForSong, so both work from the same stored
// rows for a given pair.
bool TzpVospaBase::MB_IsThisSongByArtist(const UnicodeString& artist, const UnicodeString& song) {
  IPtr<IHolder<TSERowSet>> rows = MB_SearchSong(artist + u" " + song, 100);
  TSERowSet* rs = rows->o();
  const Integer name = rs->IndexOfField(u"name"), name2 = rs->IndexOfField(u"name2");
  for (Int64 y = 0; y < rs->GetRowCount(); ++y)
    if (SameText(Text(rs->GetValues(name, y)), artist) && SameText(Text(rs->GetValues(name2, y)), song))
      return true;
  return false;
}

// The search uses the title alone, so the rows can belong to other artists and the artist test
// does the narrowing. The first row in ranking order that passes both tests wins, and its own
// spelling of the title is returned rather than sname.
UnicodeString TzpVospaBase::MB_SongLikeThisByArtist(const UnicodeString& aname, const UnicodeString& sname) {
  IPtr<IHolder<TSERowSet>> rows = MB_SearchSong(sname, 100);
  TSERowSet* rs = rows->o();
  const Integer name = rs->IndexOfField(u"name"), name2 = rs->IndexOfField(u"name2");
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    const UnicodeString title = Text(rs->GetValues(name2, y));
    if (AreNamesSimilar(aname, Text(rs->GetValues(name, y)), 0.85f) && AreNamesSimilar(sname, title, 0.85f))
      return title;
  }
  return u"";
}

// The artist is compared with name_sort, not with name as in the other lookups, and the match goes
// through FixMBString before it is returned. bRoughArtistName loosens only the artist test; the
// title has to reach 0.85 either way.
UnicodeString TzpVospaBase::MB_SimilarArtistNameForSong(const UnicodeString& aname,
                                                        const UnicodeString& sname, bool bRoughArtistName) {
  IPtr<IHolder<TSERowSet>> rows = MB_SearchSong(aname + u" " + sname, 100);
  TSERowSet* rs = rows->o();
  const Integer name2 = rs->IndexOfField(u"name2"), sort = rs->IndexOfField(u"name_sort");
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    if (!AreNamesSimilar(sname, Text(rs->GetValues(name2, y)), 0.85f)) continue;
    const UnicodeString sortName = Text(rs->GetValues(sort, y));
    if (bRoughArtistName ? AreNamesRoughlySimilar(aname, sortName) : AreNamesSimilar(aname, sortName, 0.85f))
      return FixMBString(sortName);
  }
  return u"";
}

// A verified artist is returned at once, without a search. Otherwise each of the artist's songs
// yields one guess, possibly empty, and TallyArtistGuesses picks the winner; the result is empty
// when there are no songs or no guesses.
UnicodeString TzpVospaBase::MB_GuessArtistFromSongList(const UnicodeString& aname) {
  IPtr<IHolder<TSERowSet>> songs;
  UnicodeString part = aname;
  {
    // The inner block gives this connection back before the worker threads below start asking for
    // their own; songs and part are declared outside because they are needed after it.
    TDBHolder c = NeedRWH(nrBookBuilding, 20);
    if (c->o()->FunctionQuery(u"select verified from artist where name=" + S(aname), Int64(0)) == 1)
      return aname;
    // Only the name before the first " & " is looked up, so "A & B & C" is searched as "A",
    // although the verified test above used the whole name.
    const size_t amp = aname.find(u" & ");
    if (amp != UnicodeString::npos) part = aname.substr(0, amp);
    songs = c->o()->ReadQueryH(
        u"select s.name as song from song s join artist a on s.artistid=a.artistid where (a.name) = (" +
        S(part) + u")");
  }
  TSERowSet* rs = songs->o();
  // One slot per row, sized beforehand, lets the threads write without a lock and keeps the
  // guesses in row order, so a tie does not depend on which thread finishes first.
  std::vector<UnicodeString> guesses(static_cast<size_t>(rs->GetRowCount()));
  rs->IterateMT(1, 1,
                [&](Int64 y) {
                  const UnicodeString song = Text(rs->GetValues(0, y));
                  const UnicodeString guess = MB_SimilarArtistNameForSong(part, song, true);
                  Log(u"guessed " + cEnc(guess) + u" for " + cEnc(song));
                  guesses[static_cast<size_t>(y)] = guess;
                },
                {fxRaiseExceptions, fxNoCPUExpense, fxLimit8Threads});
  return TallyArtistGuesses(guesses);
}

void TzpVospaBase::SuggestSongTitlesFromMusicBrainz() {
  // ext is a column-store table, read with the column store's copies of the songs and artists.
  IPtr<IHolder<TSERowSet>> rows =
      NeedCH_DBH(nrBookBuilding, -2)
          ->o()
          ->ReadQueryH(
              u"select s.artistid as artistid, s.songid as songid, a.name as artist, s.name as song "
              u"from song s join artist a on s.artistid=a.artistid where s.songid not in (select songid "
              u"from ext) order by artist");
  TSERowSet* rs = rows->o();
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    const UnicodeString title = MB_SongLikeThisByArtist(Text(rs->GetValuesByFieldName(u"artist", y)),
                                                        Text(rs->GetValuesByFieldName(u"song", y)));
    // A row is written even when title is empty. It takes the song out of the "not in ext"
    // selection of later runs, so songs without a match are not looked up again each time.
    NeedCH_DBH(nrBookBuilding, -2)
        ->o()
        ->WriteQuery(u"insert into ext values(" + chKeys(Int(rs->GetValuesByFieldName(u"artistid", y))) +
                     u",'musicbrainz'," + I(Int(rs->GetValuesByFieldName(u"songid", y))) + u"," + I(1) +
                     u"," + S(title) + u")");
  }
}

}  // namespace zp
