/*
 * Works through the searches that were flagged as wrong, letting a chat model repair artists and
 * songs first and examine the tracks afterwards. For each row a TFlaggedReview carries the chat,
 * the notes and the lists of changed ids through both phases. Phase1 searches again on every pass,
 * shows the model the hits and has Phase1Choice carry out its pick, which changes the database and
 * records the old and new ids. PostProcess then applies those ids to the token lists in memory,
 * and the row is marked as examined. Only a failure of the chat service leaves a row open for a
 * later run.
 */
#include "ai/review/flagged_searches.h"

#include <filesystem>

#include "ai/clients/artist_filing_rules.h"
#include "ai/clients/gpt_providers.h"
#include "ai/review/flagged_searches_review.h"
#include "data/rowset/row_set.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/objects/named_locks.h"
#include "foundation/platform/paths.h"
#include "songbook/songbook_sql.h"
#include "songbook/vospa_base.h"

namespace zp {

using namespace songbook_sql;

namespace {

const UnicodeString CRLF = u"\r\n";

// The shared artist filing rules under the heading this dialogue gives them.
UnicodeString Guidelines() {
  return u"ARTIST FILING GUIDELINES:\r\n" + ArtistFilingRulesText;
}

// The numbers start at 1 and follow the order of p.Artists, so the model's answer n stands for
// element n - 1. The list must not be reordered between prompt and answer.
UnicodeString ArtistLines(const TFlaggedPass& p) {
  UnicodeString s;
  for (size_t k = 0; k < p.Artists.size(); ++k)
    s += I(static_cast<Int64>(k + 1)) + u") " + Qt(p.Artists[k].Name) + u" [ID:" + I(p.Artists[k].ArtistID) +
         u"]" + CRLF;
  return s;
}

// Numbered like ArtistLines, but over p.Songs. A song whose artist is not in the pass is shown
// with an empty artist name.
UnicodeString SongLines(const TFlaggedPass& p) {
  UnicodeString s;
  for (size_t k = 0; k < p.Songs.size(); ++k)
    s += I(static_cast<Int64>(k + 1)) + u") ARTIST=" + Qt(p.ArtistName(p.Songs[k].ArtistID)) + u" SONG=" +
         Qt(p.Songs[k].Name) + CRLF;
  return s;
}

// def is the answer when the query finds nothing, which callers use as a "not there" mark such as
// -1 or 0.
Int64 Scalar(TzpVospaBase& z, const UnicodeString& q, Int64 def) {
  return z.NeedRWH(nrBookBuilding, 20)->o()->FunctionQuery(q, def);
}

// The id of the row of table (and condition) that a rename or merge to name left. Names compare without
// regard to letter case, so an older row of the name in other letters may be there too: a rename or merge
// leaves one row of the exact spelling, and only a song moved to an artist without one goes to the lowest
// row of the name in other letters.
Int64 ResultingID(TzpVospaBase& z, const UnicodeString& table, const UnicodeString& idColumn,
                  const UnicodeString& name, const UnicodeString& condition, Int64 def) {
  // The comparison "binary name=" gives 1 for the exact spelling and 0 otherwise, so descending
  // order puts the exact row first: with "abba" as id 5 and "ABBA" as id 9, the name "ABBA" yields
  // 9, while "Abba" yields 5, the lowest id.
  return Scalar(z,
                u"select " + idColumn + u" from " + table + u" where name=" + S(name) + condition +
                    u" order by binary name=" + S(name) + u" desc, " + idColumn + u" limit 1",
                def);
}

// Carries out one menu choice and returns the line that goes into the notes, also when nothing was
// changed. Each change needs a confirmation from the model first, and its ids are recorded only
// after the database call has returned, so a call that throws leaves no remap behind. The answers
// index into p, which must be the pass that the prompt was built from.
UnicodeString Phase1Choice(TFlaggedReview& r, const TFlaggedPass& p, Int64 choice) {
  TStatefulChatClient& c = *r.Chat;
  TzpVospaBase& z = r.Z;
  const Int64 na = static_cast<Int64>(p.Artists.size()), ns = static_cast<Int64>(p.Songs.size());
  switch (choice) {
    case 1: {
      if (na < 2) return u"Not enough artists to merge";
      const Int64 keep =
          c.ReadIntRange(1, na,
                         u"Which artists should be MERGED? Select from unique artists:" + CRLF +
                             ArtistLines(p) + u"Enter the NUMBER of the artist to KEEP:");
      const Int64 del =
          c.ReadIntRange(1, na, u"Enter the NUMBER of the artist to DELETE (merge into the kept one):");
      // Both numbers come from the same list, so the model can give the same one twice; an artist
      // is not merged into itself.
      if (keep == del) return u"Invalid selection for artist merge";
      const TFlaggedArtist& k = p.Artists[static_cast<size_t>(keep - 1)];
      const TFlaggedArtist& d = p.Artists[static_cast<size_t>(del - 1)];
      if (!c.ReadBoolean(u"Confirm: MERGE " + Qt(d.Name) + u" into " + Qt(k.Name) +
                         u" - all songs will be moved. Proceed? (Y/N)"))
        return u"Artist merge cancelled";
      r.Report(u"MERGING artist " + I(d.ArtistID) + u" into " + I(k.ArtistID));
      z.MergeArtists(d.ArtistID, k.ArtistID, false);
      // ArtistFrom, ArtistTo and ArtistToNames are parallel lists: entry i of each describes the
      // same change, so they must grow together.
      r.ArtistFrom.push_back(d.ArtistID);
      r.ArtistTo.push_back(k.ArtistID);
      r.ArtistToNames.push_back(k.Name);
      return u"MERGED ARTIST: " + Qt(d.Name) + u" (#" + I(d.ArtistID) + u") into " + Qt(k.Name) + u" (#" +
             I(k.ArtistID) + u")";
    }
    case 2: {
      if (ns < 2) return u"Not enough songs to merge";
      const Int64 keep = c.ReadIntRange(1, ns,
                                        u"Which songs should be MERGED? Select from unique songs:" + CRLF +
                                            SongLines(p) + u"Enter the NUMBER of the song to KEEP:");
      const Int64 del =
          c.ReadIntRange(1, ns, u"Enter the NUMBER of the song to DELETE (merge into the kept one):");
      // As with artists, the same number given twice ends the choice before any confirmation is
      // asked for.
      if (keep == del) return u"Invalid selection for song merge";
      const TFlaggedSong& k = p.Songs[static_cast<size_t>(keep - 1)];
      const TFlaggedSong& d = p.Songs[static_cast<size_t>(del - 1)];
      const UnicodeString da = p.ArtistName(d.ArtistID), ka = p.ArtistName(k.ArtistID);
      if (!c.ReadBoolean(u"Confirm: MERGE ARTIST=" + Qt(da) + u" SONG=" + Qt(d.Name) + u" into ARTIST=" +
                         Qt(ka) + u" SONG=" + Qt(k.Name) + u" - filings will be moved. Proceed? (Y/N)"))
        return u"Song merge cancelled";
      r.Report(u"MERGING song " + I(d.SongID) + u" into " + I(k.SongID));
      z.MergeSongs(d.SongID, k.SongID);
      // The three song lists are parallel in the same way as the artist lists. The artist of the
      // kept song does not change, so nothing is added to MovedSongs.
      r.SongFrom.push_back(d.SongID);
      r.SongTo.push_back(k.SongID);
      r.SongToNames.push_back(k.Name);
      return u"MERGED SONG: ARTIST=" + Qt(da) + u" SONG=" + Qt(d.Name) + u" (#" + I(d.SongID) +
             u") into ARTIST=" + Qt(ka) + u" SONG=" + Qt(k.Name) + u" (#" + I(k.SongID) + u")";
    }
    case 3: {
      if (na < 1) return u"No artists to correct";
      const Int64 n = c.ReadIntRange(1, na,
                                     u"Which artist name needs correction?" + CRLF + ArtistLines(p) +
                                         u"Enter the NUMBER of the artist to correct:");
      const TFlaggedArtist& a = p.Artists[static_cast<size_t>(n - 1)];
      const UnicodeString name =
          ReviewTrim(c.ReadString(Guidelines() + u"Current artist name: " + Qt(a.Name) + CRLF +
                                  u"Enter the CORRECTED artist name (following the guidelines above):"));
      // An empty answer counts as no change. The comparison is exact, so a correction of letter
      // case alone ("abba" to "ABBA") still goes on as a rename.
      if (name.empty() || name == a.Name) return u"No change to artist name";
      if (!c.ReadBoolean(u"Confirm: RENAME artist " + Qt(a.Name) + u" to " + Qt(name) + u"? (Y/N)"))
        return u"Artist rename cancelled";
      r.Report(u"RENAMING artist " + I(a.ArtistID) + u" from " + Qt(a.Name) + u" to " + Qt(name));
      z.MergeOrRenameArtist(a.ArtistID, name);
      // The call above either renames the row or merges it into one that already has the name, so
      // the surviving id has to be looked up. After a plain rename it equals the old id, and the
      // recorded pair then serves only to carry the new name to the token lists.
      const Int64 to = ResultingID(z, u"artist", u"artistid", name, u"", a.ArtistID);
      r.ArtistFrom.push_back(a.ArtistID);
      r.ArtistTo.push_back(to);
      r.ArtistToNames.push_back(name);
      return u"RENAMED ARTIST: " + Qt(a.Name) + u" (#" + I(a.ArtistID) + u") to " + Qt(name);
    }
    case 4: {
      if (ns < 1) return u"No songs to correct";
      const Int64 n = c.ReadIntRange(1, ns,
                                     u"Which song name needs correction?" + CRLF + SongLines(p) +
                                         u"Enter the NUMBER of the song to correct:");
      const TFlaggedSong& s = p.Songs[static_cast<size_t>(n - 1)];
      const UnicodeString artist = p.ArtistName(s.ArtistID);
      const UnicodeString name = ReviewTrim(
          c.ReadString(u"SONG NAME GUIDELINES:\r\n- Correct obvious misspellings\r\n- Preserve original "
                       u"capitalization style "
                       u"(Title Case preferred)\r\n- Remove extraneous punctuation or formatting\r\n- Keep "
                       u"parenthetical info like "
                       u"\"(Live)\" or \"(Remix)\" if part of the song identity\r\n\r\nCurrent song name: " +
                       Qt(s.Name) + CRLF + u"Enter the CORRECTED song name:"));
      if (name.empty() || name == s.Name) return u"No change to song name";
      if (!c.ReadBoolean(u"Confirm: RENAME ARTIST=" + Qt(artist) + u" SONG=" + Qt(s.Name) + u" to SONG=" +
                         Qt(name) + u"? (Y/N)"))
        return u"Song rename cancelled";
      r.Report(u"RENAMING song " + I(s.SongID) + u" from " + Qt(s.Name) + u" to " + Qt(name));
      // The song stays with its artist here; the lookup that follows searches for the new name
      // under s.ArtistID.
      z.MergeOrRenameSong(s.ArtistID, s.SongID, name, -1);
      // The artist condition is needed because different artists can have songs of the same name.
      const Int64 to =
          ResultingID(z, u"song", u"songid", name, u" and artistid=" + gvs(Variant(s.ArtistID)), s.SongID);
      r.SongFrom.push_back(s.SongID);
      r.SongTo.push_back(to);
      r.SongToNames.push_back(name);
      return u"RENAMED SONG: ARTIST=" + Qt(artist) + u" SONG=" + Qt(s.Name) + u" (#" + I(s.SongID) +
             u") to SONG=" + Qt(name);
    }
    // Moves a song to another artist, or merges it into a song that artist already has. Up to the
    // confirmation the code only reads, so a cancelled move leaves no trace in the database, not
    // even a new artist.
    case 5: {
      if (ns < 1) return u"No songs to move";
      UnicodeString list;
      for (size_t k = 0; k < p.Songs.size(); ++k)
        list += I(static_cast<Int64>(k + 1)) + u") " + Qt(p.Songs[k].Name) + u" by " +
                Qt(p.ArtistName(p.Songs[k].ArtistID)) + u" [SongID:" + I(p.Songs[k].SongID) + u"]" + CRLF;
      const Int64 n = c.ReadIntRange(
          1, ns,
          u"Which song is filed under the wrong artist?" + CRLF + list + u"Enter the NUMBER of the song:");
      const TFlaggedSong& s = p.Songs[static_cast<size_t>(n - 1)];
      const UnicodeString current = p.ArtistName(s.ArtistID);
      const UnicodeString name = ReviewTrim(c.ReadString(u"What is the CORRECT artist name for this song?"));
      if (name.empty()) return u"No artist name provided";
      // The artist is only looked up here; a missing one is added once the model has confirmed the move.
      Int64 artist =
          Scalar(z, u"select artistid from artist where name=" + S(name) + u" order by artistid limit 1", -1);
      // Stays -1 when the artist is unknown, has no songs, or the model finds no match; the song
      // is then moved instead of merged.
      Int64 match = -1;
      UnicodeString matchName;
      if (artist >= 1) {
        IPtr<IHolder<TSERowSet>> songsH = z.NeedRWH(nrBookBuilding, 20)
                                              ->o()
                                              ->ReadQueryH(u"select songid, name from song where artistid=" +
                                                           gvs(Variant(artist)) + u" order by name");
        TSERowSet& rows = *songsH->o();
        if (rows.GetRowCount() > 0) {
          UnicodeString q = u"Songs by " + Qt(name) + u" in the database:" + CRLF;
          for (Int64 y = 0; y < rows.GetRowCount(); ++y)
            q += I(y + 1) + u") " + Text(rows.GetValuesByFieldName(u"name", y)) + u" [SongID:" +
                 I(Int(rows.GetValuesByFieldName(u"songid", y))) + u"]" + CRLF;
          q += u"Does this song already exist under this artist? Select the matching song number, or 0 if no "
               u"match:";
          // Answer 0 means no match, and answer k stands for row k - 1 of the rowset.
          const Int64 k = c.ReadIntRange(0, rows.GetRowCount(), q);
          if (k >= 1) {
            match = Int(rows.GetValuesByFieldName(u"songid", k - 1));
            matchName = Text(rows.GetValuesByFieldName(u"name", k - 1));
          }
        }
      }
      const UnicodeString action =
          match >= 1 ? u"MERGE ARTIST=" + Qt(current) + u" SONG=" + Qt(s.Name) + u" into ARTIST=" + Qt(name) +
                           u" SONG=" + Qt(matchName)
                     : u"MOVE ARTIST=" + Qt(current) + u" SONG=" + Qt(s.Name) + u" to ARTIST=" + Qt(name);
      if (!c.ReadBoolean(u"Confirm: " + action + u"? (Y/N)")) return u"Song move cancelled";
      r.Report(action);
      // Only the song is remapped in the running index: the old artist keeps its other songs.
      if (match >= 1) {
        z.MergeSongs(s.SongID, match);
        r.SongFrom.push_back(s.SongID);
        r.SongTo.push_back(match);
        r.SongToNames.push_back(matchName);
        // Holds the id of the surviving song, not of the old one, because the moves are applied to
        // the token lists after the song remaps. If song 40 is merged into 77 of artist 9, its
        // entries first become 77 and then get artist 9.
        r.MovedSongs.push_back(match);
        r.MovedToArtists.push_back(artist);
        return u"MERGED SONG: ARTIST=" + Qt(current) + u" SONG=" + Qt(s.Name) + u" (#" + I(s.SongID) +
               u") into ARTIST=" + Qt(name) + u" SONG=" + Qt(matchName) + u" (#" + I(match) + u")";
      }
      // A missing artist is created now, after the confirmation, so that the move has a valid
      // target id.
      if (artist < 1) artist = z.FindOrAddArtist(name, u"");
      z.MergeOrRenameSong(s.ArtistID, s.SongID, s.Name, artist);
      // The new artist may already have a song of this name, in which case another id than
      // s.SongID can survive, so the id is read back under the new artist.
      const Int64 to =
          ResultingID(z, u"song", u"songid", s.Name, u" and artistid=" + gvs(Variant(artist)), s.SongID);
      r.SongFrom.push_back(s.SongID);
      r.SongTo.push_back(to);
      r.SongToNames.push_back(s.Name);
      r.MovedSongs.push_back(to);
      r.MovedToArtists.push_back(artist);
      return u"MOVED SONG: ARTIST=" + Qt(current) + u" SONG=" + Qt(s.Name) + u" (#" + I(s.SongID) +
             u") to ARTIST=" + Qt(name);
    }
    case 6:
      return u"Phase 1: AI found no artist/song problems";
    // ReadIntRange was asked for 1 to 7, so this is choice 7, the model's own "unclear".
    default:
      return u"Phase 1: NEEDS HUMAN REVIEW";
  }
}

// Runs up to FlaggedPasses rounds of search, question and action. Each round searches afresh, so
// the model sees the effect of its last change. The phase ends early when nothing is left to show
// or when the model picks 6 or 7; a cancelled or invalid action only uses up a round.
void Phase1(TFlaggedReview& r) {
  for (int pass = 0; pass < FlaggedPasses; ++pass) {
    const TFlaggedPass p = GatherFlaggedPass(r, false);
    // Here the search itself found nothing, whereas the next check covers hits of which no song or
    // artist remains. In both cases the default note is set only when there is none, so the record
    // of earlier rounds is kept.
    if (p.Empty) {
      r.Report(u"No results for " + Qt(r.Phrase) + u" - marking as examined");
      if (r.Notes.empty()) r.Notes = u"No results";
      return;
    }
    if (p.Songs.empty() && p.Artists.empty()) {
      r.Report(u"All search results are stale - marking as examined");
      if (r.Notes.empty()) r.Notes = u"All results stale/merged";
      return;
    }
    UnicodeString listing;
    for (size_t k = 0; k < p.Songs.size(); ++k) {
      const TFlaggedSong& s = p.Songs[k];
      IPtr<IHolder<TSERowSet>> f = r.Z.GetFilingsOfSong(s.SongID);
      listing += I(static_cast<Int64>(k + 1)) + u") ARTIST=" + Qt(p.ArtistName(s.ArtistID)) + u" SONG=" +
                 Qt(s.Name) + u" [ArtistID:" + I(s.ArtistID) + u" SongID:" + I(s.SongID) + u"] (" +
                 I(f->o()->GetRowCount()) + u" tracks)" + CRLF;
    }
    // Hits without a song id are artist hits. They are missing from the numbered song list above
    // and are added here without a number.
    for (const TBookSearchResult& h : p.Hits)
      if (h.SongID < 1) listing += u"Artist: " + h.Artist + u" [ArtistID:" + I(h.ArtistID) + u"]" + CRLF;
    UnicodeString q =
        u"*** KARAOKE DATABASE MAINTENANCE TERMINAL - PHASE 1: ARTISTS & SONGS ***\r\n"
        u"A DJ flagged this search because something looked wrong in the results.\r\n\r\n"
        u"Search phrase: " +
        Qt(r.Phrase) + CRLF + CRLF;
    // The prompt repeats what was done in earlier rounds, so the model can take it into account
    // before it chooses again.
    if (!r.Notes.empty()) q += u"PREVIOUS ACTIONS THIS SESSION: " + r.Notes + CRLF + CRLF;
    q += u"SEARCH RESULTS:\r\n" + listing + CRLF +
         u"What ARTIST or SONG level problem do you see? Choose one:\r\n"
         u"1) DUPLICATE ARTISTS - same artist appears under different names/IDs\r\n"
         u"2) DUPLICATE SONGS - same song appears multiple times under same artist\r\n"
         u"3) ARTIST NAME MISSPELLING/CONVENTION - artist name needs correction\r\n"
         u"4) SONG NAME MISSPELLING/CONVENTION - song name needs correction\r\n"
         u"5) WRONG ARTIST FOR SONG - a song entry is filed under the wrong artist\r\n"
         u"6) NO PROBLEM FOUND - artists and songs look correct\r\n"
         u"7) UNCLEAR - needs human review\r\n"
         u"Enter choice [1-7]>";
    r.Report(q);
    const Int64 choice = r.Chat->ReadIntRange(1, 7, q);
    r.Report(u"Phase 1 AI chose: " + I(choice));
    const UnicodeString result = Phase1Choice(r, p, choice);
    r.Report(u"Phase 1 result: " + result);
    // The result is noted even for a refused or cancelled action, and so reaches both the next
    // prompt and the stored notes.
    r.Note(result);
    if (choice >= 6) return;
  }
}

// Brings the token lists in memory into line with the changes made in the database. The id remaps
// must come before the song moves, since the moves look for the new song ids.
void PostProcess(TFlaggedReview& r) {
  r.Report(u"Post-processing: " + I(static_cast<Int64>(r.ArtistFrom.size())) + u" artist remaps, " +
           I(static_cast<Int64>(r.SongFrom.size())) + u" song remaps");
  // Held over the update of the token lists and the removal of the checksum file, so that two
  // reviews do not do this at the same time.
  IPtr<IHolder<TNamedLockHandle>> lock = GNamedLocks->GetH(u"ai_token_remap");
  // With no lists in memory there is nothing to adjust, but the checksum file is still removed
  // below.
  if (!r.Z.TokenLists.empty()) {
    Int64 n = CloneTreeSetWithRemaps(r.Z.TokenLists, r.ArtistFrom, r.ArtistTo, r.ArtistToNames, r.SongFrom,
                                     r.SongTo, r.SongToNames);
    // Sets the artist of the moved songs alone. An artist remap would also carry along the songs
    // that stay with the old artist.
    if (!r.MovedSongs.empty()) n += MoveSongsInTreeSet(r.Z.TokenLists, r.MovedSongs, r.MovedToArtists);
    r.Report(u"Token list updated: " + I(n) + u" token entries remapped");
  } else {
    r.Report(u"Token list is nil, skipping remap (will rebuild from DB on next search)");
  }
  const UnicodeString checksum = AppDataPath() + u"tokens" + u"/" + u"checksum.txt";
  std::error_code ec;
  // The error_code overloads report failure without throwing, so a missing or locked file does not
  // end the review; the message appears only when a file was really deleted.
  if (std::filesystem::exists(StringToUTF8(checksum), ec) &&
      std::filesystem::remove(StringToUTF8(checksum), ec))
    r.Report(u"Deleted token cache checksum: " + checksum);
  lock = nullptr;
  r.Report(u"Post-processing complete");
}

}  // namespace

// Gives each token entry of a listed song the artist at the same position of artistIDs. The
// function passed on returns 1 for a changed entry and 0 for an untouched one. Ids without a
// partner in the other list are ignored.
Int64 MoveSongsInTreeSet(TKTreeSet& set, const std::vector<Int64>& songIDs,
                         const std::vector<Int64>& artistIDs) {
  return CloneTreeSetWith(set, [&](TTokenAssociation& a) -> Int64 {
    for (size_t i = 0; i < songIDs.size() && i < artistIDs.size(); ++i)
      if (a.SongID == songIDs[i]) {
        a.ArtistID = artistIDs[i];
        return 1;
      }
    return 0;
  });
}

// Status may be empty, so it is tested before the call; the log gets the line in either case.
void TFlaggedReview::Report(const UnicodeString& s) const {
  if (Status) Status(s);
  Log(s);
}

// Joins the entries with "; ", so the notes "A" and "B" are stored as "A; B", without a separator
// at the start.
void TFlaggedReview::Note(const UnicodeString& s) {
  if (!Notes.empty()) Notes += u"; ";
  Notes += s;
}

// Gives an empty text for an artist that is not in the pass, for instance one dropped as stale
// while a song still refers to it.
UnicodeString TFlaggedPass::ArtistName(Int64 artistid) const {
  for (const TFlaggedArtist& a : Artists)
    if (a.ArtistID == artistid) return a.Name;
  return u"";
}

// Runs the search of the phrase and sorts its first hits into distinct songs and artists that
// still exist in the database. The order of the hits is kept, and it fixes the numbers shown to
// the model. phase2 changes only the wording of the reports.
TFlaggedPass GatherFlaggedPass(TFlaggedReview& r, bool phase2) {
  TFlaggedPass p;
  TBookSearchResults results = r.Z.Search(r.Phrase, false);
  r.Z.ResolveSearchResults(results);
  if (results.Entries.empty()) {
    // Set only when the search returned no entries; a pass whose hits are all stale has Empty
    // unset and empty lists.
    p.Empty = true;
    return p;
  }
  for (size_t i = 0; i < results.Entries.size() && i < static_cast<size_t>(FlaggedListedHits); ++i) {
    const TBookSearchResult& h = results.Entries[i];
    p.Hits.push_back(h);
    // An id below 1 means that the hit names no song. Several hits can share a song, so it is
    // listed once, with the name and artist of its first hit.
    if (h.SongID >= 1 && std::none_of(p.Songs.begin(), p.Songs.end(),
                                      [&](const TFlaggedSong& s) { return s.SongID == h.SongID; }))
      p.Songs.push_back({h.SongID, h.Song, h.ArtistID});
    if (h.ArtistID >= 1 && std::none_of(p.Artists.begin(), p.Artists.end(),
                                        [&](const TFlaggedArtist& a) { return a.ArtistID == h.ArtistID; }))
      p.Artists.push_back({h.ArtistID, h.Artist});
  }
  const UnicodeString tag = phase2 ? u"Phase 2: " : u"";
  // A hit can name a song that has since been merged or deleted, so each one is checked against
  // its table before the model may choose it.
  std::erase_if(p.Songs, [&](const TFlaggedSong& s) {
    if (Scalar(r.Z, u"select count(*) from song where songid=" + I(s.SongID), 0) >= 1) return false;
    r.Report(tag + u"Skipping stale song #" + I(s.SongID) + (phase2 ? u"" : u" (merged/deleted)"));
    return true;
  });
  std::erase_if(p.Artists, [&](const TFlaggedArtist& a) {
    if (Scalar(r.Z, u"select count(*) from artist where artistid=" + I(a.ArtistID), 0) >= 1) return false;
    r.Report(tag + u"Skipping stale artist #" + I(a.ArtistID) + (phase2 ? u"" : u" (merged/deleted)"));
    return true;
  });
  return p;
}

// Reviews one flagged search and returns false only when the chat service failed, which the caller
// counts as an outage. Any other error caught around the phases is written into the notes, and the
// row is still marked as examined, so it does not come up again in each run.
bool AIAssistReexamineFlaggedSearchRow(TzpVospaBase& z, Int64 row, TSERowSet& rows,
                                       const TFlaggedStatus& status) {
  const TModelHost model = GPTP->FindModel(0, 500);
  TDBHolder db = z.NeedRWH(nrBookBuilding, 20);
  const Variant searchid = rows.GetValuesByFieldName(u"searchid", row);
  TFlaggedReview r(z);
  r.Status = status;
  r.Phrase = Text(rows.GetValuesByFieldName(u"searchphrase", row));
  r.BookID = Int(rows.GetValuesByFieldName(u"bookid", row));
  r.Report(u"Analyzing flagged search: " + Qt(r.Phrase) + u" (bookid=" + I(r.BookID) + u")");
  IPtr<IHolder<TStatefulChatClient>> chatH = TStatefulChatClient::CreateH(GetVantorelKey());
  // r.Chat is a bare pointer to the client that chatH owns, so chatH must live as long as the
  // phases use it.
  r.Chat = chatH->o();
  r.Chat->SetModel(model);
  // Temperature and TopP close to 0 make the model pick its likeliest answer, which suits menu
  // numbers and yes/no replies.
  r.Chat->Temperature = 0.02f;
  r.Chat->TopP = 0.02f;
  r.Chat->ChuffForTerminal();
  try {
    r.Report(u"=== PHASE 1: Artist/Song structure ===");
    Phase1(r);
    r.Report(u"=== PHASE 2: Track examination ===");
    ExamineFlaggedTracks(r);
    // Skipped when neither an artist nor a song was changed, as the token lists are then still
    // correct.
    if (!r.ArtistFrom.empty() || !r.SongFrom.empty()) PostProcess(r);
  } catch (const EChatTransport& e) {
    // An outage is no examination: the row stays for the next run.
    r.Report(u"AI MAINTENANCE ERROR: " + e.ClassName() + u": " + e.Message() + u" (left unexamined)");
    return false;
  } catch (const Exception& e) {
    r.Report(u"AI MAINTENANCE ERROR: " + e.ClassName() + u": " + e.Message());
    // The error is added after the actions already noted, so the stored text shows how far the
    // review got.
    r.Note(u"ERROR: " + e.ClassName() + u": " + e.Message());
  }
  try {
    db->o()->WriteQuery(u"UPDATE flaggedsearch SET aiexamined = 1, ainotes = " + S(r.Notes) +
                        u" WHERE searchid = " + gvs(searchid));
  } catch (const std::exception& e) {
    // A failed update is only reported. The function still returns true, since this is no outage
    // of the chat service.
    r.Report(u"Failed to update flaggedsearch: " + UTF8ToString(e.what()));
  }
  r.Report(u"Final result: " + r.Notes);
  return true;
}

// Takes the unexamined searches, newest first. The left join keeps a search whose book no longer
// exists.
void AIAssistReexamineFlaggedSearches(TzpVospaBase& z, const TFlaggedStatus& status) {
  IPtr<IHolder<TSERowSet>> rowsH = z.NeedRWH(nrBookBuilding, 20)
                                       ->o()
                                       ->ReadQueryH(
                                           u"SELECT fs.*, b.name as bookname FROM flaggedsearch fs LEFT JOIN "
                                           u"book b ON fs.bookid = b.bookid WHERE "
                                           u"fs.aiexamined = 0 ORDER BY fs.created DESC");
  TSERowSet& rows = *rowsH->o();
  const Int64 n = rows.GetRowCount();
  if (n == 0) {
    if (status) status(u"No flagged searches to process");
    return;
  }
  if (status) status(u"Processing " + I(n) + u" flagged searches...");
  // A plain int shared by the row function below, so the rows have to run one after another; a
  // parallel loop would need an atomic.
  int outages = 0;
  rows.IterateMTFake(1, [&](Int64 i) {
    // The loop is not broken off at the limit; the remaining rows return here at once and stay
    // unexamined for the next run.
    if (outages >= FlaggedOutageLimit) return;
    if (status) status(u"Processing flagged search " + I(i) + u" of " + I(n));
    // Counts outages in a row: outage, outage, examined, outage leaves the count at 1, because an
    // examined row sets it back to 0.
    outages = AIAssistReexamineFlaggedSearchRow(z, i, rows, status) ? 0 : outages + 1;
  });
}

}  // namespace zp
